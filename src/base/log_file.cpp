#include "base/log_file.h"

#include <atomic>
#include <exception>

#include "base/datetime.h"
#include "base/format.h"
#include "base/message_box.h"
#include "platform/os/event_loop.h"
#include "platform/os/file.h"
#include "platform/os/locale_data.h"
#include "platform/os/paths.h"

namespace {

// Set while the "Cannot open" box is open: its nested event loop may run code that logs
// again, and a failing log must not stack one box on another.
std::atomic<bool> g_boxOpen{false};

void ReportCannotOpen(const std::string& FileName) {
  std::string text = "Cannot open " + os::AbsolutePath(FileName);
  if (g_boxOpen.exchange(true)) {
    os::DebugNotice(text + " (a box about the log is already open)");
    return;
  }
  try {
    ShowMessageBox(ApplicationTitle(), text, MB_OK | MB_ICONERROR);
  } catch (const std::exception& e) {
    os::DebugNotice(std::string("log message box failed: ") + e.what());
  } catch (...) {
    os::DebugNotice("log message box failed");
  }
  g_boxOpen.store(false);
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
      ReportCannotOpen(FileName);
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

void LogAppendLine(const std::string& Line, const std::string& FileName) {
  if (FileName.empty()) return;
  Guarded([&] {
    os::File file;
    if (!file.Open(FileName, os::FileAccess::Write, os::FileShare::Read, os::FileDisposition::OpenExisting) ||
        !file.SeekToEnd()) {
      ReportCannotOpen(FileName);
      return;
    }
    // One write, so a reader never sees half a line followed by another writer's line.
    if (!file.Write(Line + "\r\n")) os::DebugNotice("log: write to " + FileName + " failed");
  });
}
