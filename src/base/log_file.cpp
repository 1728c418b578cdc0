#include "base/log_file.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>

#include "base/datetime.h"
#include "base/format.h"
#include "base/message_box.h"
#include "platform/os/event_loop.h"
#include "platform/os/file.h"
#include "platform/os/locale_data.h"
#include "platform/os/paths.h"

namespace {

// A run of failed writes to one log: when it began, why, and how many lines it lost.
struct Failing {
  std::string since;
  std::string reason;
  long lost = 0;
};

// By file name. Logging may come from any thread; the box and stderr are used outside
// the lock.
std::mutex g_mutex;
std::map<std::string, Failing> g_failing;
// Set while the "Cannot open" box is open: its nested event loop may run code that fails
// to log to another file, and a failing log must not stack one box on another.
std::atomic<bool> g_boxOpen{false};

std::string Reason(int Err) {
  std::string text = Err != 0 ? WinErrorText(Err) : std::string("unknown error");
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// A write to FileName failed (Err: errno; CannotOpen: the file would not open; Lost: a
// line went with it). Only the first failure of a run is told, on standard error, and
// when the file would not open in the error box as well: a log that cannot be written
// fails for every line, and nobody wants a box or a message for each.
void Failure(const std::string& FileName, int Err, bool CannotOpen, bool Lost) {
  const std::string reason = Reason(Err);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto [it, first] = g_failing.try_emplace(FileName);
    it->second.lost += Lost ? 1 : 0;
    if (!first) return;
    it->second.since = FormatDayTime(3, false, Now());
    it->second.reason = reason;
  }
  const std::string path = os::AbsolutePath(FileName);
  std::fprintf(stderr, "Cannot write the log %s: %s; its lines are lost until it can be written again\n", path.c_str(),
               reason.c_str());
  std::fflush(stderr);
  os::DebugNotice("log: cannot write " + path + ": " + reason);
  if (!CannotOpen || g_boxOpen.exchange(true)) return;
  try {
    ShowMessageBox(ApplicationTitle(), "Cannot open " + path, MB_OK | MB_ICONERROR);
  } catch (const std::exception& e) {
    os::DebugNotice(std::string("log message box failed: ") + e.what());
  } catch (...) {
    os::DebugNotice("log message box failed");
  }
  g_boxOpen.store(false);
}

// The line that tells, in the log itself, of a run of failures that the next write
// ends; empty when FileName was not failing.
std::string GapLine(const std::string& FileName) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = g_failing.find(FileName);
  if (it == g_failing.end()) return {};
  return FormatDayTime(3, false, Now()) + ": The log could not be written from " + it->second.since + " on (" +
         it->second.reason + "); lines lost: " + std::to_string(it->second.lost) + "\r\n";
}

void Recovered(const std::string& FileName) {
  long lost = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_failing.find(FileName);
    if (it == g_failing.end()) return;
    lost = it->second.lost;
    g_failing.erase(it);
  }
  std::fprintf(stderr, "The log %s can be written again (lines lost: %ld)\n", os::AbsolutePath(FileName).c_str(), lost);
  std::fflush(stderr);
}

// Short date and time in the thread locale's patterns, as the system shows a moment.
std::string HeaderDateTime() {
  const std::uint16_t lcid = os::GetThreadLocale();
  std::string date = os::GetLocaleInfo(lcid, os::LOCALE_SSHORTDATE);
  std::string time = os::GetLocaleInfo(lcid, os::LOCALE_STIMEFORMAT);
  if (date.empty()) date = "yyyy-MM-dd";
  if (time.empty()) time = "HH:mm:ss";
  return FormatDateTimePattern(date + ' ' + time, Now());
}

// Runs a log step; the log never raises, whatever goes wrong inside.
template <class Fn>
void Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    os::DebugNotice(std::string("log: ") + e.what());
  } catch (...) {
    os::DebugNotice("log: unknown failure");
  }
}

}  // namespace

void LogOpen(const std::string& FileName, bool Append, bool Header) {
  if (FileName.empty()) return;
  Guarded([&] {
    os::File file;
    if (!file.Open(FileName, os::FileAccess::Write, os::FileShare::Read,
                   Append ? os::FileDisposition::OpenAlways : os::FileDisposition::CreateAlways)) {
      Failure(FileName, file.ErrorNumber(), true, false);
      return;
    }
    file.Close();
    if (Header) {
      LogAppendLine(HeaderDateTime(), FileName);
      LogAppendLine("", FileName);
      LogAppendLine(std::string(35, '-'), FileName);
      LogAppendLine("", FileName);
    }
  });
}

void LogStart(const std::string& FileName, bool Append) { LogOpen(FileName, Append, true); }

bool LogAppendLine(const std::string& Line, const std::string& FileName) {
  if (FileName.empty()) return false;
  bool written = false;
  Guarded([&] {
    os::File file;
    if (!file.Open(FileName, os::FileAccess::Write, os::FileShare::Read, os::FileDisposition::OpenExisting) ||
        !file.SeekToEnd()) {
      Failure(FileName, file.ErrorNumber(), true, true);
      return;
    }
    // One write, so a reader never sees half a line followed by another writer's line.
    if (!file.Write(GapLine(FileName) + Line + "\r\n")) {
      Failure(FileName, file.ErrorNumber(), false, true);
      return;
    }
    written = true;
    Recovered(FileName);
  });
  return written;
}
