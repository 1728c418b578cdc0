#include "app/config_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/app_info.h"
#include "language/language.h"
#include "platform/os/file.h"
#include "platform/os/temp_dir.h"

namespace {

class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_REGISTRY_FILE", (dir / "registry").c_str(), 1);
    info.AppName = "SMSQuorix";
    folder = dir.Path() + "/";
    file = folder + "configuration.xml";
  }
  void TearDown() override { unsetenv("ZEL_REGISTRY_FILE"); }
  void WriteFile(const std::string& bytes) {
    std::ofstream f(file, std::ios::binary);
    f << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  TempDir dir;
  VZelAppInfo info;
  std::string folder, file;
};

TEST_F(ConfigStoreTest, DefaultsWithNothingStoredAndEveryKeyWrittenBack) {
  TGatewaySettings s;
  {
    TConfigStore store(info, file);
    ReadSettings(store, folder, s);
    EXPECT_EQ(s.RecvFile, folder + "received.xml");
    EXPECT_EQ(s.SendFile, folder + "send.xml");
    EXPECT_EQ(s.LogFile, folder + "log.txt");
    EXPECT_TRUE(s.SendLeave);
    EXPECT_TRUE(s.LogOn);
    EXPECT_EQ(s.Port, "COM1");
    EXPECT_EQ(s.PortSpeed, 9600);
    EXPECT_EQ(s.Pin, "7052");
    EXPECT_TRUE(s.PinIsDefault);
    EXPECT_EQ(s.Sca, "");
    EXPECT_FALSE(s.NoConfirm);
    EXPECT_FALSE(s.ThreeAttempts);
    EXPECT_EQ(s.ToutAfterMsg, 5000);
    EXPECT_EQ(s.Language, "0x0405");
    EXPECT_TRUE(WriteSettings(store, s));
    ASSERT_TRUE(store.Save());
  }
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto doc = VZelXmlNode::LoadFromFile(file);
  for (const char* key : {"recv_file", "send_file", "send_leave", "modem_port", "modem_port_speed", "modem_pin",
                          "modem_sca", "dontRequireConfirm", "errorIfCannot", "log_on", "log_file", "ToutAfterMsg"})
    EXPECT_NE(doc->FindPath(std::string("Config\\") + key, false), nullptr) << key;
  EXPECT_EQ(doc->FindPath("Counters\\sent", false)->GetText(), "0");
  EXPECT_EQ(doc->FindPath("Options\\Language", false)->GetText(), "0x0405");
  EXPECT_EQ(doc->FindPath("Config\\recv_file", false)->GetText(), folder + "received.xml");
  // The mirror got every value too.
  EXPECT_EQ(info.ReadInteger("Config", "modem_port_speed", 0), 9600);
  EXPECT_EQ(info.ReadString("Options", "Language", ""), "0x0405");
}

TEST_F(ConfigStoreTest, FileValuesTheMisspeltSectionAndTheMirror) {
  WriteFile(
      "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n"
      "  <config><SEND_FILE>/abs/out.xml</SEND_FILE><recv_file>in.xml</recv_file>"
      "<modem_sca></modem_sca><modem_port_speed></modem_port_speed><log_on>x</log_on></config>\r\n"
      "  <Counfig><ToutAfterMsg>$10</ToutAfterMsg></Counfig>\r\n"
      "  <Counters><sent>0x7FFFFFFF</sent></Counters>\r\n"
      "</Configuration>\r\n");
  info.WriteString("Config", "modem_sca", "+420602909909");  // the file's empty element wins
  info.WriteString("Config", "modem_port", "/dev/ttyUSB3");   // missing in the file: from the mirror
  info.WriteInteger("Counters", "received", 12);
  info.WriteString("Config", "modem_pin", "2468");  // a PIN named by the mirror is no default
  TConfigStore store(info, file);
  TGatewaySettings s;
  ReadSettings(store, folder, s);
  EXPECT_EQ(s.SendFile, "/abs/out.xml");
  EXPECT_EQ(s.RecvFile, folder + "in.xml");
  EXPECT_EQ(s.Sca, "");
  EXPECT_EQ(s.PortSpeed, 9600);  // empty element: the default
  EXPECT_TRUE(s.LogOn);          // not a number: the default
  EXPECT_EQ(s.ToutAfterMsg, 16);
  EXPECT_EQ(s.Sent, 0x7FFFFFFF);
  EXPECT_EQ(s.Port, "/dev/ttyUSB3");
  EXPECT_EQ(s.Pin, "2468");
  EXPECT_FALSE(s.PinIsDefault);
  EXPECT_EQ(s.Received, 12);
  WriteSettings(store, s);
  EXPECT_EQ(store.ConfigRoot().FindPath("Config\\ToutAfterMsg", false)->GetText(), "16");
  EXPECT_EQ(store.ConfigRoot().FindPath("Counfig\\ToutAfterMsg", false)->GetText(), "$10");  // left alone
}

TEST_F(ConfigStoreTest, AnUnparsableFileIsKeptAsBadAndReplaced) {
  WriteFile("<Configuration><Config></Configuration>");
  info.WriteString("Config", "modem_pin", "1234");
  TConfigStore store(info, file);
  EXPECT_EQ(store.ConfigReadString("Config", "modem_pin", "7052"), "1234");
  EXPECT_EQ(ReadFile(file + ".bad"), "<Configuration><Config></Configuration>");
  struct stat st {};
  ASSERT_EQ(stat((file + ".bad").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Said for the log and standard error; the PIN is not part of it.
  EXPECT_NE(store.LoadProblem().find(file + ".bad"), std::string::npos) << store.LoadProblem();
  EXPECT_EQ(store.LoadProblem().find("1234"), std::string::npos);
  store.ConfigWriteString("Config", "modem_pin", "1234");
  ASSERT_TRUE(store.Save());
  EXPECT_NO_THROW(VZelXmlNode::LoadFromFile(file));
}

TEST_F(ConfigStoreTest, AValueThatFailsDoesNotStopTheOthers) {
  // The mirror cannot be saved (its folder is a file), yet the file gets every value.
  std::ofstream(dir / "blocker") << "x";
  setenv("ZEL_REGISTRY_FILE", (dir / "blocker/registry").c_str(), 1);
  TConfigStore store(info, file);
  TGatewaySettings s;
  ReadSettings(store, folder, s);
  s.Sent = 5;
  EXPECT_FALSE(WriteSettings(store, s));
  EXPECT_TRUE(store.Save());
  EXPECT_EQ(VZelXmlNode::LoadFromFile(file)->FindPath("Counters\\sent", false)->GetText(), "5");
}

// What the file holds when a run writes back may not be what it read: the file may be
// gone, broken, or impossible to write. The run's changes and counts arrive all the
// same (onto the mirror's values where the file has none), and writing again adds
// no count twice.
TEST_F(ConfigStoreTest, AFileGoneBrokenOrUnwritableAtTheEndTakesTheRunsCountsOnce) {
  enum Trouble { Gone, Broken, Blocked };
  for (const Trouble trouble : {Gone, Broken, Blocked}) {
    SCOPED_TRACE(trouble);
    std::remove((file + ".bad").c_str());
    {
      // Both places hold what an earlier run left.
      TConfigStore earlier(info, file);
      TGatewaySettings s;
      ReadSettings(earlier, folder, s);
      s.Port = "/dev/ttyUSB1";
      s.Sent = 10;
      ASSERT_TRUE(WriteSettings(earlier, s));
      ASSERT_TRUE(earlier.Save());
    }
    TConfigStore store(info, file);
    TGatewaySettings run;
    ReadSettings(store, folder, run);
    TWrittenBack base = NothingWrittenBack(run);
    run.Sent += 2;
    run.Sca = "+420602909909";
    // Meanwhile another run moved the port (in both places) and something befell the file.
    info.WriteString("Config", "modem_port", "/dev/ttyUSB2");
    ASSERT_EQ(std::remove(file.c_str()), 0);
    if (trouble == Broken) WriteFile("<Configuration><Config></Configuration>");
    if (trouble == Blocked) { ASSERT_EQ(mkdir(file.c_str(), 0700), 0); }
    bool saved = false;
    EXPECT_EQ(WriteBackSettings(store, folder, run, base, saved), trouble != Blocked);
    EXPECT_EQ(saved, trouble != Blocked);
    EXPECT_EQ(!store.LoadProblem().empty(), trouble == Broken);
    if (trouble == Broken) { EXPECT_EQ(ReadFile(file + ".bad"), "<Configuration><Config></Configuration>"); }
    EXPECT_EQ(info.ReadInteger("Counters", "sent", -1), 12);
    EXPECT_EQ(info.ReadString("Config", "modem_sca", ""), "+420602909909");
    EXPECT_EQ(info.ReadString("Config", "modem_port", ""), "/dev/ttyUSB2");
    // Written again, with one more message; a file in the way is gone by then.
    if (trouble == Blocked) { ASSERT_EQ(rmdir(file.c_str()), 0); }
    run.Sent += 1;
    EXPECT_TRUE(WriteBackSettings(store, folder, run, base, saved));
    auto doc = VZelXmlNode::LoadFromFile(file);
    EXPECT_EQ(doc->FindPath("Counters\\sent", false)->GetText(), "13");
    EXPECT_EQ(doc->FindPath("Config\\modem_sca", false)->GetText(), "+420602909909");
    EXPECT_EQ(doc->FindPath("Config\\modem_port", false)->GetText(), "/dev/ttyUSB2");
    EXPECT_EQ(info.ReadInteger("Counters", "sent", -1), 13);
  }
}

// Programs writing the file at the same moment each add their counts to what the other
// wrote: the file is read again and written under a lock.
TEST_F(ConfigStoreTest, ProgramsWritingAtOnceLoseNoCounts) {
  constexpr int kPrograms = 3;
  constexpr int kWrites = 8;
  std::vector<pid_t> children;
  for (int p = 0; p < kPrograms; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      VZelAppInfo own;
      own.AppName = "SMSQuorix";
      TConfigStore store(own, file);
      TGatewaySettings run;
      ReadSettings(store, folder, run);
      TWrittenBack base = NothingWrittenBack(run);
      bool ok = true;
      for (int i = 0; i < kWrites; ++i) {
        ++run.Sent;
        run.Received += 2;
        bool saved = false;
        ok &= WriteBackSettings(store, folder, run, base, saved);
        // As programs do, it writes now and then, not back to back: the others get
        // the lock in between.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto doc = VZelXmlNode::LoadFromFile(file);
  EXPECT_EQ(doc->FindPath("Counters\\sent", false)->GetText(), std::to_string(kPrograms * kWrites));
  EXPECT_EQ(doc->FindPath("Counters\\received", false)->GetText(), std::to_string(2 * kPrograms * kWrites));
  EXPECT_EQ(info.ReadInteger("Counters", "sent", -1), kPrograms * kWrites);
}

// The file a first run writes is read by other programs too: it must be well-formed XML
// 1.0 (the declaration's pseudo-attributes in their order) whatever bytes a setting
// holds, control characters included, and every byte must read back as it was.
TEST_F(ConfigStoreTest, TheFileIsWellFormedXmlWhateverBytesASettingHolds) {
  std::string every = "<";
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  every += ">";
  {
    TConfigStore store(info, file);
    TGatewaySettings s;
    ReadSettings(store, folder, s);
    s.Sca = every;
    s.Port = "\x1B[0m\t\x01";
    WriteSettings(store, s);
    ASSERT_TRUE(store.Save());
  }
  // The code points a standard XML parser reads in each value, in hex.
  const std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "r = E.parse(sys.argv[1]).getroot()\n"
      "for k in ('modem_sca', 'modem_port'):\n"
      "    print(' '.join('%x' % ord(c) for c in r.find('Config/' + k).text))\n";
  std::ofstream(dir / "read.py") << script;
  FILE* p = ::popen(("python3 " + (dir / "read.py") + " " + file + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string got;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
  ASSERT_EQ(::pclose(p), 0) << got;
  // What it should read: the control characters other than tab, CR and LF as their
  // pictures, every other byte as the character it is in the code page.
  auto expected = [](const std::string& Value) {
    std::string out;
    for (char16_t u : VZelLanguage::StrToWide(Value, -1)) {
      char h[16];
      std::snprintf(h, sizeof h, "%x", u < 32 && u != '\t' && u != '\r' && u != '\n' ? 0x2400u + u : unsigned{u});
      out += (out.empty() ? "" : " ") + std::string(h);
    }
    return out + "\n";
  };
  EXPECT_EQ(got, expected(every) + expected("\x1B[0m\t\x01"));
  TConfigStore again(info, file);
  TGatewaySettings s;
  ReadSettings(again, folder, s);
  EXPECT_EQ(s.Sca, every);
  EXPECT_EQ(s.Port, "\x1B[0m\t\x01");
  EXPECT_EQ(ReadFile(file).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n", 0), 0u);
}

TEST(StrToIntDef, DecimalAndBothHexForms) {
  struct {
    const char* in;
    std::int32_t out;
  } cases[] = {{"0x0405", 0x405}, {"$FF", 255}, {"0XaB", 171}, {" 42 ", 42}, {"-7", -7}, {"+7", 7},
               {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", -1}, {"$FFFFFFFF", -1},
               {"", -1}, {"0x", -1}, {"12a", -1}, {"$", -1}, {"1 2", -1}, {"99999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.in, -1), c.out) << c.in;
}

TEST(RunIdentifier, SixteenHexDigitsAndDifferentEveryTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = MakeRunIdentifier();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{16}"))) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(ConfigurationLog, ThePinIsMasked) {
  TGatewaySettings s;
  s.Pin = "1234";
  std::string a, b;
  ConfigurationLogLines(s, "1.0", false, a, b);
  EXPECT_EQ(a.find("1234"), std::string::npos);
  EXPECT_NE(a.find("Application started-1 with configuration: modem_port=\"COM1\", modem_port_speed=9600, "
                   "modem_pin=\"****\""),
            std::string::npos);
  EXPECT_EQ(b, "Application started-2: version=\"1.0\", send_leave=\"yes\", dontRequireConfirm=\"no\", eic=\"no\", "
               "counters_sent=0, counters.recv=0, toutAfterMsg=5000");
}

}  // namespace
