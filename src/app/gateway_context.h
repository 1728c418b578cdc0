// What the send half and the received half of the file pass share with the program:
// the log setting and file, the two message counters, the terminal window's line
// feed and the counters display. The program owns one and hands it to both halves.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Kinds of terminal lines the gateway writes (the terminal's own kinds).
enum : int {
  termKindInfo = 6,     // state of the port and the network
  termKindMessage = 7,  // the gateway's own notes
};

// The system's reason for an error number (errno) as the log gives it, without the
// final full stop: "Permission denied"; "unknown error" for 0.
std::string ErrorReason(int Err);

class TGatewayContext {
 public:
  bool LogOn = true;
  std::string LogFile;  // absolute; empty: no log
  std::int32_t SentCount = 0;
  std::int32_t ReceivedCount = 0;
  // The current language's code page: the 8-bit text of the core is in it, the files
  // shared with other programs (send file, received file, log) are UTF-8.
  unsigned CodePage = 1250;

  // (kind, text): a line for the terminal window; none: dropped.
  std::function<void(int Kind, const std::string& Text)> OnTerminalLine;
  // The counters changed (the main window shows them again).
  std::function<void()> OnCountersChanged;

  // When logging is on: the time of day to the millisecond, then Text (8-bit text in
  // CodePage), as one line in UTF-8; line breaks inside Text are escaped so one event
  // stays one line.
  void LogEvent(const std::string& Text) const;
  // The same with Text already in UTF-8.
  void LogEventUtf8(const std::string& Text) const;
  // The same line whether logging is on or not (the log file is created when missing).
  void LogEventAlways(const std::string& Text) const;
  // A file of the gateway's cannot be written, or can be again (Text in CodePage, naming
  // the file and the reason): logged whether logging is on or not, and on standard error
  // as well when the log cannot take it.
  void LogTrouble(const std::string& Text) const;
  // Text of the code page as it goes into a shared file, and a shared file's text as the
  // core takes it: valid UTF-8 is converted, anything else is taken as the code page's
  // own bytes (what producers wrote before the files were UTF-8).
  std::string ToFile(const std::string& Text) const;
  std::string FromFile(const std::string& Bytes) const;
  // A shared file's bytes as UTF-8 (bytes that are not UTF-8 taken as the code page's).
  std::string AsUtf8(const std::string& Bytes) const;
  void Terminal(int Kind, const std::string& Text) const;
  // +1, staying at the largest value rather than wrapping; then OnCountersChanged.
  void CountSent();
  void CountReceived();
};
