// The phonebook in virtual time against the simulated phone: answer times, mirroring
// of the storages (one storage read, the others visited and the first one selected
// again), writing and erasing, unsafe entries never sent, and the refusals that must
// not be asked again and again.
#include <gtest/gtest.h>

#include <algorithm>

#include "modem/phonebook.h"
#include "sim_device_rig.h"

namespace {

using sim::Scripted;

VZelModemPerif_Phonebook& Book(SimDeviceRig& d) { return *d.modem->FindPerif<VZelModemPerif_Phonebook>(); }

std::vector<std::string> Only(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> r;
  for (const auto& l : lines) {
    std::size_t at = 0;
    while ((at = l.find(prefix, at)) != std::string::npos) {
      const std::size_t end = l.find(';', at);
      r.push_back(l.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at += prefix.size();
    }
  }
  return r;
}

// Every storage that can be read has been read.
bool Mirrored(SimDeviceRig& d) {
  auto& r = Book(d).Record();
  if (r.Count() == 0 || Book(d).State() != 0) return false;
  for (int i = 0; i < r.Count(); ++i) {
    const VZelModemPhonebookStorage& s = *r.Storage(i);
    std::int32_t a, b;
    if (s.Refusals < VZelModemPerif_Phonebook::kMaxRefusals && (!s.ReadTestDone || s.NextUnread(a, b))) return false;
  }
  return true;
}

TEST(Phonebook, AnswerTimes) {
  VZelModemPerif_Phonebook p(nullptr);
  const struct {
    const char* command;
    std::int32_t extra;
  } cases[] = {{"+CPBR=1,10", 3000}, {"+CPBR=5", 0}, {"+CPBR=3,3;+CSQ", 300}, {"+CPBR=?", 0},
               {"+CPBW=4,\"123\",129,\"A\"", 500}, {"+CPBW=?", 0}, {"+CPBS=\"SM\"", 0}};
  for (const auto& c : cases) {
    std::int32_t extra = 0;
    std::string text = c.command;
    p.InspectCommand(extra, text);
    EXPECT_EQ(extra, c.extra) << c.command;
  }
}

TEST(Phonebook, OffByDefault) {
  SimDeviceRig d;
  d.Start();
  d.Run(10000);
  EXPECT_TRUE(Only(d.Sent(), "+CPB").empty());
}

// Two storages mirrored, the one that refuses selection given up after three
// refusals, and the storage selected at the start selected again at the end.
TEST(Phonebook, StoragesMirroredAndTheFirstSelectedAgain) {
  SimDeviceRig d;
  d.device->SetPhonebookEntry("SM", 1, "+420600111222", "Ann");
  d.device->SetPhonebookEntry("SM", 7, "0600333444", "Bob");
  d.device->SetPhonebookEntry("ME", 2, "555", "Cyril");
  std::vector<int> kinds;
  Book(d).ChangedPhonebookRecord = [&](VZelDECTModem* s, int kind, VZelModemPhonebookRecord*) {
    EXPECT_EQ(s, d.modem);
    kinds.push_back(kind);
  };
  Book(d).Record().SetEnabled(true);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Mirrored(d) && d.device->currentPhonebook() == "SM"; }));
  d.Run(3000);
  auto& r = Book(d).Record();
  ASSERT_EQ(r.Count(), 3);
  VZelModemPhonebookStorage* sm = r.FindStorage("SM");
  VZelModemPhonebookStorage* me = r.FindStorage("ME");
  VZelModemPhonebookStorage* fd = r.FindStorage("FD");
  ASSERT_TRUE(sm && me && fd);
  EXPECT_EQ(r.Current(), sm);
  ASSERT_EQ(sm->Count(), 2);
  EXPECT_EQ(sm->Entry(0)->Index, 1);
  EXPECT_EQ(sm->Entry(0)->Number(), "+420600111222");
  EXPECT_EQ(sm->Entry(0)->Text(), "Ann");
  EXPECT_EQ(sm->Entry(1)->Number(), "0600333444");
  EXPECT_EQ(sm->ReadIndexes, "1-100");
  EXPECT_EQ(sm->MaxNumberLength, 20);
  EXPECT_EQ(sm->MaxTextLength, 14);
  ASSERT_EQ(me->Count(), 1);
  EXPECT_EQ(me->Entry(0)->Text(), "Cyril");
  EXPECT_EQ(fd->Refusals, 3);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 1), 3);
  const auto sent = d.Sent();
  EXPECT_EQ(Only(sent, "+CPBS=\"FD\"").size(), 3u);
  EXPECT_EQ(Only(sent, "+CPBS=\"SM\"").size(), 1u);
  EXPECT_EQ(Only(sent, "+CPBR=1,100").size(), 1u);
  d.Run(20000);
  EXPECT_TRUE(Only(d.Sent(), "+CPB").empty());
}

TEST(Phonebook, WantedStorageIsLeftSelected) {
  SimDeviceRig d;
  Book(d).Record().SetEnabled(true);
  Book(d).Record().WantedStorage = "ME";
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Mirrored(d) && d.device->currentPhonebook() == "ME"; }));
  d.Run(5000);
  EXPECT_EQ(d.device->currentPhonebook(), "ME");
}

TEST(Phonebook, EntryWrittenThenErased) {
  SimDeviceRig d;
  d.device->SetPhonebookEntry("SM", 1, "111", "Old");
  Book(d).Record().SetEnabled(true);
  Book(d).Record().WantedStorage = "SM";
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Mirrored(d); }));
  VZelModemPhonebookStorage* sm = Book(d).Record().FindStorage("SM");
  VZelModemPhonebookRecord* e = sm->GetEntry(4);
  e->SetWantedNumber("+420600111222");
  e->SetWantedText("Dana");
  d.Sent();
  ASSERT_TRUE(d.RunUntil([&] { return d.device->phonebookEntry("SM", 4).has_value() && !e->HasPendingWrite(); }));
  EXPECT_EQ(Only(d.Sent(), "+CPBW="), (std::vector<std::string>{"+CPBW=4,\"420600111222\",145,\"Dana\""}));
  EXPECT_EQ(d.device->phonebookEntry("SM", 4)->number, "420600111222");
  EXPECT_EQ(d.device->phonebookEntry("SM", 4)->text, "Dana");
  EXPECT_EQ(e->Number(), "+420600111222");
  EXPECT_EQ(e->Text(), "Dana");

  sm->FindEntry(1)->SetWantedNumber("");
  ASSERT_TRUE(d.RunUntil([&] { return sm->FindEntry(1) == nullptr; }));
  EXPECT_FALSE(d.device->phonebookEntry("SM", 1).has_value());
  EXPECT_EQ(Only(d.Sent(), "+CPBW="), (std::vector<std::string>{"+CPBW=1"}));
}

// A value that could end the command or add another is never sent, and not tried
// again.
TEST(Phonebook, UnsafeEntriesAreNeverWritten) {
  SimDeviceRig d;
  Book(d).Record().SetEnabled(true);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Mirrored(d); }));
  VZelModemPhonebookStorage* sm = Book(d).Record().Current();
  const struct {
    const char* number;
    const char* text;
  } cases[] = {{"12\"3", "A"},        {"123;+CFUN=0", "A"}, {"123\r", "A"}, {"123", "A\"B"},
               {"123", "A\r\nAT+X"}, {"123", "A\x1A"},     {"123", "\x1B"}, {"12x", "A"}};
  int index = 10;
  for (const auto& c : cases) {
    VZelModemPhonebookRecord* e = sm->GetEntry(index++);
    e->SetWantedNumber(c.number);
    e->SetWantedText(c.text);
  }
  d.Run(10000);
  EXPECT_TRUE(Only(d.Sent(), "+CPBW=1").empty());
  for (int i = 10; i < index; ++i) EXPECT_FALSE(sm->FindEntry(i)->HasPendingWrite());
}

// A read that finds nothing counts as read; a refused test waits, then gives up.
TEST(Phonebook, RefusalsAreCountedNotRepeated) {
  SimDeviceRig d;
  d.device->Script("+CPBR=?", Scripted::Cme(3));
  Book(d).Record().SetEnabled(true);
  d.Start();
  d.Run(60000);
  const auto sent = d.Sent();
  EXPECT_EQ(Only(sent, "+CPBR=?").size(), 3u + 3u);  // SM and ME, three times each
  EXPECT_EQ(Book(d).Record().FindStorage("SM")->Refusals, 3);
  d.Run(30000);
  EXPECT_TRUE(Only(d.Sent(), "+CPBR").empty());
}

TEST(Phonebook, PhoneWithoutPhonebookIsLeftAlone) {
  SimDeviceRig d;
  d.device->Script("+CPBS=?", Scripted::Error());
  Book(d).Record().SetEnabled(true);
  d.Start();
  d.Run(60000);
  EXPECT_EQ(Only(d.Sent(), "+CPBS").size(), 3u);
  d.Run(30000);
  EXPECT_TRUE(Only(d.Sent(), "+CPB").empty());
}

TEST(Phonebook, EmptyRangeCountsAsRead) {
  SimDeviceRig d;
  d.Device([](sim::Settings& s) { s.cmeeDefault = 1; });
  Book(d).Record().SetEnabled(true);
  Book(d).Record().WantedStorage = "ME";
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Mirrored(d); }));
  const auto sent = d.Sent();
  EXPECT_EQ(Only(sent, "+CPBR=1,50").size(), 1u);  // ME holds nothing: +CME ERROR: 22
  EXPECT_EQ(Book(d).Record().FindStorage("ME")->ReadIndexes, "1-50");
  EXPECT_EQ(Book(d).Record().FindStorage("ME")->Refusals, 0);
}

// Without extended error codes an empty range answers a plain ERROR: asked a few
// times, held off between, then taken as read.
TEST(Phonebook, PlainErrorToAReadIsGivenUpAfterAFewTries) {
  SimDeviceRig d;
  Book(d).Record().SetEnabled(true);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Mirrored(d); }));
  const auto at = [&] {
    std::vector<sim::Ms> r;
    for (const auto& e : d.device->transcript())
      if (!e.fromModem && e.bytes.find("+CPBR=1,100") != std::string::npos) r.push_back(e.at);
    return r;
  }();
  ASSERT_EQ(at.size(), 3u);
  EXPECT_GE(at[1] - at[0], 5000);
  EXPECT_GE(at[2] - at[1], 5000);
  EXPECT_EQ(Book(d).Record().FindStorage("SM")->ReadIndexes, "1-100");
}

// Started just before the tick wraps: the first test goes out at once and the rest
// follows across the wrap.
TEST(Phonebook, MirrorsAcrossTheTickWrap) {
  SimDeviceRig d(0, 0xFFFFFFFFu - 1500);
  d.device->SetPhonebookEntry("SM", 3, "123", "X");
  Book(d).Record().SetEnabled(true);
  d.Start();
  ASSERT_TRUE(d.RunUntil([&] { return Mirrored(d); }));
  ASSERT_NE(Book(d).Record().FindStorage("SM")->FindEntry(3), nullptr);
}

// The operator switches the phone's storage from the terminal: in any case, or to a
// storage the peripheral never listed. An entry written afterwards still lands in the
// storage it belongs to.
TEST(Phonebook, StorageSwitchedFromTheTerminalIsFollowed) {
  const struct {
    const char* name;
    const char* command;
    const char* selected;  // the storage the phone selects
    bool listWithoutFD;    // the phone lists SM and ME only
  } cases[] = {{"lower case", "AT+CPBS=\"me\"\r", "ME", false},
               {"not listed", "AT+CPBS=\"FD\",\"4321\"\r", "FD", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimDeviceRig d;
    if (c.listWithoutFD) d.device->Script("+CPBS=?", Scripted::Answer({"+CPBS: (\"SM\",\"ME\")"}));
    Book(d).Record().SetEnabled(true);
    Book(d).Record().WantedStorage = "SM";
    d.Start();
    ASSERT_TRUE(d.RunUntil([&] { return Mirrored(d) && d.device->currentPhonebook() == "SM"; }));
    d.modem->SendRawLine(d.rig.Now(), c.command);
    ASSERT_TRUE(d.RunUntil([&] { return d.device->currentPhonebook() == c.selected; }));
    VZelModemPhonebookRecord* e = Book(d).Record().FindStorage("SM")->GetEntry(5);
    e->SetWantedNumber("0600555666");
    e->SetWantedText("Eva");
    ASSERT_TRUE(d.RunUntil([&] { return !e->HasPendingWrite() && Book(d).State() == 0; }));
    EXPECT_TRUE(d.device->phonebookEntry("SM", 5).has_value());
    EXPECT_FALSE(d.device->phonebookEntry(c.selected, 5).has_value());
  }
}

// The engine alone with the phonebook and, after it, a peripheral that claims "+XYZ":
// the lines the test feeds answer exactly the line it sends.
struct BookRig {
  BookRig() {
    auto m = std::make_unique<BareModem>();
    auto b = std::make_unique<VZelModemPerif_Phonebook>(m.get());
    book = b.get();
    m->AddPerif(std::move(b));
    auto r = std::make_unique<RecPerif>(m.get(), std::vector<std::string>{"+XYZ"});
    rec = r.get();
    m->AddPerif(std::move(r));
    m->Options().MaxCommandLength = 50;
    m->Timeouts().AfterResponse = 200;
    HangActive(*m, *rig.top);
    rig.modem = std::move(m);
    rig.EnterCommandMode();
  }
  ModemRig rig;
  VZelModemPerif_Phonebook* book = nullptr;
  RecPerif* rec = nullptr;
};

// The phonebook's answer is in: the next command of the same line is claimed before
// its answer arrives, so its answer reaches it as its own.
TEST(Phonebook, NextCommandOfTheLineClaimedAfterTheAnswer) {
  BookRig b;
  b.rig.modem->SendRawLine(b.rig.Now(), "AT+CPBS?;+XYZ\r");
  b.rig.Recv("\r\n+CPBS: \"SM\",1,100\r\n\r\n+XYZ: 1\r\n\r\nOK\r\n");
  const auto& seen = b.rec->seen;
  const auto xyz = std::find_if(seen.begin(), seen.end(), [](const auto& l) { return l.line == "+XYZ: 1\r\n"; });
  ASSERT_NE(xyz, seen.end());
  EXPECT_EQ(xyz->inFlight, "+XYZ");
  ASSERT_NE(b.book->Record().Current(), nullptr);
  EXPECT_EQ(b.book->Record().Current()->Name, "SM");
}

// A test that stops a joined line with an error text: busy waits and is asked again;
// "not allowed" to the write test means the phone takes no writes.
TEST(Phonebook, ErrorTextThatStopsTheLine) {
  const struct {
    const char* command;
    const char* answer;
    bool handled;
    bool writeRefused;
  } cases[] = {{"AT+CPBR=?;+XYZ\r", "\r\n+CME ERROR: SIM BUSY\r\n", true, false},
               {"AT+CPBW=?;+XYZ\r", "\r\n+CME ERROR: SIM BUSY\r\n", true, false},
               {"AT+CPBW=?;+XYZ\r", "\r\n+CME ERROR: operation not allowed\r\n", true, true},
               {"AT+CPBR=?;+XYZ\r", "\r\n+CME ERROR: operation not allowed\r\n", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + c.answer);
    BookRig b;
    VZelDECTModem& m = *b.rig.modem;
    VZelModemPerif_Phonebook* book = b.book;
    VZelModemPhonebookStorage* sm = book->Record().GetStorage("SM");
    book->Record().SetCurrent(sm);
    sm->ReadTestDone = true;
    m.Options().EffectiveLimit = 50;
    m.SendRawLine(b.rig.Now(), c.command);
    b.rig.Recv(c.answer);
    EXPECT_EQ(book->State(), 0);
    // A line stop nobody understood makes the modem send one command a line.
    EXPECT_EQ(m.Options().EffectiveLimit != 0, c.handled);
    EXPECT_EQ(sm->WriteRefused, c.writeRefused);
  }
}

}  // namespace

namespace {

// Listings and tests answered in the forms phones give: the value without its prefix
// or with the prefix in small letters is read; OK alone says nothing and counts like
// a refusal, so it is asked a few times at most, never at every poll.
struct BookAnswerCase {
  const char* name;
  const char* command;
  Scripted answer;
  bool mirrored;
  std::size_t maxAsked;  // in 60 s
};
void PrintTo(const BookAnswerCase& c, std::ostream* os) { *os << c.name; }

class PhonebookAnswers : public ::testing::TestWithParam<BookAnswerCase> {};

TEST_P(PhonebookAnswers, ReadOrAskedAFewTimes) {
  const BookAnswerCase& c = GetParam();
  SimDeviceRig d;
  d.device->Script(c.command, c.answer);
  Book(d).Record().SetEnabled(true);
  d.Start();
  d.Run(60000);
  const auto sent = d.Sent();
  EXPECT_LE(std::count(sent.begin(), sent.end(), std::string(c.command)), static_cast<long>(c.maxAsked));
  EXPECT_EQ(Mirrored(d), c.mirrored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhonebookAnswers,
    ::testing::Values(
        BookAnswerCase{"StoragesBare", "+CPBS=?", Scripted::Answer({"(\"SM\",\"ME\")"}), true, 1},
        BookAnswerCase{"StoragesLowerCase", "+CPBS=?", Scripted::Answer({"+cpbs: (\"SM\",\"ME\")"}), true, 1},
        BookAnswerCase{"StoragesOkAlone", "+CPBS=?", Scripted::Answer({}), false, 3},
        BookAnswerCase{"CurrentOkAlone", "+CPBS?", Scripted::Answer({}), false, 3},
        BookAnswerCase{"ReadTestLowerCase", "+CPBR=?", Scripted::Answer({"+cpbr: (1-10),20,14"}), true, 2},
        BookAnswerCase{"ReadTestOkAlone", "+CPBR=?", Scripted::Answer({}), true, 6}),
    [](const ::testing::TestParamInfo<BookAnswerCase>& i) { return std::string(i.param.name); });

}  // namespace
