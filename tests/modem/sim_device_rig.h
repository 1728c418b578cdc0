// The GSM modem in virtual time against the simulated device's dialogue engine: the
// engine rig's fake channel feeds what the modem sends into sim::Engine, and every
// few virtual milliseconds whatever the device has to say is fed back. The device
// runs on the same virtual clock, so its delays and the modem's time-outs agree.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "modem/identity.h"
#include "modem/operation.h"
#include "modem/sim_pin.h"
#include "modem/sms_perif.h"
#include "modem_rig.h"
#include "sim/sim_engine.h"

struct SimDeviceRig {
  // tickOffset: added to the virtual clock's tick (to run across the 32-bit wrap).
  explicit SimDeviceRig(std::int32_t maxCommandLength = 0, std::uint32_t tickOffset = 0) : rig(tickOffset) {
    device = std::make_unique<sim::Engine>([this] { return static_cast<sim::Ms>(rig.loop->Now()); });
    rig.channel.onSend = [this](const std::string& chunk) { device->Feed(chunk); };
    pump = rig.loop->StartTimer(5, [this] {
      device->Tick();
      const std::string out = device->TakeOutput();
      if (!out.empty()) rig.channel.Feed(out);
    });
    modem = &rig.Build<VZelModem>(0, maxCommandLength);
  }
  ~SimDeviceRig() { rig.loop->StopTimer(pump); }

  // Settings of the device at power-on (applied with a device reset).
  void Device(const std::function<void(sim::Settings&)>& f) {
    f(device->settings());
    device->Reset();
  }

  // Command mode known and the presence test satisfied, as after the device's first
  // answer.
  void Start() { rig.EnterCommandMode(); }
  void Run(std::uint64_t ms) { rig.Advance(ms); }
  bool RunUntil(const std::function<bool()>& pred, std::uint64_t limitMs = 60000) {
    return rig.loop->PumpUntil(pred, limitMs, 10);
  }

  // Command lines the modem sent since the last call, without "AT" and CR.
  std::vector<std::string> Sent() {
    std::vector<std::string> lines;
    std::string all = rig.channel.TakeSent();
    std::size_t b = 0;
    while (b < all.size()) {
      std::size_t e = all.find('\r', b);
      if (e == std::string::npos) e = all.size();
      std::string l = all.substr(b, e - b);
      if (l.size() >= 2 && (l[0] == 'A' || l[0] == 'a') && (l[1] == 'T' || l[1] == 't')) l.erase(0, 2);
      lines.push_back(l);
      b = e + 1;
    }
    return lines;
  }
  static int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines)
      if (l.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }

  VZelModemPerif_CPIN& Pin() { return *modem->FindPerif<VZelModemPerif_CPIN>(); }
  VZelModemPerif_SMSs& Sms() { return *modem->FindPerif<VZelModemPerif_SMSs>(); }
  // Messages as the application handles them: every indication the device offers,
  // and the given pause after each message.
  void WantMessages(std::int32_t pauseMs) {
    auto& r = Sms().Record();
    r.SetWantedCNMImode(vzmpSMSs_CNMImode_Auto);
    r.SetWantedCNMImt(vzmpSMSs_CNMImt_Auto);
    r.SetWantedCNMIbt(vzmpSMSs_CNMImt_Auto);
    r.SetWantedCNMIds(-2);
    r.SetWantedCNMIbfr(-2);
    r.TimeoutAfterMessage = pauseMs;
  }
  VZelModemPerif_Identity& Identity() { return *modem->FindPerif<VZelModemPerif_Identity>(); }
  VZelModemPerif_Operation& Operation() { return *modem->FindPerif<VZelModemPerif_Operation>(); }

  ModemRig rig;
  std::unique_ptr<sim::Engine> device;
  os::TimerId pump = 0;
  VZelModem* modem = nullptr;
};
