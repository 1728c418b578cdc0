#include "serial/terminal_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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

}  // namespace
