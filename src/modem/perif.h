// The peripheral framework: every modem feature is a peripheral that the modem
// (modem.h) calls in walks over its peripheral array, in array order. A peripheral
// never talks to the port: it queues commands in Poll (AddCommand), recognises its
// own sent command in ClaimCommand and reads the device's answers in HandleLine.
//
// Contracts of the command traffic:
// - InspectCommand(extraMs, text): text is the rest of a sent command line from one
//   command on, without "AT". A peripheral whose command stands at the front adds
//   that command's extra answer time to extraMs; it may cut its command off the front
//   (the engine then adds no standard answer time for it).
// - ClaimCommand(now, text): text is the not yet claimed rest of the sent lines. A
//   peripheral whose command stands at the front cuts it off (with its parameters,
//   TakeParamList) and waits for its answer.
// - HandleLine(now, line, completed, handled): line is a received response line, or
//   empty when the engine completes a command without a line of its own; the modem's
//   LastCode holds its result code. The two flags belong to the whole walk: every
//   peripheral sees what those before it set. completed: the line belongs to a later
//   command of the same line, so the command in flight is complete (read after an
//   information line). handled: the peripheral took the line as the answer to its
//   own command, an error included (read after a final result other than OK: no
//   error hold-off follows).
//   LastCode 2 (an unsolicited "RING") is never the final result of the command in
//   flight: a peripheral must not end its command on it.
// - ResetConnection(now): every command in flight ended without an answer. The
//   presence test calls it (through the modem's ResetConnectionAll) when a claimed
//   command's answer time has run out, and so does every other start of the
//   connection (a device restart, the port opened anew, a lost prompt).
//
// The rule every peripheral follows, so that whatever the device answers or leaves
// unanswered, the line stays live and messages go out:
// - Every command a peripheral sends ends: with a value, with nothing usable (OK
//   alone, a text line then ERROR, ERROR, "+CME ERROR"/"+CMS ERROR", lines it cannot
//   read) or at its answer time (ResetConnection; the same line left unanswered a
//   second time in a row ends with the engine's own ERROR instead, see presence.h,
//   so a command the device never answers is refused, not asked for ever). A
//   one-time query (an identity, a setting read, a test form) that ended without a
//   usable value is not asked again in that connection (a fallback form may be tried
//   once). A periodic query (signal,
//   battery, registration) keeps its ordinary interval and is never asked sooner
//   because of such an answer. Nothing else waits for a value that did not come.
// - A peripheral's claim on the line (IsWaiting, and the state behind it) ends when
//   its command ends, at its answer time and at every connection reset, whoever sent
//   the command (the peripheral itself or the terminal): ResetConnection clears every
//   such state, the error hold-off (SetBusy) included.
// - A state learned from an answer that lacks the information (not registered because
//   no operator was named, say) is asked again at a bounded interval, not only when
//   the device happens to report it.
// - A setting the device accepts but does not honour (read back different) is sent
//   once per connection, not again at every poll.
#pragma once
#include <cstdint>
#include <string>

#include "base/component.h"
#include "base/types.h"

class VZelDECTModem;

// A component without owner or name, so that it can be the sender of the modem events
// it raises (the presence and data-mode peripherals do).
class VZelDECTModemPerif : public TComponent {
 public:
  explicit VZelDECTModemPerif(VZelDECTModem* modem);
  virtual ~VZelDECTModemPerif();
  VZelDECTModemPerif(const VZelDECTModemPerif&) = delete;
  VZelDECTModemPerif& operator=(const VZelDECTModemPerif&) = delete;

  // The operations the modem's walks call; the base does nothing unless said.
  virtual void AssumeReady(std::uint32_t now, int x) {}
  virtual void Shutdown() {}
  // ResetConnection(now), then TimeStamp := now.
  virtual void Reset(std::uint32_t now);
  virtual void AfterReset(std::uint32_t now) {}
  virtual void ResetConnection(std::uint32_t now) {}
  virtual void Answered(std::uint32_t now) {}
  virtual void AnyPoll(std::uint32_t now) {}
  virtual void Tick(std::uint32_t now) {}
  virtual void PassivePoll(std::uint32_t now) {}
  virtual void InspectCommand(std::int32_t& extraMs, std::string& text) {}
  virtual void Poll(std::uint32_t now) {}
  virtual void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) {}
  virtual void RawLineSent(std::uint32_t now, const std::string& line) {}
  virtual void ClaimCommand(std::uint32_t now, std::string& text) {}
  virtual void DataPoll(std::uint32_t now) {}
  virtual void DataRecv(std::uint32_t now, const std::string& data) {}
  virtual void DataSend(std::uint32_t now, const std::string& data) {}
  virtual void GetHint(std::string& text) = 0;
  virtual bool QueryState() { return IsReadyToGo(); }
  virtual bool IsReadyToGo() = 0;
  virtual bool IsWaiting() = 0;
  // notReady := true when this peripheral is not ready; wantsData := true when it
  // needs the device in data mode.
  virtual void MarkNotReady(bool& notReady, bool& wantsData);
  virtual void SetTimeStamp(std::uint32_t ticks) { TimeStamp = ticks; }
  void Loaded() override {}
  // Copies the settings of the peripheral at the same index of another modem.
  // A null source throws std::invalid_argument.
  virtual void Assign(const VZelDECTModemPerif* source);

  VZelDECTModem* Modem() const { return modem_; }
  void DetachModem() { modem_ = nullptr; }

  std::uint32_t TimeStamp = 0;
  bool CountOnly = false;
  std::int32_t Count = 0;

  // Helpers for the descendants.
  // Queues a command on the modem's line; in count-only mode only counts.
  bool AddCommand(const std::string& command, bool exclusive, bool last);
  // Sends text (+ CR) unchanged, only when nothing is queued on the line in this poll.
  void SendRaw(const std::string& text);
  void SendRawNoCR(const std::string& text);
  // The error hold-off flag; reads false while the modem asks IsWaiting in MustWait.
  bool GetBusy() const;
  void SetBusy(bool on);
  void SetLastTime(std::uint32_t now) { TimeStamp = now; }
  bool Elapsed(std::uint32_t ms, std::uint32_t now) const;
  // The text of key in the modem's language section; def when there is none.
  static void Translate(VZelDECTModem* modem, const std::string& key, const std::string& def, std::string& text);

 protected:
  bool busy_ = false;

 private:
  VZelDECTModem* modem_;
};

// GSM peripheral: adds the vendor switch and the hooks of the PDU and OBEX channels.
class VZelModemPerif : public VZelDECTModemPerif {
 public:
  using VZelDECTModemPerif::VZelDECTModemPerif;
  // Trimmed, upper-cased manufacturer and model, each time the identity is read.
  virtual void IdentityChanged(const std::string& manufacturer, const std::string& model) {}
  virtual void PDUPoll(std::uint32_t now) {}
  virtual void PDURecv(std::uint32_t now, const std::string& data) {}
  virtual void PDUSend(std::uint32_t now, const std::string& data) {}
  virtual void OBEXPoll(std::uint32_t now) {}
  virtual void OBEXRecv(std::uint32_t now, const std::string& data) {}
  virtual void OBEXSend(std::uint32_t now, const std::string& data) {}
};

// Cuts the parameter list of a claimed command off the front of text: items up to a
// blank or ';' joined with ","; a quoted item keeps its quotes, a parenthesised one
// its parentheses.
void TakeParamList(std::string& text, std::string& params);
