// The memory of refused SIM codes in the settings store: it recognises the same code
// for the same card and kind only, forgets it when the card takes a code, keeps
// nothing of the code in clear and salts every entry anew.
#include "app/pin_refusals.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/app_info.h"
#include "platform/os/temp_dir.h"

namespace {

class PinRefusalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_REGISTRY_FILE", (dir / "registry").c_str(), 1);
    info.AppName = "SMSQuorix";
  }
  void TearDown() override { unsetenv("ZEL_REGISTRY_FILE"); }
  std::string Stored(const std::string& name) { return info.ReadString(TPinRefusals::kSection, name, ""); }

  TempDir dir;
  VZelAppInfo info;
};

constexpr const char* kCard = "ICCID 8942001000000000001";

TEST_F(PinRefusalsTest, RecognisesOnlyTheSameCodeOfTheSameCardAndKind) {
  TPinRefusals memory(info);
  memory.Refused(kCard, "PIN", "4321");
  // Another program run reads what this one wrote.
  TPinRefusals next(info);
  struct Case {
    const char* card;
    const char* kind;
    const char* code;
    bool refused;
  } const cases[] = {
      {kCard, "PIN", "4321", true},
      {kCard, "PIN", "1234", false},
      {kCard, "PIN2", "4321", false},
      {"ICCID 8942001000000000002", "PIN", "4321", false},
      {"IMEI 350000000000001", "PIN", "4321", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next.WasRefused(c.card, c.kind, c.code), c.refused) << c.card << " " << c.kind << " " << c.code;

  next.Accepted(kCard, "PIN");
  EXPECT_FALSE(memory.WasRefused(kCard, "PIN", "4321"));
}

TEST_F(PinRefusalsTest, KeepsASaltedHashAndNothingInClear) {
  TPinRefusals memory(info);
  memory.Refused(kCard, "PIN", "4321");
  const std::string first = Stored(std::string("PIN ") + kCard);
  memory.Refused(kCard, "PIN", "4321");
  const std::string second = Stored(std::string("PIN ") + kCard);
  EXPECT_NE(first, second) << "a new salt each time";
  EXPECT_TRUE(memory.WasRefused(kCard, "PIN", "4321"));
  std::ifstream f(dir / "registry");
  std::stringstream all;
  all << f.rdbuf();
  // The hex of a 32-byte hash could hold any four digits; the code never stands alone.
  EXPECT_EQ(all.str().find("\"4321\""), std::string::npos);
  EXPECT_EQ(all.str().find(" 4321"), std::string::npos);
}

TEST_F(PinRefusalsTest, AValueItCannotReadIsNoRefusal) {
  TPinRefusals memory(info);
  for (const char* value : {"4321", "1$0$00$00", "1$20000$zz$00", "2$1$00$" "00", "1$20000$0011$0011"}) {
    info.WriteString(TPinRefusals::kSection, std::string("PIN ") + kCard, value);
    EXPECT_FALSE(memory.WasRefused(kCard, "PIN", "4321")) << value;
  }
}

}  // namespace
