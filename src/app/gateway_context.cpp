#include "app/gateway_context.h"

#include <limits>

#include "app/file_line.h"
#include "base/datetime.h"
#include "base/format.h"
#include "base/log_file.h"

namespace {
std::string Stamped(const std::string& Text) { return EscapeLineBreaks(FormatDayTime(3, false, Now()) + Text); }

void Increment(std::int32_t& Counter) {
  if (Counter < std::numeric_limits<std::int32_t>::max()) ++Counter;
}
}  // namespace

void TGatewayContext::LogEvent(const std::string& Text) const {
  if (!LogOn || LogFile.empty()) return;
  LogAppendLine(Stamped(Text), LogFile);
}

void TGatewayContext::LogEventAlways(const std::string& Text) const {
  if (LogFile.empty()) return;
  LogOpen(LogFile, true, false);
  LogAppendLine(Stamped(Text), LogFile);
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
