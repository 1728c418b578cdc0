/*
 * Tests for VZelAppInfo: settings stored under the registry path, application name and section;
 * message boxes that hold back the OnApplRunning event while open; a form list that drops
 * components as they are freed; and version values read from a marked block inside an executable
 * file. Each test runs against a registry file in a fresh temporary directory, with a message box
 * handler installed by the test and cleared afterwards.
 */
#include "base/app_info.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/message_box.h"
#include "platform/os/registry.h"
#include "platform/os/temp_dir.h"
#include "platform/os/virtual_event_loop.h"

namespace {

class AppInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names a file inside this test's temporary directory as ZEL_REGISTRY_FILE, before any setting
    // is read or written.
    setenv("ZEL_REGISTRY_FILE", (dir_ / "registry").c_str(), 1);
    info_.AppName = "SMSQuorix";
  }
  void TearDown() override {
    unsetenv("ZEL_REGISTRY_FILE");
    // Clears the handler so that a lambda capturing locals of a finished test is never called
    // later.
    SetMessageBoxHandler(nullptr);
  }

  TempDir dir_;
  VZelAppInfo info_;
};

TEST_F(AppInfoTest, RegistryPathAlwaysEndsWithOneBackslash) {
  EXPECT_EQ(info_.RegistryPath(), "Software\\ZEL s.r.o.\\");
  info_.SetRegistryPath("Software\\Other");
  EXPECT_EQ(info_.RegistryPath(), "Software\\Other\\");
  info_.SetRegistryPath("Software\\Other\\");
  EXPECT_EQ(info_.RegistryPath(), "Software\\Other\\");
}

TEST_F(AppInfoTest, SettingsLiveUnderPathAppNameAndSection) {
  info_.WriteInteger("Config", "modem_port_speed", 7);
  info_.WriteString("Config", "modem_port", "/dev/ttyUSB0");

  os::RegistryStore reg;
  // The full key is a leading backslash, the registry path with its trailing backslash, the
  // application name and the section.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\ZEL s.r.o.\\SMSQuorix\\Config"));
  EXPECT_EQ(reg.GetDataType("modem_port_speed"), os::RegDataType::Integer);
  EXPECT_EQ(reg.ReadInteger("modem_port_speed"), 7);
  EXPECT_EQ(reg.ReadString("modem_port"), "/dev/ttyUSB0");

  // An integer read as a string gives its decimal text; missing values give the default.
  EXPECT_EQ(info_.ReadString("Config", "modem_port_speed", "x"), "7");
  EXPECT_EQ(info_.ReadString("Config", "missing", "dflt"), "dflt");
  EXPECT_EQ(info_.ReadString("NoSuchSection", "modem_port", "dflt"), "dflt");
  EXPECT_EQ(info_.ReadInteger("Config", "missing", -5), -5);
  EXPECT_EQ(info_.ReadInteger("NoSuchSection", "x", 9), 9);
  // An empty stored string is a value, not an absence.
  info_.WriteString("Config", "modem_sca", "");
  EXPECT_EQ(info_.ReadString("Config", "modem_sca", "dflt"), "");

  // A second instance sees the first one's writes at once.
  VZelAppInfo other;
  other.AppName = "SMSQuorix";
  EXPECT_EQ(other.ReadInteger("Config", "modem_port_speed", 0), 7);
}

TEST_F(AppInfoTest, MessageBoxHoldsOffApplRunningWhileOpen) {
  os::VirtualEventLoop loop;
  int fired = 0;
  info_.OnApplRunning = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &info_);
    ++fired;
  };
  std::uint32_t seenFlags = 0;
  std::string seenCaption;
  SetMessageBoxHandler([&](const std::string& Caption, const std::string&, std::uint32_t Flags) {
    seenCaption = Caption;
    seenFlags = Flags;
    // Advancing the virtual loop from inside the handler stands in for the box's nested loop. The
    // timer started by Loaded comes due then, but OnApplRunning must not fire while the box is
    // open.
    loop.Advance(50);  // the box's nested loop runs the timer meanwhile
    EXPECT_EQ(fired, 0);
    return IDNO;
  });
  info_.Loaded();
  EXPECT_EQ(info_.AppMessageBox("Reset the modem?", MB_YESNO), IDNO);
  EXPECT_EQ(seenCaption, "SMSQuorix");
  // The box gets the application name as its caption, with MB_SETFOREGROUND added to the caller's
  // flags.
  EXPECT_EQ(seenFlags, MB_YESNO | MB_SETFOREGROUND);
  EXPECT_FALSE(info_.InhibitApplRunning);  // restored
  loop.Advance(5);
  // Once the box has closed, the event fires on the next turn of the loop, exactly once, and its
  // timer is gone.
  EXPECT_EQ(fired, 1);
  loop.Advance(50);
  EXPECT_EQ(fired, 1);  // once only
  EXPECT_EQ(loop.TimerCount(), 0u);
}

// The forms the component knows of leave its list when they are freed; a form that
// outlives the component is not touched by it afterwards.
TEST_F(AppInfoTest, FormsLeaveTheListWhenFreed) {
  auto* a = new TComponent;
  auto* b = new TComponent;
  info_.AddForm(a);
  info_.AddForm(b);
  // Adding a form already in the list is ignored, so the count stays at 2.
  info_.AddForm(a);
  ASSERT_EQ(info_.FormCount(), 2);
  delete a;
  // Freeing a form removes it from the list without any call from the test.
  ASSERT_EQ(info_.FormCount(), 1);
  EXPECT_EQ(info_.Forms(0), b);
  info_.RemoveForm(b);
  EXPECT_EQ(info_.FormCount(), 0);
  {
    VZelAppInfo gone;
    // The component is destroyed while b still lives. Deleting b afterwards must not notify it.
    gone.AddForm(b);
  }
  delete b;  // the sanitizer build sees any notice sent to the freed component
}

class VersionBlockTest : public AppInfoTest {
 protected:
  std::string WriteExe(const std::string& entries) {
    std::string path = dir_ / "prog";
    std::ofstream f(path, std::ios::binary);
    // Writes ten leading bytes, the marker, the NUL-terminated entries and a four-byte tail, so
    // the block is found by its marker and not by its position.
    f << std::string("\x7F" "ELF junk\0\0", 10) << VersionBlockMarker() << entries << std::string("tail", 4);
    return path;
  }
};

TEST_F(VersionBlockTest, ValuesComeFromTheTranslationTheBlockNames) {
  using namespace std::string_literals;
  // The translation named under VarFileInfo picks the StringFileInfo entries; it matches without
  // case and is reported in upper case. An entry under another translation is ignored, and the
  // empty entry ends the block, so Comments is never read.
  info_.VersionInfo().SetExecutableFile(WriteExe(
      "VarFileInfo\\Translation=040504e2\0"s
      "StringFileInfo\\040504E2\\ProductVersion=2.1.0.7\0"s
      "StringFileInfo\\040504E2\\CompanyName=ZEL s.r.o.\0"s
      "StringFileInfo\\04090000\\FileVersion=wrong translation\0"s
      "\0"s
      "StringFileInfo\\040504E2\\Comments=after the end\0"s));
  EXPECT_EQ(info_.VersionInfo().Translation(), "040504E2");
  EXPECT_EQ(info_.GetProductVersion(), "2.1.0.7");
  EXPECT_EQ(info_.VersionInfo().CompanyName(), "ZEL s.r.o.");
  EXPECT_EQ(info_.VersionInfo().FileVersion(), "");
  EXPECT_EQ(info_.VersionInfo().Comments(), "");
}

TEST_F(VersionBlockTest, AMarkerAcrossTheReadingBoundaryIsFound) {
  using namespace std::string_literals;
  const std::string path = dir_ / "big";
  {
    std::ofstream f(path, std::ios::binary);
    // The filler is (1 << 20) - 5 = 1,048,571 bytes, so the marker starts 5 bytes before the 1 MiB
    // mark and crosses it.
    f << std::string((1 << 20) - 5, 'j') << VersionBlockMarker()
      << "VarFileInfo\\Translation=040504E2\0StringFileInfo\\040504E2\\ProductVersion=9.9\0\0"s;
  }
  info_.VersionInfo().SetExecutableFile(path);
  EXPECT_EQ(info_.GetProductVersion(), "9.9");
}

TEST_F(VersionBlockTest, FilesWithoutAUsableBlockGiveEmptyValues) {
  using namespace std::string_literals;
  // Each entry list lacks a usable block: no translation, a translation of only four digits, or
  // data cut off inside an entry. Each must give an empty product version.
  for (const std::string& entries :
       {"StringFileInfo\\040504E2\\ProductVersion=1\0\0"s,                                 // no translation
        "VarFileInfo\\Translation=0405\0StringFileInfo\\0405\\ProductVersion=1\0\0"s,  // short translation
        "VarFileInfo\\Translation=040504E2\0StringFileInfo\\040504E2\\ProductVer"s}) {  // cut off
    info_.VersionInfo().SetExecutableFile(WriteExe(entries));
    EXPECT_EQ(info_.GetProductVersion(), "") << entries;
  }
  info_.VersionInfo().SetExecutableFile(dir_ / "missing");
  EXPECT_EQ(info_.GetProductVersion(), "");
  // The test program itself carries no block; looking through it finds nothing.
  VZelAppInfo own;
  // Without SetExecutableFile, the running program's own file is searched.
  EXPECT_EQ(own.VersionInfo().ExecutableFile(), "/proc/self/exe");
  EXPECT_EQ(own.GetProductVersion(), "");
}

}  // namespace
