/*
 * Tests the log helpers: appending CRLF-terminated lines, opening with or without keeping old
 * contents, and the dated header written at start. Message boxes go to a handler that records each
 * one and can run test code as if inside the box, and debug notices are captured, so failures can
 * be counted. A file that cannot be opened gives one error box per run of failures, even when code
 * run by the box logs again. A failed write on an opened file is told once on standard error and
 * recorded in the log once writing works again.
 */
#include "base/log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "base/message_box.h"
#include "platform/os/event_loop.h"
#include "platform/os/file.h"
#include "platform/os/locale_data.h"
#include "platform/os/paths.h"
#include "platform/os/timezone.h"
#include "sim/write_limit.h"

namespace {

// One recorded call to the message box handler.
struct Box {
  std::string caption, text;
  std::uint32_t flags;
};

// A scratch folder, message boxes answered and recorded, debug notices captured.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zel-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    savedTitle_ = ApplicationTitle();
    SetApplicationTitle("Gateway");
    // Answering IDOK at once keeps tests from waiting on a dialog; onBox_ lets a test run code
    // from inside the box.
    SetMessageBoxHandler([this](const std::string& caption, const std::string& text, std::uint32_t flags) {
      boxes_.push_back({caption, text, flags});
      if (onBox_) onBox_();
      return IDOK;
    });
    os::SetDebugNoticeSink([this](const std::string& t) { notices_.push_back(t); });
  }
  void TearDown() override {
    // Handlers and title are put back so later tests get the defaults.
    SetMessageBoxHandler({});
    os::SetDebugNoticeSink({});
    SetApplicationTitle(savedTitle_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::string s;
    EXPECT_TRUE(os::ReadWholeFile(path, s));
    return s;
  }
  static void Write(const std::string& path, const std::string& s) { ASSERT_TRUE(os::WriteFileAtomic(path, s)); }

  std::string dir_, savedTitle_;
  std::vector<Box> boxes_;
  std::vector<std::string> notices_;
  std::function<void()> onBox_;
};

TEST_F(LogFileTest, AppendLineWritesLineAndCrLf) {
  const std::string log = Path("a.log");
  Write(log, "old\r\n");
  LogAppendLine("first", log);
  // The length 10 keeps the NUL, which the expected file shows written as it is.
  LogAppendLine(std::string("nul\0inside", 10), log);
  // An empty line still gets its CRLF.
  LogAppendLine("", log);
  // 26 bytes: 5 old, 7 for first, 12 for the line with the NUL, 2 for the empty line.
  EXPECT_EQ(Read(log), std::string("old\r\nfirst\r\nnul\0inside\r\n\r\n", 26));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LogFileTest, OpenWithoutAppendEmptiesWithAppendKeeps) {
  const std::string log = Path("b.log");
  Write(log, "old\r\n");
  LogOpen(log, true, false);
  EXPECT_EQ(Read(log), "old\r\n");
  LogOpen(log, false, false);
  EXPECT_EQ(Read(log), "");
  const std::string fresh = Path("fresh.log");
  LogOpen(fresh, true, false);  // created when missing
  EXPECT_TRUE(os::FileExists(fresh));
  EXPECT_TRUE(boxes_.empty());
}

std::int64_t FixedClock() { return 1709650029000; }  // 2024-03-05 14:47:09 UTC

TEST_F(LogFileTest, HeaderFollowsOldContents) {
  const std::uint16_t savedLocale = os::GetThreadLocale();
  ASSERT_TRUE(os::SetThreadLocale(0x0809));  // dd/MM/yyyy HH:mm:ss
  os::SetWallClockForTests(&FixedClock);
  const std::string log = Path("c.log");
  Write(log, "old\r\n");
  LogStart(log, true);
  const std::string appended = Read(log);
  LogStart(log, false);  // without append the old contents go
  const std::string fresh = Read(log);
  os::SetWallClockForTests(nullptr);
  os::SetThreadLocale(savedLocale);

  // The expected stamp comes from the same fixed clock through the local-time conversion, so it
  // holds in any time zone.
  const os::LocalTime t = os::ToLocalTime(FixedClock() / 1000);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour, t.minute,
                t.second);
  // The header is the stamp, a blank line, a dashed line and another blank line, each ending in
  // CRLF.
  const std::string header = std::string(stamp) + "\r\n\r\n-----------------------------------\r\n\r\n";
  EXPECT_EQ(appended, "old\r\n" + header);
  EXPECT_EQ(fresh, header);
}

TEST_F(LogFileTest, EmptyNameDoesNothing) {
  LogOpen("", false, true);
  LogStart("", true);
  LogAppendLine("x", "");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LogFileTest, CannotOpenShowsErrorBoxWithAbsolutePath) {
  LogAppendLine("lost", Path("missing.log"));  // appending never creates the file
  EXPECT_FALSE(os::FileExists(Path("missing.log")));
  LogOpen(Path("no/such/dir/x.log"), true, true);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].caption, "Gateway");
  // The caption is the application title set in SetUp.
  EXPECT_EQ(boxes_[0].text, "Cannot open " + Path("missing.log"));
  // Only the icon bits are compared, not the buttons.
  EXPECT_EQ(boxes_[0].flags & MB_ICONMASK, MB_ICONERROR);
  EXPECT_EQ(boxes_[1].text, "Cannot open " + Path("no/such/dir/x.log"));

  // A relative name is shown made absolute.
  boxes_.clear();
  LogAppendLine("lost", "relative-missing.log");
  ASSERT_EQ(boxes_.size(), 1u);
  // The expected text joins CurrentDirectory straight to the name, so it is taken to end with a
  // separator.
  EXPECT_EQ(boxes_[0].text, "Cannot open " + os::CurrentDirectory() + "relative-missing.log");
}

TEST_F(LogFileTest, NestedFailureDoesNotStackBoxes) {
  // The box's nested loop runs code that logs again to a file that cannot be opened.
  int depth = 0;
  onBox_ = [&] {
    if (++depth > 3) return;  // a runaway would stack boxes without end
    LogAppendLine("inner", Path("missing.log"));
    LogOpen(Path("no/dir/y.log"), true, true);
  };
  // Only this outer failure shows a box; the nested failures run by onBox_ add none.
  LogAppendLine("outer", Path("missing.log"));
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(notices_.size(), 2u);  // one for each log that cannot be written

  // The log still cannot be opened: the run of failures goes on, without a new box.
  onBox_ = nullptr;
  // Still the same run of failures, so no second box.
  LogAppendLine("later", Path("missing.log"));
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(LogFileTest, HandlerExceptionDoesNotEscapeNorBlockLaterBoxes) {
  onBox_ = [] { throw std::runtime_error("no screen"); };
  // The handler's exception stays inside the logging code.
  EXPECT_NO_THROW(LogAppendLine("x", Path("missing.log")));
  onBox_ = nullptr;
  LogAppendLine("x", Path("other-missing.log"));
  // The throw left nothing stuck: the next failure shows its own box.
  EXPECT_EQ(boxes_.size(), 2u);
}

TEST_F(LogFileTest, FileHeldExclusivelyCannotBeAppended) {
  const std::string log = Path("held.log");
  Write(log, "");
  {
    os::File holder;
    ASSERT_TRUE(holder.Open(log, os::FileAccess::Read, os::FileShare::None, os::FileDisposition::OpenExisting));
    // The exclusive holder makes the open fail, so this line is lost and a box is shown.
    EXPECT_FALSE(LogAppendLine("blocked", log));
    EXPECT_EQ(boxes_.size(), 1u);
  }
  {
    // A reader that shares reading and writing (takes no lock) does not hold the log off.
    os::File reader;
    ASSERT_TRUE(reader.Open(log, os::FileAccess::Read, os::FileShare::ReadWrite, os::FileDisposition::OpenExisting));
    EXPECT_TRUE(LogAppendLine("ok", log));
  }
  // Once an append succeeds, the count of lost lines is written to the log before the new line.
  EXPECT_NE(Read(log).find("; lines lost: 1\r\nok\r\n"), std::string::npos) << Read(log);
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(LogFileTest, ARunOfFailedWritesIsToldOnceOnStandardErrorAndInTheLogWhenItEnds) {
  const std::string log = Path("full.log");
  LogOpen(log, false, false);
  const std::string before(4000, 'b');  // the file ends past what standard error's capture takes
  ASSERT_TRUE(LogAppendLine(before, log));
  testing::internal::CaptureStderr();
  {
    // While in scope, WriteLimit caps the file at its current size, the 4000 bytes plus CRLF, so
    // each further append fails with "File too large".
    sim::WriteLimit full(before.size() + 2);
    EXPECT_FALSE(LogAppendLine("lost one", log));
    EXPECT_FALSE(LogAppendLine("lost two", log));
    EXPECT_FALSE(LogAppendLine("lost three", log));
  }
  const std::string whileFull = testing::internal::GetCapturedStderr();
  // Three failed writes give a single message.
  EXPECT_EQ(whileFull, "Cannot write the log " + log +
                           ": File too large; its lines are lost until it can be written again\n");
  EXPECT_TRUE(boxes_.empty());  // the file opened: no box for a write that failed
  testing::internal::CaptureStderr();
  EXPECT_TRUE(LogAppendLine("after", log));
  EXPECT_TRUE(LogAppendLine("and on", log));
  // Recovery is told once, with the count 3; the second success prints nothing more.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "The log " + log + " can be written again (lines lost: 3)\n");
  const std::string text = Read(log);
  ASSERT_EQ(text.rfind(before + "\r\n", 0), 0u) << text;
  const std::size_t at = before.size() + 2;
  // The gap is the line from just after the first line up to the next CRLF.
  const std::string gap = text.substr(at, text.find("\r\n", at) - at);
  // A pattern is used because the line holds clock times; it records when the run began, its cause
  // and the lost count.
  EXPECT_TRUE(std::regex_match(
      gap, std::regex(R"(\d+:\d\d:\d\d\.\d{3}: The log could not be written from \d+:\d\d:\d\d\.\d{3} on )"
                      R"(\(File too large\); lines lost: 3)")))
      << gap;
  EXPECT_EQ(text.substr(at + gap.size()), "\r\nafter\r\nand on\r\n");
}

TEST(MessageBox, DefaultHandlerAnswersAtOnceWithTheDefaultButton) {
  SetMessageBoxHandler({});
  EXPECT_EQ(ShowMessageBox("T", "text", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_EQ(ShowMessageBox("T", "question", MB_YESNO), IDYES);
  // MB_DEFBUTTON2 makes the second button, No, the default answer.
  EXPECT_EQ(ShowMessageBox("T", "question", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(DefaultMessageBoxAnswer(MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(DefaultMessageBoxAnswer(MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
}

}  // namespace
