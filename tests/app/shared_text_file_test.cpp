#include "app/shared_text_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <thread>

#include "files_fixture.h"
#include "platform/os/tick.h"
#include "sim/write_limit.h"

namespace {

std::vector<std::string> SplitLines(const std::string& Bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t lf; (lf = Bytes.find('\n', start)) != std::string::npos; start = lf + 1)
    out.push_back(Bytes.substr(start, lf - start));
  if (start < Bytes.size()) out.push_back(Bytes.substr(start));
  return out;
}

// A line as every reader takes it: blanks and line ends around it do not count.
std::string TrimBlanks(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \r\n") + 1 - first);
}

// Lines appended by other programs while passes rewrite the file in place: each writer
// appends kEach lines "line <who><i>"; a pass counts every line it reads and writes back
// what the round asks for. Every line must be seen by exactly one pass, whole.
struct AppendRace {
  static constexpr int kEach = 1500;
  // h: keeps its descriptor open the whole time; s: opens the file for every line;
  // p: keeps it open and writes every line in two pieces; f: keeps it open without
  // O_APPEND and writes every line at the end it finds, under the file's flock.
  std::string writers = "hs";
  // What a pass writes back in its round, from the lines it read and the lines written
  // back by the pass before.
  std::function<std::string(int Round, const std::vector<std::string>& Read, const std::vector<std::string>& Kept)>
      writeBack;

  void Run() {
    TempDir dir;
    const std::string path = dir / "send.xml";
    FilesTest::Write(path, "");
    std::atomic<int> round{0};
    // Writers wait for the next pass every 50 lines, so that passes and writes overlap
    // however fast either side runs.
    auto nextPass = [&](int i) {
      if (i % 50 != 49) return;
      const int r = round;
      while (round == r) std::this_thread::sleep_for(std::chrono::microseconds(100));
    };
    auto put = [](int Fd, const std::string& Bytes) {
      EXPECT_EQ(::write(Fd, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
    };
    std::vector<std::thread> threads;
    for (const char who : writers)
      threads.emplace_back([&, who] {
        const int held = who == 's' ? -1 : ::open(path.c_str(), who == 'f' ? O_WRONLY : O_WRONLY | O_APPEND);
        for (int i = 0; i < kEach; ++i) {
          const std::string l = "line " + std::string(1, who) + std::to_string(i) + "\n";
          if (who == 'f') {
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
            ASSERT_GE(::lseek(held, 0, SEEK_END), 0);
            put(held, l);
            ASSERT_EQ(::flock(held, LOCK_UN), 0);
          } else if (who == 's') {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            put(fd, l);
            ::close(fd);
          } else if (who == 'p') {
            put(held, l.substr(0, 6));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            put(held, l.substr(6));
          } else {
            put(held, l);
            if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
          }
          nextPass(i);
        }
        if (held >= 0) ::close(held);
      });

    std::map<std::string, int> seen;
    std::vector<std::string> kept, torn;
    const std::regex whole("line [hspf][0-9]+");
    auto pass = [&] {
      TSharedTextFile f;
      if (!f.Open(path, false)) {
        // Only a producer holding the lock for its write may hold the pass off.
        ASSERT_NE(writers.find('f'), std::string::npos) << "the file could not be opened";
        return;
      }
      std::string bytes;
      ASSERT_TRUE(f.ReadLines(bytes));
      std::vector<std::string> read, again;
      for (const std::string& raw : SplitLines(bytes)) {
        const std::string l = TrimBlanks(raw);
        if (l.empty()) continue;
        if (std::regex_match(l, whole)) {
          ++seen[l.substr(5)];
          read.push_back(l.substr(5));
        } else if (std::find(kept.begin(), kept.end(), l) != kept.end()) {
          again.push_back(l);
        } else {
          torn.push_back(l);
        }
      }
      EXPECT_EQ(again.size(), kept.size()) << "lines written back by the pass before went missing";
      std::string out;
      kept.clear();
      for (const std::string& l : SplitLines(writeBack(++round, read, again))) {
        kept.push_back(l);
        out += l + "\n";
      }
      bool carried = false;
      ASSERT_TRUE(f.Replace(out, carried));
    };
    std::atomic<bool> writing{true};
    std::thread joiner([&] {
      for (std::thread& t : threads) t.join();
      writing = false;
    });
    while (writing) pass();
    joiner.join();
    pass();
    pass();

    int missing = 0, doubled = 0;
    for (const char who : writers)
      for (int i = 0; i < kEach; ++i) {
        const int n = seen[std::string(1, who) + std::to_string(i)];
        missing += n == 0;
        doubled += n > 1;
      }
    EXPECT_TRUE(torn.empty()) << torn.size() << " torn, first: " << torn.front();
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_FALSE(os::FileExists(TSharedTextFile::SidePath(path)));
  }
};

// Passes alternately grow the file (each new line rewritten longer) and shrink it
// (finished lines removed).
std::string GrowAndShrink(int Round, const std::vector<std::string>& Read, const std::vector<std::string>& Kept) {
  std::string out;
  if (Round % 2 == 0) return out;
  for (const std::string& l : Kept) out += l + "\n";
  for (const std::string& l : Read) out += "finished, and written back longer than it came: " + l + "\n";
  return out;
}

TEST(SharedTextFile, LinesAppendedThroughAnyDescriptorSurviveRewritesThatGrowAndShrink) {
  AppendRace race;
  race.writeBack = GrowAndShrink;
  race.Run();
}

// A producer that writes at an offset of its own (it finds the end and writes there)
// loses nothing as long as it holds the file's flock from the one to the other.
TEST(SharedTextFile, LinesWrittenAtTheProducersOwnOffsetUnderTheLockSurviveRewritesThatGrowAndShrink) {
  AppendRace race;
  race.writers = "f";
  race.writeBack = GrowAndShrink;
  race.Run();
}

// Every pass makes the file shorter than it read it, while a writer holding its
// descriptor and one opening the file for every line append at the same time.
TEST(SharedTextFile, LinesAppendedByTwoWritersAtOnceSurviveRewritesThatAlwaysShrink) {
  AppendRace race;
  race.writeBack = [](int Round, const std::vector<std::string>&, const std::vector<std::string>&) {
    return "pass " + std::to_string(Round) + "\n";
  };
  race.Run();
}

// A producer that writes each line in two pieces (alone: pieces of two producers would
// mix whatever the gateway did) gets each line read whole once, whether the pass that
// falls between its pieces grows the file or shrinks it.
TEST(SharedTextFile, ALineWrittenInPiecesIsReadWholeWhateverThePassBetweenThemDoes) {
  AppendRace race;
  race.writers = "p";
  race.writeBack = [](int Round, const std::vector<std::string>& Read, const std::vector<std::string>&) {
    std::string out = "pass " + std::to_string(Round) + "\n";
    if (Round % 2 == 1)
      for (const std::string& l : Read) out += "finished, and written back longer than it came: " + l + "\n";
    return out;
  };
  race.Run();
}

// Whether the file system of Dir can remove blocks from a file.
bool RemovesBlocks(const TempDir& Dir) {
  os::File probe;
  EXPECT_TRUE(probe.Open(Dir / "probe", os::FileAccess::ReadWrite, os::FileShare::None,
                         os::FileDisposition::CreateAlways));
  EXPECT_TRUE(probe.Write(std::string(1 << 16, ' ')));
  const bool removes = probe.RemoveBlocks(0, 1 << 15) > 0;
  probe.Close();
  os::DeleteFile(Dir / "probe");
  return removes;
}

// A file whose lines are all done does not keep growing: with nobody else holding it, the
// rewrite ends it right after its lines; while a producer holds it open, the room of the
// blanks goes by whole blocks where the file system can do that, and what the producer
// appends meanwhile stays whole.
TEST(SharedTextFile, RemovedLinesGiveTheirRoomBackWithoutLosingWhatIsAppended) {
  TempDir dir;
  const std::string path = dir / "send.xml";
  std::string backlog;
  for (int i = 0; i < 3000; ++i) backlog += "STATE=\"DONE\" PHONE=\"1\" TEXT=\"" + std::to_string(i) + "\"\r\n";
  auto pass = [&](const std::string& Content) {
    TSharedTextFile f;
    std::string bytes;
    bool carried = false;
    EXPECT_TRUE(f.Open(path, false) && f.ReadLines(bytes) && f.Replace(Content, carried));
    return bytes;
  };
  FilesTest::Write(path, backlog);
  pass("kept\r\n");
  EXPECT_EQ(FilesTest::Read(path), "kept\r\n");

  const bool removes = RemovesBlocks(dir);

  FilesTest::Write(path, backlog);
  const int held = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(held, 0);
  pass("kept\r\n");
  const std::string line = "PHONE=\"2\" TEXT=\"late\"\r\n";
  ASSERT_EQ(::write(held, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  const std::string now = FilesTest::Read(path);
  EXPECT_EQ(now.rfind("kept\r\n", 0), 0u);
  EXPECT_EQ(now.substr(now.size() - line.size()), line);
  EXPECT_EQ(TrimBlanks(now.substr(6, now.size() - 6 - line.size())), "");
  if (removes) {
    EXPECT_LT(now.size(), backlog.size() / 4);
  }
  EXPECT_EQ(TrimBlanks(pass("kept\r\n" + line).substr(6)), TrimBlanks(line));
  ::close(held);
  pass("kept\r\n");
  EXPECT_EQ(FilesTest::Read(path), "kept\r\n");
}

// The blanks a rewrite leaves end in a line end even when the lines it read end on a
// block edge and their blocks are removed: a line waiting behind them starts a line.
TEST(SharedTextFile, BlanksEndingOnABlockEdgeKeepTheirLineEndWhenTheirBlocksGo) {
  TempDir dir;
  if (!RemovesBlocks(dir)) GTEST_SKIP() << "this file system cannot remove blocks from a file";
  const std::string path = dir / "send.xml";
  FilesTest::Write(path, "");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const std::size_t lines = 4 * static_cast<std::size_t>(st.st_blksize);
  std::string backlog;
  for (int i = 0; backlog.size() + 200 < lines; ++i)
    backlog += "STATE=\"DONE\" PHONE=\"1\" TEXT=\"" + std::to_string(i) + "\"\r\n";
  const std::string last = "STATE=\"DONE\" TEXT=\"\"\r\n";
  backlog += last.substr(0, last.size() - 3) + std::string(lines - backlog.size() - last.size(), 'x') + "\"\r\n";
  ASSERT_EQ(backlog.size(), lines);
  FilesTest::Write(path, backlog + "PHONE=\"9\" TE");
  const int held = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(held, 0);
  {
    TSharedTextFile f;
    std::string bytes;
    bool carried = false;
    ASSERT_TRUE(f.Open(path, false) && f.ReadLines(bytes) && f.Replace("kept\r\n", carried));
    EXPECT_EQ(bytes, backlog);
  }
  const std::string piece = "XT=\"z\"\r\n";
  ASSERT_EQ(::write(held, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
  ::close(held);
  const std::string now = FilesTest::Read(path);
  EXPECT_LT(now.size(), backlog.size());
  const std::vector<std::string> got = SplitLines(now);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.front(), "kept\r");
  EXPECT_EQ(got.back(), "PHONE=\"9\" TEXT=\"z\"\r");
  for (std::size_t i = 1; i + 1 < got.size(); ++i) EXPECT_EQ(TrimBlanks(got[i]), "") << "line " << i;
}

// Change (Old into Target(it)) is killed at a random moment in another process, Runs
// times, each on a fresh copy of Old; TookUs: how long one change takes, so that the
// kills fall all over it. The next Open must leave the old content or the new one,
// never a mix (blanks and empty lines at the end aside), and no side file.
void KillAtRandomMoments(const std::string& Path, const std::string& Old, const std::function<bool(int)>& Change,
                         const std::function<const std::string&(int)>& Target, long TookUs, int Runs) {
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<long> at(0, std::max<long>(TookUs * 3 / 2, 1000));
  std::map<std::string, int> outcomes;
  for (int it = 0; it < Runs; ++it) {
    FilesTest::Write(Path, Old);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(Change(it) ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::microseconds(at(rng)));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    const bool interrupted = os::FileExists(TSharedTextFile::SidePath(Path));
    TSharedTextFile f;
    ASSERT_TRUE(f.Open(Path, false));
    f.Close();
    EXPECT_FALSE(os::FileExists(TSharedTextFile::SidePath(Path)));
    const std::string now = TrimBlanks(FilesTest::Read(Path));
    ASSERT_TRUE(now == TrimBlanks(Old) || now == TrimBlanks(Target(it)))
        << "iteration " << it << ", " << now.size() << " bytes";
    ++outcomes[now == TrimBlanks(Old) ? "old" : interrupted ? "completed at open" : "new"];
  }
  // Not asserted (timing decides), but shown: which states the kills hit.
  for (const auto& [k, n] : outcomes) std::printf("%s: %d\n", k.c_str(), n);
}

long MicrosecondsOf(const std::function<bool()>& Fn) {
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(Fn());
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
}

// A rewrite that grows the file and one that shrinks it.
TEST(SharedTextFile, ACrashAtAnyMomentOfARewriteLeavesTheOldOrTheNewContent) {
  TempDir dir;
  const std::string path = dir / "received.xml";
  std::string old, grown, shrunk;
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    old += "STATE=\"PARTIAL-1-2-1\" TEXT=\"" + n + "\"\r\n";
    grown += "STATE=\"NEW\" TEXT=\"" + n + " and a longer text than it had before\"\r\n";
    if (i % 3 == 0) shrunk += "STATE=\"NEW\" TEXT=\"" + n + "\"\r\n";
  }
  auto target = [&](int it) -> const std::string& { return it % 2 ? grown : shrunk; };
  auto rewrite = [&](int it) {
    TSharedTextFile f;
    std::string bytes;
    bool carried = false;
    return f.Open(path, false) && f.ReadLines(bytes) && f.Replace(target(it), carried);
  };
  FilesTest::Write(path, old);
  const long took = MicrosecondsOf([&] { return rewrite(1); });
  KillAtRandomMoments(path, old, rewrite, target, took, 60);
}

// The same for an amendment (new lines appended, PARTIAL lines blanked).
TEST(SharedTextFile, AnAmendmentKilledAtAnyMomentIsUndoneOrCompleted) {
  TempDir dir;
  const std::string path = dir / "received.xml";
  std::string old, added, amended;
  std::vector<TSharedTextFile::Range> blank;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "STATE=\"PARTIAL-" + std::to_string(i) + "-2-1\" TEXT=\"x\"";
    if (i % 7 == 0) blank.emplace_back(static_cast<std::int64_t>(old.size()), static_cast<std::int64_t>(line.size()));
    old += line + "\r\n";
    amended += (i % 7 == 0 ? std::string(line.size(), ' ') : line) + "\r\n";
    added += "STATE=\"NEW\" TEXT=\"" + std::to_string(i) + "\"\r\n";
  }
  amended += added;
  auto amend = [&](int) {
    TSharedTextFile f;
    std::string bytes;
    return f.Open(path, false) && f.ReadLines(bytes) && f.Amend(blank, added);
  };
  FilesTest::Write(path, old);
  const long took = MicrosecondsOf([&] { return amend(0); });
  ASSERT_EQ(FilesTest::Read(path), amended);
  KillAtRandomMoments(path, old, amend, [&](int) -> const std::string& { return amended; }, took, 40);
}

// Writes that fail (a full disk, here the largest file size the process may write) are
// told once, with the file and the reason, and once more when the file works again;
// what was to be written is not lost meanwhile: an append cut short half-way is
// finished by the next Open, as one line, before anything else.
TEST(SharedTextFile, FailingWritesAreToldOnceAndWhatWasCutShortIsFinishedLater) {
  TempDir dir;
  const std::string path = dir / "received.xml";
  const std::string old = std::string(3000, 'o') + "\r\nSTATE=\"PARTIAL-1-2-1\"\r\n";
  const std::string added = "STATE=\"NEW\" TEXT=\"" + std::string(200, 'n') + "\"\r\n";
  FilesTest::Write(path, old);
  std::vector<std::string> told;
  TSharedTextFile f;
  f.OnTrouble = [&](const std::string& Text) { told.push_back(Text); };
  std::string bytes;
  {
    sim::WriteLimit full(old.size() + 50);
    ASSERT_TRUE(f.Open(path, false));
    ASSERT_TRUE(f.ReadLines(bytes));
    // The side file holds the lines: the amendment counts as done, and happens later.
    EXPECT_TRUE(f.Amend({TSharedTextFile::Range(3002, 21)}, added));
    f.Close();
    EXPECT_EQ(FilesTest::Read(path), old + added.substr(0, 50));
    EXPECT_FALSE(f.Open(path, false));  // still failing: not told again
    f.Close();
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(std::regex_match(told[0], std::regex("Cannot write " + path + ": [A-Z][a-z ]+[a-z]"))) << told[0];
  ASSERT_TRUE(f.Open(path, false));
  f.Close();
  EXPECT_EQ(FilesTest::Read(path), std::string(3000, 'o') + "\r\n" + std::string(21, ' ') + "\r\n" + added);
  EXPECT_FALSE(os::FileExists(TSharedTextFile::SidePath(path)));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], "Writing " + path + " works again");

  // A rewrite (the send file's) whose side file cannot be made changes nothing.
  const std::string now = FilesTest::Read(path);
  bool carried = false;
  {
    sim::WriteLimit full(10);
    ASSERT_TRUE(f.Open(path, false));
    ASSERT_TRUE(f.ReadLines(bytes));
    EXPECT_FALSE(f.Replace("short\r\n", carried));
    f.Close();
  }
  EXPECT_EQ(FilesTest::Read(path), now);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[2], "Cannot write " + path + ": File too large");
  ASSERT_TRUE(f.Open(path, false));
  ASSERT_TRUE(f.ReadLines(bytes));
  ASSERT_TRUE(f.Replace("short\r\n", carried));
  f.Close();
  EXPECT_EQ(FilesTest::Read(path), "short\r\n");
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told[3], "Writing " + path + " works again");
}

// A pass that grows the file and cannot make its side file (a folder in the way of it;
// a full disk, here the largest file size the process may write, which takes part of
// the room) leaves no blanks inside the line a producer holding the file is writing in
// two pieces, however many passes fail in a row, and the file grows by no more than
// the passes need; the first pass that works writes every line whole.
TEST(SharedTextFile, FailedPassesLeaveNoRoomInsideALineWrittenInPieces) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<sim::WriteLimit>(const std::string& Path)> fail;
  };
  const Case cases[] = {
      {"side file cannot be made",
       [](const std::string& Path) {
         ::mkdir((TSharedTextFile::SidePath(Path) + ".new").c_str(), 0700);
         return nullptr;
       }},
      {"side file cannot be renamed",
       [](const std::string& Path) {
         ::mkdir(TSharedTextFile::SidePath(Path).c_str(), 0700);
         return nullptr;
       }},
      {"disk full", [](const std::string& Path) {
         return std::make_unique<sim::WriteLimit>(FilesTest::Read(Path).size() + 6);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "send.xml";
    FilesTest::Write(path, "PHONE=\"1\" TEXT=\"a\"\r\n");
    const int held = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(held, 0);
    auto put = [&](const std::string& Bytes) {
      ASSERT_EQ(::write(held, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
    };
    // Every pass writes each line it reads back longer; Wanted: how long that made it;
    // Before: how long the file was when it began.
    std::size_t wanted = 0, before = 0;
    auto pass = [&](bool Fails) {
      before = FilesTest::Read(path).size();
      std::unique_ptr<sim::WriteLimit> limit = Fails ? c.fail(path) : nullptr;
      TSharedTextFile f;
      std::string bytes, content;
      bool carried = false;
      EXPECT_TRUE(f.Open(path, false) && f.ReadLines(bytes));
      for (const std::string& l : SplitLines(bytes)) {
        if (const std::string t = TrimBlanks(l); !t.empty())
          content += (t.rfind("STATE=", 0) == 0 ? t : "STATE=\"SENT\" " + t) + "\r\n";
      }
      wanted = content.size();
      EXPECT_EQ(f.Replace(content, carried), !Fails);
      f.Close();
      limit.reset();
      ::rmdir((TSharedTextFile::SidePath(path) + ".new").c_str());
      ::rmdir(TSharedTextFile::SidePath(path).c_str());
    };
    auto check = [&](const std::string& Waiting) {
      const std::string now = FilesTest::Read(path);
      EXPECT_LE(now.size(), std::max(before, wanted + Waiting.size())) << "the file grew past what the pass needs";
      EXPECT_EQ(now.substr(now.size() - Waiting.size()), Waiting);
      for (const std::string& l : SplitLines(now.substr(0, now.size() - Waiting.size()))) {
        if (const std::string t = TrimBlanks(l); !t.empty()) {
          EXPECT_TRUE(std::regex_match(t, std::regex("(STATE=\"SENT\" )?PHONE=\"[12]\" TEXT=\"[ab]\""))) << t;
        }
      }
    };
    put("PHONE=\"2\" TE");
    for (int i = 0; i < 3; ++i) {
      pass(true);
      check("PHONE=\"2\" TE");
    }
    put("XT=\"b\"\r\n");
    for (int i = 0; i < 3; ++i) {
      pass(true);
      check("");
    }
    pass(false);
    check("");
    std::vector<std::string> lines;
    for (const std::string& l : SplitLines(FilesTest::Read(path))) {
      if (const std::string t = TrimBlanks(l); !t.empty()) lines.push_back(t);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"STATE=\"SENT\" PHONE=\"1\" TEXT=\"a\"", "STATE=\"SENT\" PHONE=\"2\" TEXT=\"b\""}));
    EXPECT_FALSE(os::FileExists(TSharedTextFile::SidePath(path)));
    ::close(held);
  }
}

TEST(SharedTextFile, AnUnendedLastLineWaitsForItsEndOrForFiveQuietSeconds) {
  std::uint64_t ms = 1000;
  os::SetTickSource([&] { return ms; });
  TempDir dir;
  const std::string path = dir / "send.xml";
  FilesTest::Write(path, "one\r\ntw");
  TSharedTextFile f;
  std::string bytes;
  ASSERT_TRUE(f.Open(path, false));
  ASSERT_TRUE(f.ReadLines(bytes));
  EXPECT_EQ(bytes, "one\r\n");
  EXPECT_TRUE(f.LineWaiting());
  bool carried = false;
  ASSERT_TRUE(f.Replace("ONE\r\n", carried));
  EXPECT_TRUE(carried);
  f.Close();
  EXPECT_EQ(FilesTest::Read(path), "ONE\r\ntw");

  FilesTest::Append(path, "o\r");  // still no line feed
  ms += 4000;
  ASSERT_TRUE(f.Open(path, false));
  ASSERT_TRUE(f.ReadLines(bytes));
  EXPECT_EQ(bytes, "ONE\r\n");
  ms += 4000;  // unchanged for 4 s only: the clock starts again with every change
  ASSERT_TRUE(f.ReadLines(bytes));
  EXPECT_EQ(bytes, "ONE\r\n");
  ms += 1001;
  ASSERT_TRUE(f.ReadLines(bytes));
  EXPECT_EQ(bytes, "ONE\r\ntwo\r");
  EXPECT_FALSE(f.LineWaiting());
  f.Close();
  os::SetTickSource({});
}

}  // namespace
