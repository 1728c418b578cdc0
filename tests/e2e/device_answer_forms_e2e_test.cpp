// The gateway against modems that answer the identity and operator queries in forms
// of their own (a bare ICCID, "+ICCID:", "+CIMI:", a revision query answered with a
// bare OK, an identity query answered with a text line and then ERROR, an
// operator-name format taken with OK but never used, an operator query that names no
// operator yet): the set-up settles and every line of the send file goes out once.
#include <functional>
#include <map>

#include "gateway_rig.h"

namespace {

struct AnswerForm {
  const char* name;
  std::function<void(sim::Engine&)> device;
};
void PrintTo(const AnswerForm& c, std::ostream* os) { *os << c.name; }

class DeviceAnswerFormsE2E : public GatewayRig, public ::testing::WithParamInterface<AnswerForm> {};

TEST_P(DeviceAnswerFormsE2E, EveryLineIsSentOnce) {
  sim.With([&](sim::Engine& e) { GetParam().device(e); });
  Start();
  AppendLines(1, 3);
  ASSERT_TRUE(WaitFor([&] { return InState("SENT") == 3; }, 60000))
      << "+CCID: " << CommandsSeen("AT+CCID") << ", +COPS: " << CommandsSeen("AT+COPS") << "\n"
      << Read("send.xml");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto sent = sim.Sent();
  ASSERT_EQ(sent.size(), 3u);
  std::map<std::string, int> texts;
  for (const auto& m : sent) ++texts[m.submit.text];
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(texts["line " + std::to_string(i)], 1) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Modems, DeviceAnswerFormsE2E,
    ::testing::Values(
        AnswerForm{"BareIccid", [](sim::Engine& e) { e.settings().profile.ccidAnswer = sim::Profile::CcidAnswer::Bare; }},
        AnswerForm{"IccidPrefix",
                   [](sim::Engine& e) { e.settings().profile.ccidAnswer = sim::Profile::CcidAnswer::Iccid; }},
        AnswerForm{"ImsiPrefix", [](sim::Engine& e) { e.settings().profile.cimiPrefixed = true; }},
        AnswerForm{"RevisionBareOk",
                   [](sim::Engine& e) {
                     e.Script("+GMR", sim::Scripted::Answer({}));
                     e.Script("+CGMR", sim::Scripted::Answer({}));
                   }},
        AnswerForm{"LongOperatorNamesOnly", [](sim::Engine& e) { e.settings().copsFormats = "0"; }},
        // As the simulator's --text-error and --cops-unnamed options make it answer.
        AnswerForm{"IccidFailureThenError",
                   [](sim::Engine& e) { e.Script("AT+CCID", sim::Scripted::Answer({"SIM FAILURE"}, "ERROR")); }},
        AnswerForm{"IccidWithoutValueThenError",
                   [](sim::Engine& e) { e.Script("AT+CCID", sim::Scripted::Answer({"+CCID: "}, "ERROR")); }},
        AnswerForm{"ImsiWithoutValueThenError",
                   [](sim::Engine& e) { e.Script("AT+CIMI", sim::Scripted::Answer({"+CIMI:"}, "ERROR")); }},
        AnswerForm{"OperatorNotNamedYet",
                   [](sim::Engine& e) { e.Script("+COPS?", sim::Scripted::Answer({"+COPS: 0"}), 2); }}),
    [](const ::testing::TestParamInfo<AnswerForm>& i) { return std::string(i.param.name); });

}  // namespace
