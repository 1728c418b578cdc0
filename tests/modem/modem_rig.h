// In-process rig for the modem engine: virtual time, a fake byte channel that records
// what is sent and lets the test push received bytes, the real distributor tree with
// its 20 ms timer, and a modem with recording peripherals.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modem/modem.h"
#include "platform/os/tick.h"
#include "platform/os/virtual_event_loop.h"
#include "serial/comm_channel.h"
#include "serial/distributor.h"
#include "serial/timer.h"

class RigChannel : public VZelCommunicationComponent {
 public:
  using VZelCommunicationComponent::VZelCommunicationComponent;
  std::string sent;
  bool open = true;
  std::string config = "\"COM1\",\"19200\",\"8\",\"1\",\"None\",\"1/1 1/1\",\"10 0 0 0 0\"";
  std::vector<std::string> configsApplied;
  // Called for every chunk sent; may push an answer (through the loop, as a port would).
  std::function<void(const std::string&)> onSend;

  std::string GetConfigAsString() override { return config; }
  void SetConfigAsString(const std::string& Value) override {
    config = Value;
    configsApplied.push_back(Value);
  }
  bool Open() override { return open = true; }
  void Close() override { open = false; }
  using VZelCommunicationComponent::SendData;
  bool SendData(const void* Buffer, int Len) override {
    if (!open) return false;
    const std::string chunk(static_cast<const char*>(Buffer), static_cast<std::size_t>(Len));
    sent += chunk;
    if (onSend) onSend(chunk);
    return true;
  }
  bool IsOpen() override { return open; }
  TCommState GetState() override { return open ? commStateOpen : commStateClosed; }
  void Feed(const std::string& bytes) { DoReceiveData(bytes.data(), static_cast<std::uint16_t>(bytes.size())); }
  std::string TakeSent() {
    std::string r;
    r.swap(sent);
    return r;
  }
};

// A peripheral that queues given commands, claims given command names and records
// every line offered to it.
class RecPerif : public VZelModemPerif {
 public:
  struct Cmd {
    std::string text;
    bool exclusive = false;
    bool last = false;
  };
  struct Seen {
    std::string line;
    std::int32_t code;
    std::string inFlight;  // the command of this peripheral awaiting its answer, if any
  };

  RecPerif(VZelDECTModem* m, std::vector<std::string> claimNames = {})
      : VZelModemPerif(m), claims(std::move(claimNames)) {}

  std::vector<Cmd> queue;  // offered at every poll; accepted ones leave the queue
  bool repeat = false;     // keep offering the first command after each answer
  std::vector<std::string> claims;
  std::vector<std::string> claimed;
  std::vector<Seen> seen;
  std::vector<std::pair<std::string, std::int32_t>> finished;  // command, final code
  std::function<void(RecPerif&, const std::string&, bool&, bool&)> onLine;
  std::function<void(std::int32_t&, std::string&)> onInspect;
  std::string current;
  int resets = 0;
  int polls = 0;

  void Reset(std::uint32_t now) override {
    VZelModemPerif::Reset(now);
    ++resets;
  }
  void ResetConnection(std::uint32_t now) override { current.clear(); }
  void Poll(std::uint32_t now) override {
    ++polls;
    if (repeat) {
      if (!queue.empty() && current.empty()) AddCommand(queue.front().text, queue.front().exclusive, queue.front().last);
      return;
    }
    for (auto it = queue.begin(); it != queue.end();) {
      if (AddCommand(it->text, it->exclusive, it->last)) it = queue.erase(it);
      else ++it;
    }
  }
  void InspectCommand(std::int32_t& extraMs, std::string& text) override {
    if (onInspect) onInspect(extraMs, text);
  }
  void ClaimCommand(std::uint32_t now, std::string& text) override {
    for (const auto& c : claims) {
      if (text.compare(0, c.size(), c) != 0) continue;
      if (text.size() > c.size() && text[c.size()] != ';' && text[c.size()] != ' ' && text[c.size()] != '=') continue;
      text.erase(0, c.size());
      if (!text.empty() && text[0] == '=') {
        text.erase(0, 1);
        std::string params;
        TakeParamList(text, params);
      }
      current = c;
      claimed.push_back(c);
      return;
    }
  }
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override {
    const std::int32_t code = Modem()->LastCode();
    seen.push_back({line, code, current});
    if (onLine) onLine(*this, line, completed, handled);
    if (code != -1 && code != 2 && !current.empty()) {
      finished.emplace_back(current, code);
      current.clear();
    }
  }
  void GetHint(std::string& text) override { text = "rec"; }
  bool IsReadyToGo() override { return true; }
  bool IsWaiting() override { return false; }
};

// The GSM shell without the GSM features: the engine alone.
class BareModem : public VZelModem {
 public:
  BareModem() : VZelModem(nullptr, false) {}
};

// The distributor tree over a channel: a top distributor that creates nothing by
// itself, polled by its 20 ms timer.
inline void BuildTree(VZelCommunicationComponent& channel, std::unique_ptr<TTimer>& timer,
                      std::unique_ptr<VZelTopDistributor>& top) {
  timer = std::make_unique<TTimer>();
  timer->SetInterval(20);
  top = std::make_unique<VZelTopDistributor>();
  top->AutomaticCreate = false;
  top->SetComHandler(&channel);
  top->SetTimer(timer.get());
}

// Loads a modem the test has set up and hangs it under the tree, alone and active.
inline void HangActive(VZelDECTModem& modem, VZelTopDistributor& top) {
  modem.Loaded();
  modem.SetDistributor(&top);
  modem.MakeExclusive();
  modem.SetActivity(VZelDECTModemActivity_Active);
}

struct ModemRig {
  explicit ModemRig(std::uint32_t tickOffset = 0) {
    os::SetTickOffset(tickOffset);
    loop = std::make_unique<os::VirtualEventLoop>();
    BuildTree(channel, timer, top);
  }
  ~ModemRig() {
    modem.reset();
    top.reset();
    timer.reset();
    loop.reset();
    os::SetTickOffset(0);
  }

  // Builds a modem (GSM unless told), adds the recording peripherals and hangs it
  // under the tree, active.
  template <class M = BareModem>
  M& Build(int recPerifs, std::int32_t maxCommandLength = 50, const std::vector<std::vector<std::string>>& claims = {}) {
    auto m = std::make_unique<M>();
    m->SetName("Modem");
    for (int i = 0; i < recPerifs; ++i) {
      auto p = std::make_unique<RecPerif>(m.get(), i < static_cast<int>(claims.size()) ? claims[i] : std::vector<std::string>{});
      rec.push_back(p.get());
      m->AddPerif(std::move(p));
    }
    m->Options().MaxCommandLength = maxCommandLength;
    m->Timeouts().AfterResponse = 200;
    HangActive(*m, *top);
    M& ref = *m;
    modem = std::move(m);
    return ref;
  }

  // Command mode known, presence answered and idle.
  void EnterCommandMode() {
    modem->DataMode().SetActual(0);
    loop->Advance(modem->Timeouts().AfterResponse + 40);
    channel.TakeSent();
  }

  void Recv(const std::string& bytes) {
    channel.Feed(bytes);
    loop->ProcessPending();
  }
  void Advance(std::uint64_t ms) { loop->Advance(ms); }
  std::uint32_t Now() const { return os::GetTickCount(); }

  RigChannel channel;
  std::unique_ptr<os::VirtualEventLoop> loop;
  std::unique_ptr<TTimer> timer;
  std::unique_ptr<VZelTopDistributor> top;
  std::unique_ptr<VZelDECTModem> modem;
  std::vector<RecPerif*> rec;
};
