// Facility locks in virtual time against the simulated phone: the answer times by
// facility, a query per class reported line by line, a refused command, and the
// password never traced.
#include <gtest/gtest.h>

#include "modem/locks.h"
#include "sim_device_rig.h"

namespace {

VZelModemPerif_Locks& Locks(SimDeviceRig& d) { return *d.modem->FindPerif<VZelModemPerif_Locks>(); }

TEST(Locks, AnswerTimeByFacility) {
  VZelModemPerif_Locks p(nullptr);
  const struct {
    const char* command;
    std::int32_t extra;
  } cases[] = {{"+CLCK=\"SC\",2", 10000}, {"+CLCK=\"FD\",2", 2000}, {"+clck=\"fd\",1,\"4321\"", 2000},
               {"+CLCK=\"AO\",2,,7", 10000}, {"+CLCK=?", 0}, {"+CLCK?", 0}, {"+CPIN?", 0}};
  for (const auto& c : cases) {
    std::int32_t extra = 0;
    std::string text = c.command;
    p.InspectCommand(extra, text);
    EXPECT_EQ(extra, c.extra) << c.command;
  }
}

struct Heard {
  std::vector<std::string> statuses;
  std::vector<std::string> traces;
};

// Sends one line as the terminal would and collects what the locks report.
Heard Send(SimDeviceRig& d, const std::string& line) {
  Heard r;
  Locks(d).ChangedLocks = [&](VZelDECTModem* s, const std::string& status) {
    EXPECT_EQ(s, d.modem);
    r.statuses.push_back(status);
  };
  d.modem->OnError = [&](VZelDECTModem*, int, const std::string& text) { r.traces.push_back(text); };
  d.modem->SendRawLine(d.rig.Now(), line);
  d.Run(3000);
  EXPECT_EQ(Locks(d).State(), 0);
  Locks(d).ChangedLocks = nullptr;
  d.modem->OnError = nullptr;
  return r;
}

TEST(Locks, QueryPerClassReportsEveryLineOnce) {
  SimDeviceRig d;
  d.device->SetBarring("AO", 1 | 2 | 4);
  d.Start();
  d.Run(5000);
  const Heard r = Send(d, "AT+CLCK=\"AO\",2\r");
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"1", "1", "1"}));
  EXPECT_EQ(Locks(d).Capability(), 0);
  EXPECT_EQ(Send(d, "AT+CLCK=\"SC\",2\r").statuses, (std::vector<std::string>{"0"}));
  EXPECT_TRUE(Send(d, "AT+CLCK=?\r").statuses.empty());  // the list of facilities is no status
}

TEST(Locks, RefusedChangeAndThePasswordNeverTraced) {
  SimDeviceRig d;
  d.Start();
  d.Run(5000);
  const Heard r = Send(d, "AT+CLCK=\"AO\",1,\"9876\",1\r");
  EXPECT_TRUE(r.statuses.empty());
  EXPECT_EQ(Locks(d).Capability(), 2);  // +CME ERROR: 16
  for (const auto& t : r.traces) EXPECT_EQ(t.find("9876"), std::string::npos) << t;
  const Heard ok = Send(d, "AT+CLCK=\"AO\",1,\"0000\",1\r");
  EXPECT_EQ(d.device->barring("AO"), 1);
  for (const auto& t : ok.traces) EXPECT_EQ(t.find("0000"), std::string::npos) << t;
}

}  // namespace
