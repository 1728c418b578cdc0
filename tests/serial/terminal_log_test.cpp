#include "serial/terminal_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/temp_dir.h"

namespace {

std::string Contents(const std::string& path) {
  std::string s;
  os::ReadWholeFile(path, s);
  return s;
}

TEST(TerminalLog, OpensPrivateAtTheEndInTheExecutablesFolderForABareName) {
  TempDir dir;
  os::SetExecutableFolderForTests(dir.Path() + "/");
  {
    VZelTerminalLog log;
    ASSERT_TRUE(log.Open("term.log"));
    EXPECT_EQ(log.Path(), dir / "term.log");
    log.Append("+ OK");
  }
  struct stat st {};
  ASSERT_EQ(stat((dir / "term.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    VZelTerminalLog log;
    ASSERT_TRUE(log.Open("term.log"));
    log.Append("x");
  }
  EXPECT_EQ(Contents(dir / "term.log"), "\r\n\r\n+ OK\r\n\r\nx");
  os::SetExecutableFolderForTests("");

  VZelTerminalLog bad;
  EXPECT_FALSE(bad.Open(dir / "missing/term.log"));
  bad.Append("x");  // nothing happens
  EXPECT_FALSE(bad.IsOpen());
}

TEST(TerminalLog, FileAboveTheLimitKeepsItsLastNineTenths) {
  TempDir dir;
  const std::string path = dir / "t.log";
  VZelTerminalLog log;
  ASSERT_TRUE(log.Open(path));  // 4 bytes
  std::string body;
  for (int i = 0; body.size() < 1000000 - 4; ++i) body += std::to_string(i) + ",";
  body.resize(1000000 - 4);
  log.Append(body);
  EXPECT_EQ(Contents(path).size(), 1000000u);  // at the limit: kept whole
  log.Append("Z");
  const std::string all = "\r\n\r\n" + body + "Z";
  EXPECT_EQ(Contents(path), all.substr(all.size() - 900000));
  log.Append("Q");  // appends after the cut
  EXPECT_EQ(Contents(path).size(), 900001u);

  log.SetMaxLen(0);  // ignored
  EXPECT_EQ(log.GetMaxLen(), 1000000);
  log.SetMaxLen(100);
  log.Append("R");
  EXPECT_EQ(Contents(path).size(), 90u);
}

// The file is UTF-8: a cut that falls inside a character takes the whole character,
// so the file never starts with the rest of one.
TEST(TerminalLog, TheCutNeverLeavesHalfACharacterAtTheStart) {
  struct Case {
    const char* Name;
    std::vector<std::string> Appends;
    std::string Expected;
  };
  // With a limit of 20, 18 bytes are kept; the file starts with CR LF CR LF (4 bytes).
  const Case cases[] = {
      {"after the first byte of a two-byte letter",
       {"\u010d\u010d\u010d\u010d\u010dx", "xyz\u010d\u010d\u010d\u010d\u010dx"},
       "\u010dxxyz\u010d\u010d\u010d\u010d\u010dx"},
      {"one byte into a three-byte character", {"abcdef\u20acABCDEFGHIJKLMNOP"}, "ABCDEFGHIJKLMNOP"},
      {"two bytes into a three-byte character", {"abcdef\u20acABCDEFGHIJKLMNOPQ"}, "ABCDEFGHIJKLMNOPQ"},
      {"three bytes into a four-byte character", {"abcdef\U0001F600ABCDEFGHIJKLMNOPQ"}, "ABCDEFGHIJKLMNOPQ"},
      {"on a character's first byte", {"abcdef\u20acABCDEFGHIJKLMNO"}, "\u20acABCDEFGHIJKLMNO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string path = dir / "t.log";
    VZelTerminalLog log;
    ASSERT_TRUE(log.Open(path));
    log.SetMaxLen(20);
    for (const std::string& a : c.Appends) log.Append(a);
    EXPECT_EQ(Contents(path), c.Expected);
    log.Append("Q");  // goes on at the end
    EXPECT_EQ(Contents(path), c.Expected + "Q");
  }
}

}  // namespace
