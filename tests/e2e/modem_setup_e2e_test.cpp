// The modem as the gateway sets it up, seen from the simulated modem's side of the
// line.
#include "gateway_rig.h"

namespace {

using ModemSetupE2E = GatewayRig;

// The circuit-switched bearer is set to 0,0,0 once; messages go meanwhile.
TEST_F(ModemSetupE2E, BearerIsSetOnce) {
  Start();
  Append("send.xml", "PHONE=\"111\" TEXT=\"one\"\r\n");
  ASSERT_TRUE(WaitFor([&] { return sim.Sent().size() == 1 && CommandsSeen("+CBST=0,0,0") == 1; }))
      << sim.TranscriptText();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(CommandsSeen("+CBST=0,0,0"), 1);
  EXPECT_EQ(CommandsSeen("+CBST="), 2);  // the test form and the one set
}

}  // namespace
