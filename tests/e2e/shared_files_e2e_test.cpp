// The send file, the received file and the log as other Linux programs use them: a
// producer that keeps the send file open, lines written in pieces, UTF-8 text, a
// configuration file that cannot be read.
#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "gateway_rig.h"
#include "platform/os/codepage.h"

namespace {

using SharedFilesE2E = GatewayRig;

// A producer's descriptor opened with O_APPEND, as `exec 3>>send.xml` opens it.
class Producer {
 public:
  explicit Producer(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644)) {}
  ~Producer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Write(const std::string& bytes) const {
    return fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_;
};

int CountState(const std::vector<TFileLine>& lines, const std::string& state) {
  int n = 0;
  for (const auto& l : lines) n += l.State == state;
  return n;
}

TEST_F(SharedFilesE2E, AProducerHoldingTheFileOpenHasEveryLineSentOnce) {
  settings["dontRequireConfirm"] = "1";
  settings["ToutAfterMsg"] = "0";
  Write("send.xml", "");
  Start();
  constexpr int kLines = 200;
  {
    Producer p(dir / "send.xml");
    for (int i = 0; i < kLines; ++i) {
      ASSERT_TRUE(p.Write("PHONE=\"+420600" + std::to_string(200000 + i) + "\" TEXT=\"held " + std::to_string(i) +
                          "\"\r\n"));
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 40 == 0 ? 400 : 15));
    }
  }
  ASSERT_TRUE(WaitFor([&] { return CountState(Lines("send.xml"), "DONE") == kLines; }, 600000))
      << CountState(Lines("send.xml"), "DONE");
  // Nothing else stands in the file (a reader may catch a rewrite's blanks for a moment).
  EXPECT_TRUE(WaitFor([&] { return Lines("send.xml").size() == static_cast<size_t>(kLines); }, 10000))
      << Lines("send.xml").size();
  std::multiset<std::string> texts;
  for (const auto& s : sim.Sent()) texts.insert(s.submit.text);
  EXPECT_EQ(texts.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(texts.count("held " + std::to_string(i)), 1u) << i;
}

TEST_F(SharedFilesE2E, ALineWrittenInTwoPiecesIsSentOnceWhole) {
  settings["dontRequireConfirm"] = "1";
  Write("send.xml", "");
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0; }));
  // Five of them, so that passes (once a second) surely fall between the pieces.
  constexpr int kLines = 5;
  Producer p(dir / "send.xml");
  for (int i = 0; i < kLines; ++i) {
    ASSERT_TRUE(p.Write("PHONE=\"+420600300" + std::to_string(i) + "\" TEXT=\"first half, "));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(p.Write("second half " + std::to_string(i) + "\"\r\n"));
  }
  ASSERT_TRUE(WaitFor([&] { return CountState(Lines("send.xml"), "DONE") == kLines; }, 120000));
  std::this_thread::sleep_for(std::chrono::seconds(2));  // time for a wrong extra message to show
  ASSERT_EQ(sim.Sent().size(), static_cast<size_t>(kLines));
  std::set<std::string> texts;
  for (const auto& s : sim.Sent()) texts.insert(s.submit.text);
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(texts.count("first half, second half " + std::to_string(i)), 1u) << i;
}

TEST_F(SharedFilesE2E, AUtf8LineIsSentAsTheSameLineInTheCodePageWouldBe) {
  settings["dontRequireConfirm"] = "1";
  Start();
  const std::string utf8 = "Příliš žluťoučký kůň";
  const std::string cp1250 = os::Utf8ToCodePage(1250, utf8);
  ASSERT_NE(cp1250, utf8);
  Append("send.xml", "PHONE=\"+420600111001\" TEXT=\"" + utf8 + "\"\r\n");
  Append("send.xml", "PHONE=\"+420600111002\" TEXT=\"" + cp1250 + "\"\r\n");
  // (Both lines, and nothing else: a reader may catch a rewrite's blanks for a moment.)
  ASSERT_TRUE(WaitFor(
      [&] { return CountState(Lines("send.xml"), "DONE") == 2 && Lines("send.xml").size() == 2; }, 60000));
  ASSERT_EQ(sim.Sent().size(), 2u);
  std::map<std::string, sim::Submit> byNumber;
  for (const auto& s : sim.Sent()) byNumber[s.submit.destination] = s.submit;
  const sim::Submit& fromUtf8 = byNumber["+420600111001"];
  const sim::Submit& fromCp = byNumber["+420600111002"];
  EXPECT_EQ(fromUtf8.alphabet, sim::Alphabet::Gsm7);
  EXPECT_EQ(fromUtf8.text, fromCp.text);
  EXPECT_EQ(fromUtf8.text.rfind("P", 0), 0u);
  // Each line is written back in the encoding it came in; the log is UTF-8.
  const std::string file = Read("send.xml");
  const auto lines = Lines("send.xml");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Text, utf8) << file;
  EXPECT_EQ(lines[1].Text, cp1250) << file;
  EXPECT_TRUE(WaitFor([&] { return Read("log.txt").find("TEXT=\"" + utf8 + "\"") != std::string::npos; }));
}

TEST_F(SharedFilesE2E, ACyrillicUcs2MessageReachesTheReceivedFileIntactInUtf8) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0; }));
  const std::string text = "Привет, мир! Ünïcödé 👋";
  ASSERT_TRUE(sim.ReceiveText("+79001234567", text, sim::Alphabet::Ucs2));
  ASSERT_TRUE(WaitFor([&] { return CountState(Lines("received.xml"), "NEW") == 1; }));
  EXPECT_EQ(Lines("received.xml")[0].Text, text);
  EXPECT_TRUE(os::IsValidUtf8(Read("received.xml")));
  // The log line follows once the line is on disk.
  EXPECT_TRUE(WaitFor([&] { return Read("log.txt").find("TEXT=\"" + text + "\"") != std::string::npos; }));
}

TEST_F(SharedFilesE2E, ABrokenConfigurationFileIsReportedInTheLogAndOnStandardError) {
  Write("configuration.xml", "<Configuration><Config></Configuration>");
  Start(false);
  ASSERT_TRUE(WaitFor([&] { return Read("log.txt").find("configuration.xml.bad") != std::string::npos; }));
  EXPECT_NE(Read("log.txt").find("cannot be read"), std::string::npos);
  EXPECT_EQ(Stop(), 0);
  EXPECT_NE(Read("gateway0.out").find("configuration.xml.bad"), std::string::npos);
  EXPECT_EQ(Read("configuration.xml.bad"), "<Configuration><Config></Configuration>");
}

}  // namespace
