/*
 * Writes the gateway's log and converts text between the language's code page and the UTF-8 of
 * shared files. Every logging path passes the text through ToFile, prefixes a time stamp and
 * escapes line breaks. LogEvent writes only while logging is on; LogEventAlways and LogTrouble
 * write whenever a log file is named, and LogTrouble falls back to stderr. The counters notify
 * OnCountersChanged on each count.
 */
#include "app/gateway_context.h"

#include <cstdio>
#include <limits>

#include "app/file_line.h"
#include "base/datetime.h"
#include "base/format.h"
#include "base/log_file.h"
#include "platform/os/codepage.h"

namespace {
// Escaping after stamping keeps one entry on one line of the log.
std::string Stamped(const std::string& Text) { return EscapeLineBreaks(FormatDayTime(3, false, Now()) + Text); }

bool IsAscii(const std::string& Bytes) {
  for (char c : Bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Saturates at the int32 maximum instead of overflowing.
void Increment(std::int32_t& Counter) {
  if (Counter < std::numeric_limits<std::int32_t>::max()) ++Counter;
}
}  // namespace

std::string ErrorReason(int Err) {
  // Trailing periods go ("Access denied." -> "Access denied") because the reason is set inside a
  // longer sentence.
  std::string reason = Err != 0 ? WinErrorText(Err) : std::string("unknown error");
  while (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

void TGatewayContext::LogEvent(const std::string& Text) const { LogEventUtf8(ToFile(Text)); }

void TGatewayContext::LogEventUtf8(const std::string& Text) const {
  if (!LogOn || LogFile.empty()) return;
  LogAppendLine(Stamped(Text), LogFile);
}

void TGatewayContext::LogEventAlways(const std::string& Text) const {
  if (LogFile.empty()) return;
  LogOpen(LogFile, true, false);
  LogAppendLine(Stamped(ToFile(Text)), LogFile);
}

void TGatewayContext::LogTrouble(const std::string& Text) const {
  const std::string utf8 = ToFile(Text);
  if (!LogFile.empty()) {
    LogOpen(LogFile, true, false);
    // Only a failed append, or no log file, falls through to stderr.
    if (LogAppendLine(Stamped(": " + utf8), LogFile)) return;
  }
  std::fprintf(stderr, "%s\n", utf8.c_str());
  std::fflush(stderr);
}

// (Most lines are plain ASCII, the same in every form: they skip the conversions.)
std::string TGatewayContext::ToFile(const std::string& Text) const {
  return IsAscii(Text) ? Text : os::CodePageToUtf8(CodePage, Text);
}

std::string TGatewayContext::FromFile(const std::string& Bytes) const {
  // Non-ASCII bytes that are not valid UTF-8 are returned unconverted.
  return !IsAscii(Bytes) && os::IsValidUtf8(Bytes) ? os::Utf8ToCodePage(CodePage, Bytes) : Bytes;
}

std::string TGatewayContext::AsUtf8(const std::string& Bytes) const {
  return IsAscii(Bytes) || os::IsValidUtf8(Bytes) ? Bytes : os::CodePageToUtf8(CodePage, Bytes);
}

void TGatewayContext::Terminal(int Kind, const std::string& Text) const {
  if (OnTerminalLine) OnTerminalLine(Kind, Text);
}

void TGatewayContext::CountSent() {
  Increment(SentCount);
  if (OnCountersChanged) OnCountersChanged();
}

void TGatewayContext::CountReceived() {
  Increment(ReceivedCount);
  if (OnCountersChanged) OnCountersChanged();
}
