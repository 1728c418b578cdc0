// OBEX object fetch: the OBEX peripheral switches a phone into OBEX mode with
// "AT*EOBEX", connects, sends one GET per object that is still wanted and
// disconnects; the OBEX mode switcher follows the character streams and moves the
// data-mode record to the OBEX channel (3) when the phone answers CONNECT, and back to
// the command lines when the phone acknowledges the DISCONNECT. Only phones whose
// maker is "ERICSSON" speak it.
//
// Packets are binary and travel on the OBEX channel (framed by their length field,
// framing.h), never through the line framing. Every length the phone sends is
// checked: a packet or header shorter than its own head is malformed and dropped; a
// body is capped at kMaxBody. No answer can leave the modem on the OBEX channel for
// good: 0x90 asks for more, 0xA0 finishes an object, any other response marks the
// object failed (it is not asked for again) and the exchange goes on; a phone that
// stops answering for kExchangeTimeoutMs, or answers the DISCONNECT with anything
// but 0xA0, makes the data mode unknown again, so the data-mode peripheral brings the
// device back to command lines with its escape sequence.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modem/perif.h"
#include "modem/switchers.h"

class VZelDECTModem;

class VZelOBEXObject {
 public:
  explicit VZelOBEXObject(std::string name) : Name(std::move(name)) {}
  std::string Name;       // in the current code page
  std::string Content;    // the bytes fetched
  bool Fetched = false;   // Content holds the whole object (it may be empty)
  std::uint8_t Error = 0; // the phone's response code when it refused the object
  // Still to be asked for.
  bool Wanted() const { return !Fetched && Error == 0; }
};

class VZelModemPerifRecord_OBEX {
 public:
  int Count() const { return static_cast<int>(objects_.size()); }
  VZelOBEXObject* Object(int i) const { return objects_.at(static_cast<std::size_t>(i)).get(); }
  // The object of that name (exact comparison), appended when missing.
  VZelOBEXObject* GetObject(const std::string& name);
  // The peer's maximum packet length; -1 while not connected.
  std::int32_t MaxPacketLength = -1;
  // The record has no settings to copy: its objects and the packet length come from
  // the phone.
  void Assign(const VZelModemPerifRecord_OBEX&) {}
  // Fires the modem's ChangedOBEX (set by the peripheral).
  std::function<void(VZelOBEXObject* object)> OnObjectChanged;

 private:
  std::vector<std::unique_ptr<VZelOBEXObject>> objects_;
};

using TChangedOBEXEvent = std::function<void(VZelDECTModem* Sender, VZelOBEXObject* Object)>;

// The request that fetches the named object (first GET of an object): opcode 0x83,
// length, Name header with the name in UCS-2 and its terminating zero. Empty when
// the name cannot be written in UCS-2 or the request would be longer than maxPacket
// (the phone's maximum packet length).
std::string OBEXGetRequest(const std::string& name, std::size_t maxPacket);

class VZelModemPerif_OBEX : public VZelModemPerif {
 public:
  static constexpr std::size_t kMaxBody = 1024 * 1024;
  static constexpr std::uint32_t kExchangeTimeoutMs = 10000;

  explicit VZelModemPerif_OBEX(VZelDECTModem* modem);
  ~VZelModemPerif_OBEX() override;

  VZelModemPerifRecord_OBEX& Record() { return *record_; }
  TChangedOBEXEvent ChangedOBEX;

  void Shutdown() override;
  void Reset(std::uint32_t now) override;
  void ResetConnection(std::uint32_t now) override;
  void IdentityChanged(const std::string& manufacturer, const std::string& model) override;
  void Poll(std::uint32_t now) override;
  void Tick(std::uint32_t now) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override { text = "OBEX"; }
  bool IsReadyToGo() override { return true; }
  bool IsWaiting() override { return GetBusy() || state_ != 0; }
  void OBEXPoll(std::uint32_t now) override;
  void OBEXRecv(std::uint32_t now, const std::string& data) override;

  // 0 idle, 1 "AT*EOBEX" claimed, 2 channel open: CONNECT to send, 3 CONNECT sent,
  // 4 connected, 5 GET sent, 6 GET to continue, 7 DISCONNECT sent.
  std::uint8_t State() const { return state_; }
  // 0 unknown, 1 works, 2 not usable.
  std::uint8_t Capability() const { return capability_; }

 private:
  void Send(std::uint32_t now, const std::string& packet, std::uint8_t state);
  // The object in flight failed: marked, reported, the exchange goes on.
  void Fail(std::uint8_t code);
  void Finish();
  // Gives the OBEX channel up: the data-mode peripheral finds the device again.
  void Abandon(const char* why);

  std::unique_ptr<VZelModemPerifRecord_OBEX> record_;
  std::uint8_t state_ = 0;
  std::uint8_t capability_ = 0;
  std::string name_;
  std::string body_;
  std::uint32_t lastExchange_ = 0;
  bool shutdown_ = false;
};

// Follows "AT*EOBEX" CR and its answer, then the OBEX packets on both streams by
// their lengths: CONNECT enters the OBEX channel, the 0xA0 answer to a DISCONNECT
// leaves it once its last byte has arrived.
class VZelModemModeSwitcher_ATEOBEX : public VZelDECTModemModeSwitcher {
 public:
  using VZelDECTModemModeSwitcher::VZelDECTModemModeSwitcher;
  void Reset(std::uint32_t now) override;
  void RecvChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) override;
  void SentChar(VZelDECTModemPerif_RecordDataMode& record, char ch, std::uint32_t now) override;
  bool CanLeave() override { return true; }

 private:
  void Change(VZelDECTModemPerif_RecordDataMode& record, std::int32_t mode);
  // One byte of a packet counted from state base: base+1 and base+2 read the length,
  // base+3 the rest; true at the packet's last byte.
  bool PassPacketByte(int p, int base, unsigned b);
  std::int32_t remaining_ = 0;
  std::int32_t length_ = 0;
};
