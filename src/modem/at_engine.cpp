// The command traffic of the modem: joining queued commands into one line,
// following each sent line, claiming its commands one by one, classifying received
// lines and offering them to the peripherals, the hold-off before the next command,
// the busy depth and the walks over the peripherals.
#include <algorithm>
#include <cctype>
#include <limits>

#include "base/scan.h"
#include "base/timing.h"
#include "modem/modem.h"
#include "platform/os/tick.h"

namespace {

bool StartsWithLetter(const std::string& s) {
  if (s.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A bare line end: nothing but blanks and control characters.
bool IsBlankLine(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::int32_t Saturate(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Sets a flag for the duration of a scope, also when a handler throws.
class FlagScope {
 public:
  explicit FlagScope(bool& f) : f_(f) { f_ = true; }
  ~FlagScope() { f_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& f_;
};

}  // namespace

// ---------------------------------------------------------------- building a line

bool VZelDECTModem::AddCommand(const std::string& command, bool exclusive, bool last) {
  if (lineClosed_) return false;
  std::int64_t total = static_cast<std::int64_t>(excl_.size() + mid_.size() + last_.size()) + 2;
  total -= excl_.empty() ? 1 : 0;
  total -= mid_.empty() ? 1 : 0;
  total -= last_.empty() ? 1 : 0;
  if (total >= 0 && static_cast<std::int64_t>(command.size()) + total + 1 >= options_->EffectiveLimit) return false;

  if (!exclusive && last) {
    if (!last_.empty()) return false;
    last_ = command;
  } else if (!exclusive && !last) {
    if (mid_.empty()) mid_ = command;
    else mid_ += (midBasic_ ? " " : ";") + command;
    midBasic_ = StartsWithLetter(command);
  } else if (exclusive && !last) {
    if (!excl_.empty()) return false;
    excl_ = command;
    exclBasic_ = StartsWithLetter(command);
  } else {
    if (!excl_.empty() || !last_.empty() || !mid_.empty()) return false;
    mid_ = command;
    lineClosed_ = true;
  }
  return true;
}

void VZelDECTModem::Flush(std::uint32_t now) {
  std::string text = last_;
  if (!mid_.empty()) text = text.empty() ? mid_ : mid_ + (midBasic_ ? " " : ";") + text;
  if (!excl_.empty()) text = text.empty() ? excl_ : excl_ + (exclBasic_ ? " " : ";") + text;
  if (!text.empty()) SendLine(now, "AT" + text + "\r");
}

void VZelDECTModem::SendRawLine(std::uint32_t now, const std::string& text) {
  if (!excl_.empty() || !mid_.empty() || !last_.empty()) return;
  SendLine(now, text);
  lineClosed_ = true;
}

void VZelDECTModem::SendLine(std::uint32_t now, const std::string& text) {
  if (parent_ == nullptr) return;
  std::uint32_t t = now;
  parent_->SendComDataOnChannel(Channel, t, text);
}

// ---------------------------------------------------------------- following sent lines

void VZelDECTModem::LineSent(std::uint32_t now, const std::string& line) {
  bool failed = true;
  std::string text;
  UnwrapCIEx(line, "AT", "\r", failed, text);
  if (!failed) {
    lastCommandLine_ = text;
    std::int32_t x = Saturate(2 * static_cast<std::int64_t>(line.size()));
    InspectCommandAll(x, text);
    const std::int32_t stored = timeouts_->StoredAfterCommand();
    const std::int64_t d = static_cast<std::int64_t>(x) - stored;
    timeouts_->SetCurrentTimeout(d >= 0 ? Saturate(d) : stored);
    pending_ = pending_.empty() ? text : pending_ + ";" + text;
    if (!claimed_) ClaimCommandAll(now);
    return;
  }
  if (claimed_ && pending_.empty()) claimed_ = false;
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->RawLineSent(now, line);
}

void VZelDECTModem::InspectCommandAll(std::int32_t& extraMs, std::string text) {
  std::int64_t x = extraMs;
  CutSpaces(text, " ;");
  while (!text.empty()) {
    const std::string start = text;
    for (std::size_t i = 0; i < perifs_.size(); ++i) {
      std::int32_t add = 0;
      perifs_[i]->InspectCommand(add, text);
      x += add;
    }
    CutSpaces(text, " ;");
    // A command nobody cut costs the standard answer time. A peripheral that did
    // not shorten the text is treated as having cut nothing, so the walk always ends.
    if (!text.empty() && text.size() >= start.size()) {
      if (text != start) text = start;
      bool ended = true;
      std::string token;
      CutTokenEx(text, ended, " ;", token);
      x += timeouts_->StoredAfterCommand();
    }
  }
  extraMs = Saturate(x);
}

void VZelDECTModem::ClaimCommandAll(std::uint32_t now) {
  std::string text = pending_;
  CutSpaces(text, " ;");
  if (text.empty()) {
    pending_.clear();
    return;
  }
  const std::string offered = text;
  std::string rest = offered;
  for (std::size_t i = 0; i < perifs_.size(); ++i) {
    std::string t = offered;
    perifs_[i]->ClaimCommand(now, t);
    // Only a shortened text counts as a cut command.
    if (t != offered && t.size() < offered.size()) rest = t;
  }
  CutSpaces(rest, " ;");
  if (!rest.empty() && rest == offered) {
    bool ended = true;
    std::string token;
    CutTokenEx(rest, ended, " ;", token);
  } else {
    claimed_ = true;
  }
  pending_ = rest;
}

// ---------------------------------------------------------------- answers

std::int32_t VZelDECTModem::ResultCode(const std::string& line) const {
  if (line == "OK\r\n") return 0;
  if (line == "ERROR\r\n") return 4;
  if (line == "WAIT\r\n") return 9;
  return -1;
}

void VZelDECTModem::WalkHandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) {
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->HandleLine(now, line, completed, handled);
}

void VZelDECTModem::ProcessResponseLine(std::uint32_t now, const std::string& line) {
  // The device's echo of a command line: it only refills the pending text, and only
  // while nothing is claimed (commands typed in the terminal are claimed too).
  bool failed = true;
  std::string echoed;
  UnwrapCIEx(line, "AT", "\r\r\n", failed, echoed);
  if (failed) UnwrapCIEx(line, "AT", "\r\n", failed, echoed);
  if (!failed) {
    if (!claimed_ && pending_ != echoed) pending_ = echoed;
    return;
  }

  if (IsStartupLine(line)) {
    // Never an answer: a peripheral waiting for an information line must not take it.
    DeviceRestarted("it wrote " + line.substr(0, line.size() - 2));
    return;
  }

  const std::int32_t code = ResultCode(line);
  bool completed = false;
  bool handled = false;

  if (code == 2) {
    // An unsolicited RING is an indication, never the final result of the command in
    // flight: it is offered to every peripheral with LastCode 2 and leaves the claim,
    // the pending commands and the hold-off as they were.
    const std::int32_t savedLast = lastCode_, savedWait = waitCode_;
    lastCode_ = 2;
    WalkHandleLine(now, line, completed, handled);
    lastCode_ = savedLast;
    waitCode_ = savedWait;
    return;
  }

  lastCode_ = code;
  waitCode_ = code;
  lastResultTime_ = now;
  lastResultLine_ = line;

  if (code == -1) {
    for (;;) {
      completed = false;
      handled = false;
      if (!claimed_) ClaimCommandAll(now);
      WalkHandleLine(now, line, completed, handled);
      if (IsBlankLine(line)) handled = true;
      if (!completed) break;
      claimed_ = false;
      if (pending_.empty()) break;
      // The line belongs to a later command of the line: the one in flight is
      // taken as answered OK, the next is claimed and sees the line again.
      lastCode_ = 0;
      WalkHandleLine(now, std::string(), completed, handled);
      ClaimCommandAll(now);
      lastCode_ = -1;
    }
    return;
  }

  if (code == 0) {
    if (okCount_ < 100) ++okCount_;
    if (okCount_ >= 3 || errorCount_ > 0) RestoreLimit();
    do {
      if (!claimed_) ClaimCommandAll(now);
      completed = false;
      handled = false;
      WalkHandleLine(now, std::string(), completed, handled);
      claimed_ = false;
    } while (!pending_.empty());
    return;
  }

  if (waitCode_ == 4 && errorCount_ < 100) {
    ++errorCount_;
    if (okCount_ > 0) RestoreLimit();
  }
  if (!claimed_) ClaimCommandAll(now);
  claimed_ = false;
  if (pending_.empty()) {
    completed = false;
    handled = false;
    WalkHandleLine(now, std::string(), completed, handled);
    if (waitCode_ == 4 && handled) waitCode_ = 0;
  } else {
    // The device stopped the line before its remaining commands: drop them and,
    // unless a peripheral understood the error, send one command per line.
    okCount_ = 0;
    errorCount_ = 0;
    pending_.clear();
    lastCode_ = -2;
    waitCode_ = 0;
    completed = false;
    handled = false;
    WalkHandleLine(now, line, completed, handled);
    if (!handled) options_->EffectiveLimit = 0;
  }
}

bool VZelDECTModem::MustWait(std::uint32_t now, VZelDECTModemPerif* askingPerif) {
  std::int32_t hold = -1;
  if (waitCode_ == -2 || waitCode_ == -1 || waitCode_ == 0) hold = timeouts_->AfterResponse;
  else if (waitCode_ == 4) hold = timeouts_->AfterError;
  if (hold >= 0 && !TimeoutElapsed(lastResultTime_, MsTimeout(hold), now)) return true;
  FlagScope scope(inMustWait_);
  for (std::size_t i = 0; i < perifs_.size(); ++i) {
    VZelDECTModemPerif* p = perifs_[i].get();
    if (p != askingPerif && p->IsWaiting()) return true;
  }
  return false;
}

bool VZelDECTModem::CheckReadyToGo() {
  for (std::size_t i = 0; i < perifs_.size(); ++i) {
    VZelDECTModemPerif* p = perifs_[i].get();
    if (!p->IsReadyToGo()) {
      if (ChangedReadyToGoHint) {
        std::string hint;
        p->GetHint(hint);
        ChangedReadyToGoHint(this, hint);
      }
      return false;
    }
  }
  if (ChangedReadyToGoHint) ChangedReadyToGoHint(this, std::string());
  return true;
}

bool VZelDECTModem::IsStartupLine(const std::string& line) {
  static const char* const kStartupLines[] = {"RDY\r\n", "^SYSSTART\r\n"};
  for (const char* s : kStartupLines)
    if (line == s) return true;
  return false;
}

void VZelDECTModem::DeviceRestarted(const std::string& why) {
  // What was held for the command lines came from the device before it started over.
  heldIndications_.clear();
  // The first sign wins; the others of the same restart say nothing new.
  if (restartPending_) return;
  restartPending_ = true;
  restartWhy_ = why;
}

// ---------------------------------------------------------------- busy depth

void VZelDECTModem::BeginBusy(char tag) {
  ++busyDepth_;
  busyTags_ += tag;
}

void VZelDECTModem::EndBusy(char tag) {
  busyDepth_ = std::max(busyDepth_ - 1, 0);
  if (busyDepth_ == 0 && OnIdle) OnIdle(this, AnyPassTime());
  const auto pos = busyTags_.find(tag);
  if (pos != std::string::npos) busyTags_.erase(pos, 1);
}

void VZelDECTModem::CountBusyPerif(VZelDECTModemPerif* perif, bool on) {
  if (on) BeginBusy('R');
  else EndBusy('R');
}

void VZelDECTModem::Trace(int level, const std::string& text) {
  if (OnError) OnError(this, level, text);
}

void VZelDECTModem::SetDataModeState(VZelDECTModemPerif* perif, VZelDECTModemPerif_RecordDataMode& record,
                                     std::int32_t value, const std::string& reason) {
  if (record.GetActual() != value)
    Trace(3, "DataMode " + std::to_string(record.GetActual()) + " -> " + std::to_string(value) + ": " + reason);
  record.SetActual(value);
}

// ---------------------------------------------------------------- walks

void VZelDECTModem::AssumeReadyAll(std::uint32_t now, int x) {
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->AssumeReady(now, x);
}

void VZelDECTModem::ResetAll(std::uint32_t now) {
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->Reset(now);
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->AfterReset(now);
}

void VZelDECTModem::ResetConnectionAll(std::uint32_t now) {
  okCount_ = 0;
  errorCount_ = 0;
  // Every peripheral abandons its command in flight here. A claim kept past this
  // point would belong to nobody: no later command could be claimed, and each
  // peripheral would send its command again at every poll until the device spoke.
  claimed_ = false;
  pending_.clear();
  // Nor does a run without a line end that the framer was dropping go on into what
  // the device says from now on.
  recvFramer_.Reset();
  for (std::size_t i = 0; i < switchers_.size(); ++i) switchers_[i]->Reset(now);
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->ResetConnection(now);
}

void VZelDECTModem::AnsweredAll(std::uint32_t now) {
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->Answered(now);
}

void VZelDECTModem::AnyPollAll(std::uint32_t now) {
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->AnyPoll(now);
}

void VZelDECTModem::TickAll(std::uint32_t now) {
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->Tick(now);
}

void VZelDECTModem::PassivePollAll(std::uint32_t now) {
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->PassivePoll(now);
}

void VZelDECTModem::PollAll(std::uint32_t now) {
  excl_.clear();
  mid_.clear();
  last_.clear();
  lineClosed_ = false;
  try {
    for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->Poll(now);
    Flush(now);
  } catch (...) {
    excl_.clear();
    mid_.clear();
    last_.clear();
    throw;
  }
  excl_.clear();
  mid_.clear();
  last_.clear();
}

void VZelDECTModem::DataPollAll(std::uint32_t now) {
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->DataPoll(now);
}

void VZelDECTModem::DataRecvAll(std::uint32_t now, const std::string& data) {
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->DataRecv(now, data);
}

void VZelDECTModem::DataSendAll(std::uint32_t now, const std::string& data) {
  for (std::size_t i = 0; i < perifs_.size(); ++i) perifs_[i]->DataSend(now, data);
}

void VZelDECTModem::ActivityTick(std::uint32_t now) {
  if (tickSeen_ && now == lastTick_) return;
  tickSeen_ = true;
  lastTick_ = now;
  if (restartPending_) {
    restartPending_ = false;
    const std::string why = std::move(restartWhy_);
    restartWhy_.clear();
    Trace(1, "Device restarted: " + why);
    ResetConnectionAll(now);
    Restart();
    if (OnDeviceRestarted) OnDeviceRestarted(this, why);
  }
  for (std::size_t i = 0; i < switchers_.size(); ++i) switchers_[i]->PollTimer(*dataMode_, now, *timeouts_);
  TickAll(now);
}
