// Real-time rig for the modem end to end: the simulated modem on a pseudo-terminal,
// the real serial port on it, the real event loop and the distributor tree with its
// 20 ms timer, and a modem hung under the tree.
//
// A fixture derives from ::testing::Test and PtyModemRig, then in SetUp sets up the
// device (sim), calls Build<M>() to make the port, the tree and the modem, sets up the
// modem, and finishes with ASSERT_TRUE(Go(restart)). TearDown calls Shutdown().
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "modem/identity.h"
#include "modem/modem.h"
#include "modem/network.h"
#include "modem/operation.h"
#include "modem/sim_pin.h"
#include "modem/sms_perif.h"
#include "modem_rig.h"
#include "platform/os/posix_event_loop.h"
#include "serial/distributor.h"
#include "serial/serial_port.h"
#include "serial/timer.h"
#include "sim/sim_modem.h"

// The device profiles the end-to-end tests run for: a generic device, SIEMENS and
// ERICSSON. Instantiate with ::testing::ValuesIn(kDeviceProfiles), DeviceProfileName.
struct DeviceProfile {
  const char* name;
  const char* manufacturer;
  const char* model;
};
inline const DeviceProfile kDeviceProfiles[] = {
    {"Generic", "", ""}, {"Siemens", "SIEMENS", "MC35"}, {"Ericsson", "ERICSSON", "T39"}};
inline std::string DeviceProfileName(const ::testing::TestParamInfo<DeviceProfile>& i) { return i.param.name; }

// A message to +420600111222 queued as the gateway queues one: sent by the modem's
// SMS peripheral at its next chance.
inline VZelSMSRecord* QueueMessage(VZelModem& modem, const std::string& text) {
  VZelSMSRecord* r = modem.FindPerif<VZelModemPerif_SMSs>()->SMSList()->AddRecord("PC", 0);
  r->SetState(SMSBEINGSTORED);
  r->SetMessageType(SMT_SUBMIT);
  r->SetNumber("+420600111222");
  r->SetText(text);
  r->SetSendAttemptLimit(3);
  r->AddOperation("", SMSOP_SEND);
  return r;
}
inline bool MessageSent(VZelSMSRecord* r) {
  std::string key;
  std::uint8_t status = 0;
  r->GetOperation(0, key, status);
  return status == SMSOP_SUCCESS;
}

class PtyModemRig {
 public:
  PtyModemRig() = default;
  PtyModemRig(const PtyModemRig&) = delete;
  PtyModemRig& operator=(const PtyModemRig&) = delete;
  ~PtyModemRig() { Shutdown(); }

  // Starts the device at zero latency and makes the port on its pseudo-terminal (as
  // the application's construction does: properties while loading, then Loaded), the
  // tree over it and a modem of type M, not yet loaded, for the test to set up.
  template <class M = VZelModem>
  M& Build() {
    dev = sim.Start();
    sim.SetBaud(0);
    port = std::make_unique<TRYZComm32>();
    port->BeginLoading();
    port->SetCommPort(dev);
    port->Loaded();
    BuildTree(*port, timer, top);
    auto m = std::make_unique<M>();
    M& ref = *m;
    modem = std::move(m);
    return ref;
  }

  // Time-outs short enough for a device that answers at once.
  void ShortTimeouts(std::uint32_t afterCommand, std::uint32_t afterResponse) {
    auto& t = modem->Timeouts();
    t.AfterBoot = 200;
    t.AfterPlus3 = 300;
    t.SetAfterCommand(afterCommand);
    t.AfterResponse = afterResponse;
    t.AfterError = 300;
  }

  // Hangs the modem under the tree, active (and started over when asked), and opens
  // the port; false when the port does not open.
  [[nodiscard]] bool Go(bool restart) {
    HangActive(*modem, *top);
    if (restart) modem->Restart();
    return port->Open();
  }

  // Takes the modem down before the tree, port and device it talks to. Safe to repeat.
  void Shutdown() {
    modem.reset();
    top.reset();
    timer.reset();
    port.reset();
    sim.Stop();
  }

  VZelModemPerif_CPIN& Pin() { return *modem->FindPerif<VZelModemPerif_CPIN>(); }
  VZelModemPerif_Identity& Identity() { return *modem->FindPerif<VZelModemPerif_Identity>(); }
  VZelModemPerif_Operation& Operation() { return *modem->FindPerif<VZelModemPerif_Operation>(); }
  VZelModemPerif_Network& Network() { return *modem->FindPerif<VZelModemPerif_Network>(); }

  sim::SimModem sim;
  std::string dev;
  os::PosixEventLoop loop;
  std::unique_ptr<TRYZComm32> port;
  std::unique_ptr<TTimer> timer;
  std::unique_ptr<VZelTopDistributor> top;
  std::unique_ptr<VZelModem> modem;
};
