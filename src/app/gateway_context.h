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

class TGatewayContext {
 public:
  bool LogOn = true;
  std::string LogFile;  // absolute; empty: no log
  std::int32_t SentCount = 0;
  std::int32_t ReceivedCount = 0;

  // (kind, text): a line for the terminal window; none: dropped.
  std::function<void(int Kind, const std::string& Text)> OnTerminalLine;
  // The counters changed (the main window shows them again).
  std::function<void()> OnCountersChanged;

  // When logging is on: the time of day to the millisecond, then Text, as one line;
  // line breaks inside Text are escaped so one event stays one line.
  void LogEvent(const std::string& Text) const;
  // The same line whether logging is on or not (the log file is created when missing).
  void LogEventAlways(const std::string& Text) const;
  void Terminal(int Kind, const std::string& Text) const;
  // +1, staying at the largest value rather than wrapping; then OnCountersChanged.
  void CountSent();
  void CountReceived();
};
