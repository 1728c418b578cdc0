/*
 * Tests os::RegistryStore, a key/value store kept in one file and addressed by backslash-separated
 * key paths. Before each test the fixture points ZEL_REGISTRY_FILE at a file in a not-yet-existing
 * "sub" folder of a TempDir, and unsets it afterwards, so every store in a test shares that file.
 * The tests cover round trips of each value type, conversions, case-insensitive keys and names,
 * key navigation, stores seeing each other's writes, key names that must not reach the file
 * system, damaged lines, write failures, the default location and the read-only LocalMachine root.
 */
#include "platform/os/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "temp_dir.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_ / "sub/registry";
    setenv("ZEL_REGISTRY_FILE", file_.c_str(), 1);
  }
  void TearDown() override { unsetenv("ZEL_REGISTRY_FILE"); }

  TempDir dir_;
  std::string file_;
};

const std::string kConfig = "Software\\ZEL s.r.o.\\SMSQuorix\\Config";

TEST_F(RegistryTest, RoundTripOfEveryTypeAndFileMode) {
  // The explicit length keeps the embedded NUL; the string serves both as a value and as a value
  // name.
  const std::string awkward("a%b c=d\r\n\"x\"\0\xE8\xFF\\e", 15);
  {
    os::RegistryStore reg;
    ASSERT_TRUE(reg.OpenKey(kConfig, true));
    EXPECT_EQ(reg.CurrentPath(), kConfig);
    reg.WriteString("Port", "/dev/ttyUSB0");
    reg.WriteString("Awkward", awkward);
    reg.WriteString(awkward, "name too");
    reg.WriteString("", "default value");
    reg.WriteString("Empty", "");
    reg.WriteInteger("Baud", 115200);
    reg.WriteInteger("Negative", INT32_MIN);
    reg.WriteBinary("Blob", std::string("\0\1\2\xFF", 4));
  }
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  // The store file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  os::RegistryStore reg;  // a fresh store reads it all from the file
  ASSERT_TRUE(reg.OpenKey(kConfig, false));
  EXPECT_EQ(reg.ReadString("Port"), "/dev/ttyUSB0");
  EXPECT_EQ(reg.ReadString("Awkward"), awkward);
  EXPECT_EQ(reg.ReadString(awkward), "name too");
  EXPECT_EQ(reg.ReadString(""), "default value");
  EXPECT_TRUE(reg.ValueExists("Empty"));
  // An existing empty value reads as "", not as the default.
  EXPECT_EQ(reg.ReadString("Empty", "def"), "");
  EXPECT_EQ(reg.ReadInteger("Baud"), 115200);
  EXPECT_EQ(reg.ReadInteger("Negative"), INT32_MIN);
  EXPECT_EQ(reg.GetDataType("Baud"), os::RegDataType::Integer);
  EXPECT_EQ(reg.GetDataType("Blob"), os::RegDataType::Binary);
  EXPECT_EQ(reg.ReadBinary("Blob"), std::string("\0\1\2\xFF", 4));
  EXPECT_EQ(reg.GetValueNames(),
            (std::vector<std::string>{"Port", "Awkward", awkward, "", "Empty", "Baud", "Negative", "Blob"}));
}

TEST_F(RegistryTest, ConversionsBetweenTypes) {
  os::RegistryStore reg;
  ASSERT_TRUE(reg.OpenKey(kConfig, true));
  reg.WriteInteger("Count", -42);
  reg.WriteString("Number", "1234");
  reg.WriteString("Text", "12ab");
  reg.WriteString("Big", "2147483648");
  EXPECT_EQ(reg.ReadString("Count"), "-42");  // an integer read as a string gives its decimal text
  EXPECT_EQ(reg.ReadInteger("Number", 7), 1234);
  // "12ab" is not wholly a number and "2147483648" is one above the int32 maximum, so both give
  // the default 7.
  EXPECT_EQ(reg.ReadInteger("Text", 7), 7);
  EXPECT_EQ(reg.ReadInteger("Big", 7), 7);
  EXPECT_EQ(reg.ReadInteger("Missing", 7), 7);
  EXPECT_EQ(reg.ReadString("Missing", "dflt"), "dflt");
  EXPECT_EQ(reg.GetDataType("Missing"), os::RegDataType::None);
}

TEST_F(RegistryTest, KeysAndNamesCompareCaseInsensitively) {
  os::RegistryStore reg;
  ASSERT_TRUE(reg.OpenKey(kConfig, true));
  reg.WriteString("Port", "a");
  reg.WriteString("PORT", "b");  // the same value
  // The first spelling of the name stays and only the value changes, as the read of "port" shows.
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Port"});
  EXPECT_EQ(reg.ReadString("port"), "b");
  // A leading backslash starts from the root, and key paths ignore case as well.
  EXPECT_TRUE(reg.KeyExists("\\software\\zel S.R.O.\\smsquorix\\CONFIG"));
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\ZEL S.R.O.\\SMSQUORIX", false));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Config"});
}

TEST_F(RegistryTest, OpeningKeys) {
  os::RegistryStore reg;
  // A missing key is not created without the create flag.
  EXPECT_FALSE(reg.OpenKey("Software\\Nothing", false));
  EXPECT_FALSE(reg.KeyExists("Software"));
  EXPECT_FALSE(std::filesystem::exists(file_));  // a failed open writes nothing
  ASSERT_TRUE(reg.OpenKey("Software\\\\A\\", true));  // empty parts are skipped
  EXPECT_EQ(reg.CurrentPath(), "Software\\A");
  ASSERT_TRUE(reg.OpenKey("B", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\A\\B");
  EXPECT_FALSE(reg.OpenKey("C", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\A\\B");  // a failed open keeps the key
  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  EXPECT_TRUE(reg.KeyExists("A\\B"));
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentPath(), "");
  // Deleting a key removes its subkeys; deleting it again reports failure.
  EXPECT_TRUE(reg.DeleteKey("Software\\A"));
  EXPECT_FALSE(reg.KeyExists("Software\\A\\B"));
  EXPECT_FALSE(reg.DeleteKey("Software\\A"));
}

TEST_F(RegistryTest, StoresSeeEachOthersWrites) {
  os::RegistryStore a, b;
  ASSERT_TRUE(a.OpenKey(kConfig, true));
  ASSERT_TRUE(b.OpenKey(kConfig, false));
  a.WriteString("One", "1");
  // A write through one store is visible at once to another store on the same file.
  EXPECT_EQ(b.ReadString("One"), "1");
  b.WriteString("Two", "2");
  a.WriteString("Three", "3");  // must not lose b's write
  EXPECT_EQ(b.GetValueNames(), (std::vector<std::string>{"One", "Two", "Three"}));
  // Deletion matches names regardless of case.
  EXPECT_TRUE(b.DeleteValue("one"));
  EXPECT_FALSE(a.ValueExists("One"));
  EXPECT_FALSE(a.DeleteValue("One"));
}

TEST_F(RegistryTest, KeyNamesNeverBecomePaths) {
  {
    os::RegistryStore reg;
    ASSERT_TRUE(reg.OpenKey("..\\..\\..\\etc/passwd\\x", true));
    reg.WriteString("../../v", "data");
  }
  std::vector<std::string> names;
  // Every entry under the TempDir is listed and then sorted, so the comparison does not depend on
  // directory order.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path()))
    names.push_back(e.path().lexically_relative(dir_.Path()).string());
  std::sort(names.begin(), names.end());
  // Only the store file and its lock file exist, so the dots and slashes in the key and value
  // names stayed inside the file.
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "sub/registry", "sub/registry.lock"}));
  os::RegistryStore reg;
  ASSERT_TRUE(reg.OpenKey("..\\..\\..\\etc/passwd\\x", false));
  EXPECT_EQ(reg.ReadString("../../v"), "data");
}

TEST_F(RegistryTest, DamagedLinesAreSkipped) {
  std::filesystem::create_directories(dir_ / "sub");
  std::ofstream(file_) << "ZELREG 1\nK Software\\X\nS good yes\nS bad%zz no\nI num notanumber\nQ what\n"
                          "garbage\nI n 5\n";
  os::RegistryStore reg;
  ASSERT_TRUE(reg.OpenKey("Software\\X", false));
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"good", "n"}));
  EXPECT_EQ(reg.ReadInteger("n"), 5);
}

TEST_F(RegistryTest, UnwritableStoreThrows) {
  // This path cannot be created, so opening with create throws RegistryError rather than returning
  // false.
  setenv("ZEL_REGISTRY_FILE", "/proc/zel-no-such/registry", 1);
  os::RegistryStore reg;
  EXPECT_THROW(reg.OpenKey("Software\\X", true), os::RegistryError);
}

TEST(RegistryLocation, FollowsXdgConfigHome) {
  unsetenv("ZEL_REGISTRY_FILE");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/some/where", 1);
  // Without the override, the store lies at zel/registry under XDG_CONFIG_HOME.
  EXPECT_EQ(os::RegistryStore::StoreFilePath(), "/some/where/zel/registry");
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST(RegistryLocalMachine, SerialPortKeyIsReadOnly) {
  os::RegistryStore reg(os::RegRoot::LocalMachine);
  ASSERT_TRUE(reg.OpenKeyReadOnly("HARDWARE\\DEVICEMAP\\SerialComm"));
  for (const std::string& name : reg.GetValueNames()) {
    // Every name starts with "\Device\", eight characters long, and its value is "/dev/" plus the
    // rest of the name. Where no such names exist, the loop checks nothing.
    EXPECT_EQ(name.rfind("\\Device\\", 0), 0u) << name;
    EXPECT_EQ(reg.ReadString(name), "/dev/" + name.substr(8));
  }
  // This root cannot be written: creating a key fails and writing a value throws.
  EXPECT_FALSE(reg.OpenKey("Software", true));
  EXPECT_THROW(reg.WriteString("x", "y"), os::RegistryError);
}

}  // namespace
