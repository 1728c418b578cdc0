// SIM file access in virtual time against the simulated device: the file tree, the
// header and record read of a call meter, a long transparent file read in chunks,
// files the card refuses or keeps failing, the end of SIM access, answer times and
// the display texts.
#include <gtest/gtest.h>

#include <cstdio>

#include "modem/sim_files.h"
#include "sim_device_rig.h"

namespace {

using sim::Scripted;

VZelModemPerif_SIM& Sim(SimDeviceRig& d) { return *d.modem->FindPerif<VZelModemPerif_SIM>(); }

// STATUS answer bytes of an EF: size, id, access R/W/I/U/D, status, structure, record length.
std::string EFHeader(unsigned size, unsigned id, int structure, int recordLength) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "0000%04X%04X040011F0220102%02X%02X", size, id, structure, recordLength);
  return buf;
}

std::string Answer(const std::string& hex) { return "+CRSM: 144,0,\"" + hex + "\""; }

std::vector<std::string> Crsm(const std::vector<std::string>& lines) {
  std::vector<std::string> r;
  for (const auto& l : lines)
    if (l.rfind("+CRSM", 0) == 0) r.push_back(l);
  return r;
}

TEST(SimFiles, TreeOfTheCard) {
  VZelModemPerifRecord_SIM r;
  EXPECT_EQ(r.FileCount(), 60);
  VZelSIMfileM* mf = r.Root();
  ASSERT_NE(mf, nullptr);
  EXPECT_EQ(mf->FileId(), 0x3F00);
  std::vector<std::string> top;
  for (VZelSIMfile* f : mf->Children()) top.push_back(f->Name());
  EXPECT_EQ(top, (std::vector<std::string>{"ELP", "ICCID", "Telecom", "Gsm", "DCS1800", "IS-41"}));
  auto* telecom = dynamic_cast<VZelSIMfileD*>(r.FindFile(0x7F10));
  auto* gsm = dynamic_cast<VZelSIMfileD*>(r.FindFile(0x7F20));
  ASSERT_NE(telecom, nullptr);
  ASSERT_NE(gsm, nullptr);
  EXPECT_EQ(telecom->Children().size(), 15u);
  EXPECT_EQ(telecom->Children().back()->Name(), "EXT4");
  ASSERT_EQ(gsm->Children().size(), 38u);
  for (int i = 0; i < 5; ++i) {
    auto* df = dynamic_cast<VZelSIMfileD*>(gsm->Children()[static_cast<std::size_t>(i)]);
    ASSERT_NE(df, nullptr);
    EXPECT_TRUE(df->Children().empty());
  }
  EXPECT_EQ(gsm->Children().back()->Name(), "LOCIGPRS");
  EXPECT_TRUE(dynamic_cast<VZelSIMfileD*>(r.FindFile(0x7F22))->Children().empty());

  auto* acm = dynamic_cast<VZelSIMfileE*>(r.FindFile(0x6F39));
  ASSERT_NE(acm, nullptr);
  EXPECT_EQ(acm->Name(), "ACM");
  EXPECT_EQ(acm->Description(), "Accumulated call meter");
  EXPECT_EQ(acm->Parent(), gsm);
  EXPECT_EQ(r.GetEF(0x6F39), acm);

  int changes = 0;
  r.OnChange = [&](VZelSIMfile* f) { changes += f == nullptr; };
  VZelSIMfile* extra = r.GetFile(0x4A21, "", "");
  ASSERT_NE(dynamic_cast<VZelSIMfileE*>(extra), nullptr);
  EXPECT_EQ(extra->Name(), "F4A21");
  EXPECT_EQ(extra->Description(), "F4A21");
  EXPECT_EQ(extra->Parent(), nullptr);
  EXPECT_EQ(r.GetFile(0x4A21, "x", "y"), extra);
  EXPECT_EQ(r.GetEF(0x7F10), nullptr);  // a DF
  EXPECT_EQ(r.GetEF(0x5F99), nullptr);  // the id of a DF: never made an EF
  EXPECT_NE(r.GetEF(0x6F99), nullptr);
  EXPECT_EQ(r.FileCount(), 62);
  EXPECT_EQ(changes, 2);
  r.Rebuild();
  EXPECT_EQ(r.FileCount(), 60);
  EXPECT_EQ(r.FindFile(0x4A21), nullptr);
}

// The call meter: its header first, then its current record (record 0 in absolute
// mode is record 1), complete after one record.
TEST(SimFiles, CallMeterHeaderThenRecord) {
  SimDeviceRig d;
  d.device->Script("+CRSM=242,28473", Scripted::Answer({Answer(EFHeader(21, 0x6F39, 1, 3))}));
  d.device->Script("+CRSM=178,28473,0,4,3", Scripted::Answer({Answer("00012C")}));
  std::vector<VZelSIMfile*> changed;
  Sim(d).ChangedSIM = [&](TObject* s, VZelSIMfile* f) {
    EXPECT_EQ(s, d.modem);
    changed.push_back(f);
  };
  VZelSIMfileE* acm = Sim(d).Record().GetEF(0x6F39);
  std::vector<bool> heard;
  acm->AddListener(&heard, [&](VZelSIMfileE* f) { heard.push_back(f->IsComplete()); });
  acm->MarkRequested();
  EXPECT_TRUE(acm->HeaderRequested());
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return acm->IsComplete(); }));
  EXPECT_EQ(Crsm(d.Sent()), (std::vector<std::string>{"+CRSM=242,28473", "+CRSM=178,28473,0,4,3"}));
  EXPECT_EQ(acm->Structure(), 2);
  EXPECT_EQ(acm->RecordLength(), 3);
  EXPECT_EQ(acm->FileSize(), 21);
  EXPECT_EQ(acm->GetU24(0), 0x12Cu);
  EXPECT_EQ(acm->GetU24(1), 0u);  // beyond the data
  EXPECT_EQ(acm->ReadRequest(), 0);
  EXPECT_EQ(acm->LastComplete(), acm->LastStored());
  EXPECT_EQ(heard, (std::vector<bool>{true}));
  EXPECT_EQ(changed, (std::vector<VZelSIMfile*>{nullptr, acm, acm}));  // status works, header, data
  EXPECT_EQ(Sim(d).Capability(), 1);
  d.Run(5000);
  EXPECT_TRUE(Crsm(d.Sent()).empty());
}

// A transparent file longer than one READ BINARY: chunks at increasing offsets, the
// file complete only with the last.
TEST(SimFiles, LongTransparentFileIsReadInChunks) {
  SimDeviceRig d;
  std::string whole;
  for (int i = 0; i < 400; ++i) whole += static_cast<char>(i * 7);
  auto hex = [&](std::size_t at, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = at; i < at + n; ++i) {
      std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(whole[i]));
      s += b;
    }
    return s;
  };
  d.device->Script("+CRSM=242,28464", Scripted::Answer({Answer(EFHeader(400, 0x6F30, 0, 0))}));
  d.device->Script("+CRSM=176,28464,0,0,180", Scripted::Answer({Answer(hex(0, 180))}));
  d.device->Script("+CRSM=176,28464,0,180,180", Scripted::Answer({Answer(hex(180, 180))}));
  d.device->Script("+CRSM=176,28464,1,104,40", Scripted::Answer({Answer(hex(360, 40))}));
  VZelSIMfileE* f = Sim(d).Record().GetEF(0x6F30);
  std::vector<bool> complete;
  f->AddListener(&complete, [&](VZelSIMfileE* e) { complete.push_back(e->IsComplete()); });
  f->MarkRequested();
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return f->IsComplete(); }));
  EXPECT_EQ(Crsm(d.Sent()), (std::vector<std::string>{"+CRSM=242,28464", "+CRSM=176,28464,0,0,180",
                                                      "+CRSM=176,28464,0,180,180", "+CRSM=176,28464,1,104,40"}));
  EXPECT_EQ(complete, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(f->Data(), whole);
  EXPECT_EQ(f->BytesRead(), 400);
}

struct RefusalCase {
  const char* name;
  const char* command;    // the command scripted
  Scripted answer;
  std::size_t attempts;   // how often that command goes out in all
  bool notAccessible;
  std::uint8_t capability;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// A refused file is never asked again; a file whose reads keep failing is given up
// after a few attempts (each ERROR holds every peripheral off); an ERROR to STATUS
// ends SIM access until the modem starts again.
TEST_P(Refusal, FileIsNotAskedForEver) {
  const RefusalCase& c = GetParam();
  SimDeviceRig d;
  d.device->Script(c.command, c.answer);
  d.device->Script("+CRSM=242,28486", Scripted::Answer({Answer(EFHeader(17, 0x6F46, 0, 0))}));
  VZelSIMfileE* spn = Sim(d).Record().GetEF(0x6F46);
  spn->MarkRequested();
  d.Start();
  d.Run(60000);
  const auto sent = Crsm(d.Sent());
  EXPECT_EQ(static_cast<std::size_t>(std::count(sent.begin(), sent.end(), std::string(c.command))), c.attempts);
  EXPECT_EQ(spn->NotAccessible, c.notAccessible);
  EXPECT_EQ(Sim(d).Capability(), c.capability);
  EXPECT_EQ(Sim(d).Record().Status(), c.capability);
  EXPECT_FALSE(spn->IsComplete());
  d.Run(30000);
  EXPECT_TRUE(Crsm(d.Sent()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(
        RefusalCase{"CardRefusesTheFile", "+CRSM=242,28486", Scripted::Answer({"+CRSM: 148,4"}), 1, true, 1},
        RefusalCase{"SecurityStatus", "+CRSM=242,28486", Scripted::Answer({"+CRSM: 152,2"}), 1, true, 1},
        RefusalCase{"StatusErrorEndsSimAccess", "+CRSM=242,28486", Scripted::Error(), 1, false, 2},
        RefusalCase{"ReadKeepsFailing", "+CRSM=176,28486,0,0,17", Scripted::Error(), 3, true, 1},
        RefusalCase{"ReadKeepsAnsweringWithoutData", "+CRSM=176,28486,0,0,17", Scripted::Answer({"+CRSM: 111,0"}),
                    3, true, 1}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST(SimFiles, RestartRebuildsTheTreeAndAllowsAccessAgain) {
  SimDeviceRig d;
  d.device->Script("+CRSM=242", Scripted::Error());
  Sim(d).Record().GetEF(0x6F46)->MarkRequested();
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Sim(d).Capability() == 2; }));
  Sim(d).Record().GetFile(0x4A21, "", "");
  d.modem->Restart();
  EXPECT_EQ(Sim(d).Capability(), 0);
  EXPECT_EQ(Sim(d).Record().Status(), 0);
  EXPECT_EQ(Sim(d).Record().FileCount(), 60);
  EXPECT_EQ(Sim(d).Record().GetEF(0x6F46)->ReadRequest(), 0);
  EXPECT_TRUE(Sim(d).CanReadFiles());
}

TEST(SimFiles, AnswerTimeGrowsWithTheLength) {
  SimDeviceRig d;
  struct Case {
    const char* text;
    std::int32_t extra;
  } cases[] = {{"+CRSM=176,28473,0,0,10", 2030},
               {"+CRSM=242,28473", 2000},
               {"+CRSM=214,28473,0,0,10,\"00\";+CSQ", 12030},
               {"+CRSM=220,28473,1,4,3", 12009},
               {"+CSQ", 0}};
  for (const Case& c : cases) {
    std::int32_t extra = 0;
    std::string text = c.text;
    Sim(d).InspectCommand(extra, text);
    EXPECT_EQ(extra, c.extra) << c.text;
    EXPECT_EQ(text, c.text);  // never cut
  }
}

TEST(SimFiles, DescribeTexts) {
  VZelModemPerifRecord_SIM r;
  std::string t;
  VZelSIMfile* acm = r.FindFile(0x6F39);
  acm->Describe(t);
  EXPECT_EQ(t, "EF, status unknown");
  acm->SetHeader("000000156F39040011F0220102010301");
  acm->Describe(t);
  EXPECT_EQ(t, "size: 21, fileid=6F39, access=[R=1 W=1 I=N U=2 D=2], linear, recLen=3");
  acm->SetHeader("000000156F39040011F0220002030300");
  acm->Describe(t);
  EXPECT_EQ(t, "size: 21, fileid=6F39, access=[R=1 W=1 I=N U=2 D=2], INVALID, cyclic, recLen=3");

  VZelSIMfile* gsm = r.FindFile(0x7F20);
  gsm->Describe(t);
  EXPECT_EQ(t, "DF, status unknown");
  // Free 0x1234, id 7F20, 3 DFs, 40 EFs, two codes: PIN 3 left, PUK not initialised,
  // PIN2 none left, PUK2 10 left.
  gsm->SetHeader("000012347F200200000000000000032802008300808A");
  gsm->Describe(t);
  EXPECT_EQ(t, "Free=4660, fileid=7F20, DFs=3, EFs=40, Attempts: [ P1=3 U1=- P2=X U2=10]");
  r.GetFile(0x4A21, "", "");
  VZelSIMfile generic(nullptr, 1, "x", "y");
  generic.Describe(t);
  EXPECT_EQ(t, "Generic SIM file");
}

}  // namespace
