#include "app/send_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string_view>

#include "app/file_line.h"
#include "platform/os/event_loop.h"
#include "base/hex_codec.h"
#include "base/range_list.h"
#include "base/scan.h"
#include "base/timing.h"
#include "platform/os/codepage.h"
#include "platform/os/tick.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"

namespace {

// User-data capacity in characters of one message and of one concatenated part, by
// alphabet (unsupported, GSM 7-bit, 8-bit, UCS2); a message has at most 255 parts.
constexpr int kSingleChars[4] = {160, 160, 140, 70};
constexpr int kPartChars[4] = {153, 153, 134, 67};
constexpr int kMaxParts = 255;

bool SameAttributes(const os::FileAttributes& a, const os::FileAttributes& b) {
  return a.exists == b.exists && a.isDirectory == b.isDirectory && a.size == b.size && a.mtimeNs == b.mtimeNs &&
         a.ctimeNs == b.ctimeNs && a.inode == b.inode && a.device == b.device;
}

std::string Hex8(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// "$" and exactly 8 hex digits.
bool ParseId(const std::string& Text, std::uint32_t& Id) {
  if (Text.size() != 9 || Text[0] != '$') return false;
  std::uint32_t v = 0;
  for (std::size_t i = 1; i < Text.size(); ++i) {
    const int d = HexValue(Text[i], -1);
    if (d < 0) return false;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  Id = v;
  return true;
}

void AppendMR(std::string& List, int MR) {
  if (!List.empty()) List += ',';
  List += std::to_string(MR);
}

// Calls Fn with each reference of an MR list, in order, while it returns true. Whatever
// follows a number up to the next blank or comma is dropped; an item that does not
// begin with a number, and a number outside 0-255, go whole.
template <class F>
void WalkReferences(std::string Rest, F Fn) {
  for (;;) {
    CutSpaces(Rest, " ,");
    if (Rest.empty()) return;
    const std::size_t before = Rest.size();
    const int n = CutInt(Rest, -1);
    const bool number = Rest.size() < before;
    const std::size_t end = Rest.find_first_of(" ,");
    Rest.erase(0, end == std::string::npos ? Rest.size() : end);
    if (number && n >= 0 && n <= 255 && !Fn(static_cast<std::uint8_t>(n))) return;
  }
}

// Digits an address carries: TP-DA holds at most 20.
constexpr std::size_t kMaxAddressDigits = 20;

// The digits of a send-file phone, after the leading "+" (ParseNumberArg has taken it)
// and the blanks and dashes people write between digit groups; false when anything
// else is left or there are more digits than an address carries.
bool DialableDigits(const std::string& Number, std::string& Digits) {
  Digits.clear();
  for (char c : Number) {
    if (c == ' ' || c == '-') continue;
    if (c < '0' || c > '9') return false;
    Digits += c;
  }
  return !Digits.empty() && Digits.size() <= kMaxAddressDigits;
}

// Only the digits of a number ("+420 600-111" -> "420600111").
std::string DigitsOf(const std::string& Number) {
  std::string d;
  for (char c : Number)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

// The digits two numbers naming one recipient share at their end (see SameRecipient).
std::string RecipientTail(const std::string& Digits) {
  return Digits.size() <= 7 ? Digits : Digits.substr(Digits.size() - 7);
}

// A report's recipient names the line's number: the same digits, or one written in
// national and the other in international form (the shorter, of 7 digits at least,
// ends the longer). A report without a recipient is matched by its reference alone.
bool SameRecipient(const std::string& Report, const std::string& Line) {
  if (Report.empty() || Report == Line) return true;
  const std::string& shorter = Report.size() < Line.size() ? Report : Line;
  const std::string& longer = Report.size() < Line.size() ? Line : Report;
  return shorter.size() >= 7 && longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0;
}

// The text as the line keeps it: the short literal form leaves out control characters
// other than CR and LF, so the message leaves them out too (a NUL would otherwise
// reach the phone as '@').
std::string WithoutDroppedControls(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 || b == 13 || b == 10) out += c;
  }
  return out;
}

// How much of a refused line or text the log shows.
constexpr std::size_t kShownBytes = 200;

// Text in the code page as a log line shows it: control characters other than CR and
// LF as \xNN, and cut after kShownBytes with its length said, so that a binary or a
// huge line gives one short line of the log.
std::string ShownText(std::string_view Text) {
  const std::size_t end = std::min(Text.size(), kShownBytes);  // one byte a character
  std::string out;
  for (char c : Text.substr(0, end)) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 32 && b != 127) || b == 13 || b == 10) {  // the log writes CR and LF as \r and \n
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  if (end < Text.size()) out += "... (" + std::to_string(Text.size()) + " bytes)";
  return out;
}

}  // namespace

TSendFile::TSendFile(VZelSMSList& List, TGatewayContext& Context) : list_(List), ctx_(Context) {
  file_.OnTrouble = [this](const std::string& Text) { ctx_.LogTrouble(Text); };
  file_.Claim = &claim_;
}

TSendFile::~TSendFile() { ReleaseClaim(); }

std::uint32_t TSendFile::RecordOfId(std::uint32_t Id) const {
  const auto it = idToSerial_.find(Id);
  return it == idToSerial_.end() ? 0 : it->second;
}

void TSendFile::Pass() { RunPass(); }

void TSendFile::Stop() {
  stopping_ = true;
  stored_ = os::FileAttributes();
  RunPass();
  stopping_ = false;
}

bool TSendFile::Serve() {
  present_ = false;
  if (FileName != claimed_) {
    ReleaseClaim();  // a file named anew: the old one is free for others
    claimed_ = FileName;
  }
  if (FileName.empty()) return true;  // nothing to serve: the pass skips
  const os::FileClaim::Result claim = claim_.Claim(FileName);
  bool olderGateway = false;
  if (claim == os::FileClaim::Result::Held && !oldLock_.IsOpen()) {
    // Read-only, so that it does not keep the file system from being made read-only.
    // Made only for gateways of older versions: one that cannot be made is no reason
    // to leave the file alone.
    const std::string path = LockPath(FileName);
    if (oldLock_.Open(path, os::FileAccess::Read, os::FileShare::None, os::FileDisposition::OpenAlways)) {
      oldLockPath_ = path;
    } else if (oldLock_.Error() == os::FileError::SharingViolation) {
      olderGateway = true;
      claim_.Release();
      claimed_.clear();
    }
  }
  if (claim == os::FileClaim::Result::Held && !olderGateway) {
    present_ = true;
    if (leftAlone_) ctx_.LogEventAlways(": The send file " + FileName + " is free: this gateway serves it now");
    leftAlone_ = false;
    return true;
  }
  // Not there: the pass finds nothing to read (a claim held on the file it named is kept).
  if (claim == os::FileClaim::Result::NoFile) return true;
  ReleaseOldLock();
  if (leftAlone_) return false;
  leftAlone_ = true;
  if (claim != os::FileClaim::Result::Failed) {
    const std::string text =
        "The send file " + FileName + " is served by another gateway: this one leaves it alone until that one ends";
    ctx_.LogEventAlways(": " + text);
    std::fprintf(stderr, "%s\n", ctx_.ToFile(text).c_str());
    std::fflush(stderr);
  } else {
    ctx_.LogTrouble("Cannot lock the send file " + FileName + ": " + ErrorReason(claim_.ErrorNumber()) +
                    "; it is left alone until it can be");
  }
  return false;
}

void TSendFile::ReleaseClaim() {
  claim_.Release();
  ReleaseOldLock();
}

void TSendFile::ReleaseOldLock() {
  if (!oldLock_.IsOpen()) return;
  // Gone with the claim, so that no stray file stays beside the send file: only the one
  // this gateway holds, not one that another made since a user deleted this one.
  const os::FileAttributes mine = oldLock_.Attributes(), named = os::GetFileAttributes(oldLockPath_);
  if (mine.exists && named.exists && mine.inode == named.inode && mine.device == named.device)
    os::DeleteFile(oldLockPath_);
  oldLock_.Close();
  oldLockPath_.clear();
}

void TSendFile::RunPass() {
  if (!Serve()) {
    ++skipped_;
    return;
  }
  LoadReports();
  if (present_) file_.Recover(FileName);  // a rewrite a crash interrupted is completed before anyone reads on
  // Nothing is sent or received while a pass runs: a pass over a long backlog (a file
  // of kPacedFileBytes or more), which takes a good part of a second, comes round only
  // every kPassShare times its length. Short files are read every time.
  const std::uint32_t start = os::GetTickCount();
  if (!stopping_ && lastPassMs_ * kPassShare > 1000 &&
      !TimeoutElapsed(lastPassStart_, lastPassMs_ * kPassShare, start))
    return;
  lastPassMs_ = 0;
  // The file claimed, which a pass reads and writes whatever its name names meanwhile.
  const os::FileAttributes fresh = present_ ? claim_.Attributes() : os::FileAttributes();
  ExpireReports();
  if (!fresh.exists || fresh.isDirectory) {
    SaveReports();
    ++skipped_;
    return;
  }
  // A last line still waiting for its end is looked at again even in an unchanged file:
  // it is taken once it has stayed as it is long enough.
  if ((delivered_.empty() || reportsOffered_) && finished_.empty() && !file_.LineWaiting() &&
      SameAttributes(fresh, stored_)) {
    SaveReports();
    ++skipped_;
    return;
  }
  ++processed_;
  struct Timed {
    TSendFile& self;
    std::uint32_t start;
    ~Timed() {
      self.lastPassStart_ = start;
      self.lastPassMs_ =
          self.lastPassBytes_ >= kPacedFileBytes ? std::min<std::uint32_t>(os::GetTickCount() - start, 60000) : 0;
    }
  } timed{*this, start};
  lastPassBytes_ = fresh.size;
  if (!file_.Open(FileName, false)) return;
  std::string bytes;
  if (!file_.ReadLines(bytes)) {
    file_.Close();
    return;
  }

  Undo undo{finished_, delivered_, pending_, {}};
  afterWrite_.clear();
  queuedThisPass_ = &undo.queuedIds;
  queueFull_ = false;
  lines_.SetText(bytes);
  bool changed = false;
  bool dropped = false;  // empty lines left out: the file is written, though no line changed
  // SENT lines a waiting report may belong to: (order of sending, index), as read.
  std::vector<std::pair<std::uint64_t, int>> claims;
  // Lines are read into the free slot at the end; a claimed one keeps it and a new slot
  // follows (the deque grows without moving what it holds).
  std::deque<ReadLine> claimed(1);
  for (int i = 0; i < lines_.Count();) {
    if (TrimCtl(lines_[i].substr(TSharedTextFile::MarkLength(lines_[i]))).empty()) {  // a mark alone is no line
      lines_.Delete(i);  // the same index holds the next line now
      dropped = true;
      continue;
    }
    std::string line = lines_[i];
    bool lineChanged = false;
    ReadLine& read = claimed.back();
    if (ProcessLine(line, lineChanged, read, !delivered_.empty())) {
      const auto order = sentOrder_.empty() ? sentOrder_.end() : sentOrder_.find(std::hash<std::string>{}(lines_[i]));
      claims.emplace_back(order == sentOrder_.end() ? 0 : order->second, static_cast<int>(claimed.size()) - 1);
      read.index = i;
      claimed.emplace_back();
    }
    if (lineChanged) {
      lines_.SetString(i, line);
      changed = true;
    }
    ++i;
  }
  // The line sent last takes a report first: this run's in the order it sent them,
  // then earlier runs' from the end of the file.
  std::sort(claims.rbegin(), claims.rend());
  for (const auto& [order, k] : claims) {
    const ReadLine& read = claimed[static_cast<std::size_t>(k)];
    const int i = read.index;
    std::string line = lines_[i];
    bool lineChanged = false;
    WriteSent(line, lineChanged, read);
    if (lineChanged) {
      lines_.SetString(i, line);
      changed = true;
    }
  }
  queuedThisPass_ = nullptr;
  reportsOffered_ = !changed;

  if (changed || dropped) {
    for (int i = lines_.Count() - 1; i >= 0; --i)
      if (lines_[i].empty()) lines_.Delete(i);
    const std::string content = lines_.Text();
    bool carried = false;
    if (!file_.Replace(content, carried)) {
      os::DebugNotice("send file: cannot write " + FileName + "; the pass is undone");
      Rollback(undo);
      stored_ = os::FileAttributes();
      afterWrite_.clear();
      file_.Close();
      if (countOwed_) ShowCount();
      return;
    }
    const os::FileAttributes now = claim_.Attributes();
    // Lines that arrived meanwhile are not processed yet: the next pass must read them.
    stored_ = (!carried && now.size == file_.Length()) ? now : os::FileAttributes();
  } else {
    stored_ = fresh;
    if (file_.ReadLength() != fresh.size) stored_ = os::FileAttributes();
  }
  if (queueFull_) stored_ = os::FileAttributes();  // new lines are still waiting
  file_.Close();
  ForgetGoneLines();

  std::vector<std::function<void()>> effects;
  effects.swap(afterWrite_);
  for (auto& e : effects) e();
  // Reports the file now holds as applied leave the side file only after it.
  SaveReports();
  if (countOwed_) ShowCount();
  if (!finished_.empty()) ctx_.Terminal(termKindMessage, "sentSMSs.Count=" + std::to_string(finished_.size()));
}

bool TSendFile::ProcessLine(std::string& Line, bool& Changed, ReadLine& r, bool MayClaim) {
  // The line is read as UTF-8 (older producers' lines in the code page are converted and
  // written back in it, so a line keeps its one encoding), and only its phone and text
  // go to the code page, for the message. A #code names a character of the code page.
  // A byte-order mark before the line (a batch from a tool that begins its output with
  // one, appended to the file) is no part of it.
  r.mark = Line.substr(0, TSharedTextFile::MarkLength(Line));
  const std::string text = Line.substr(r.mark.size());
  r.asUtf8 = ctx_.AsUtf8(text);
  r.inCodePage = r.asUtf8 != text;  // every byte of the code page above 127 is longer in UTF-8
  TFileLine& f = r.f;
  ParseFileLine(r.asUtf8, f, ctx_.CodePage);
  r.phoneUtf8 = f.Phone;
  r.textUtf8 = f.Text;
  f.Phone = ctx_.FromFile(r.phoneUtf8);
  f.Text = ctx_.FromFile(r.textUtf8);
  std::string state = f.HasState ? f.State : std::string("NEW");
  std::string mr = f.MR;
  std::string first;
  bool readDone = false;
  // A line that becomes INVALID says why in the log, once: one read as INVALID stays so
  // without a word.
  const auto refuse = [&](const char* Why) {
    if (state != "INVALID")
      Refuse(std::string(": INVALID LINE, ") + Why + ", MSG NOT SENT: " + ShownText(ctx_.FromFile(TrimCtl(r.asUtf8))));
    state = "INVALID";
  };
  // Cut short, broken by a line end or run together: what it says cannot be known, and
  // the rest of it may come as a line of its own.
  const char* unreadable = f.Unclosed ? "A QUOTE IS NOT CLOSED" : "A VALUE CANNOT BE READ";

  if (f.Phone.empty()) {
    refuse(f.Unreadable ? unreadable : "NO PHONE NUMBER");
  } else {
    std::string rest = state, run;
    bool ended = true;
    CutTokenEx(rest, ended, "-.", first);
    ended = true;
    CutTokenEx(rest, ended, "-.", run);
    first = os::AnsiUpperCase(first);
    run = os::AnsiUpperCase(run);
    if (first == "NEW" || (first == "WORKING" && run != RunId)) {
      if (stopping_) return false;  // the next run sends it
      if (f.Unreadable) {
        refuse(unreadable);
      } else {
        if (queuedThisPass_ && queuedThisPass_->size() >= kQueuedPerPass) {
          queueFull_ = true;  // taken by a later pass, the line as it stands
          return false;
        }
        QueueMessage(f.Phone, f.Text, state);
      }
    } else if (first == "WORKING") {
      std::uint32_t id = 0;
      const std::string before = state, mrBefore = mr;
      if (ParseId(rest, id)) FinishOwn(id, f.Phone, f.Text, state, mr);
      // Still on its way, as this run wrote it: a long backlog of such lines is
      // neither formatted nor compared again on every pass.
      if (state == before && mr == mrBefore) return false;
    } else if (first == "SENT") {
      if (!ConsumeReports(f.Phone, state, mr, MayClaim)) return true;
    } else if (state == "DONE") {
      readDone = true;
    } else if (state != "ERROR") {
      refuse("UNKNOWN STATE");
    }
  }
  WriteLine(Line, Changed, r, first, state, mr, readDone);
  return false;
}

void TSendFile::Refuse(const std::string& Text) {
  afterWrite_.push_back([this, Text] { ctx_.LogEventAlways(Text); });
}

void TSendFile::WriteSent(std::string& Line, bool& Changed, const ReadLine& R) {
  std::string state = R.f.HasState ? R.f.State : std::string("SENT"), mr = R.f.MR;
  ConsumeReports(R.f.Phone, state, mr, false);
  WriteLine(Line, Changed, R, "SENT", state, mr, false);
}

void TSendFile::WriteLine(std::string& Line, bool& Changed, const ReadLine& R, const std::string& First,
                          const std::string& State, const std::string& MR, bool ReadDone) {
  std::string out;
  if (ReadDone || State != "DONE" || Leave) {
    out = "STATE=" + QuoteValue(State) + " PHONE=" + QuoteValue(R.phoneUtf8) + " TEXT=" + QuoteLiteral(R.textUtf8) +
          " MR=" + QuoteValue(MR) + R.f.Kept;
    if (R.inCodePage) {
      // Unless its bytes would then read as UTF-8 (a code page character's byte next to
      // one that was alone before): that line is written in UTF-8, where it means the same.
      std::string asWritten = os::Utf8ToCodePage(ctx_.CodePage, out);
      if (!os::IsValidUtf8(asWritten)) out = std::move(asWritten);
    }
    out.insert(0, R.mark);  // where it stood; a line removed takes it along
  }
  if (out == Line) return;  // a line the pass does not change keeps its bytes
  if ((First == "SENT" && !sentOrder_.empty()) || State == "SENT") {
    // Its place in the order of sending goes with its text.
    std::uint64_t order = 0;
    const auto old = sentOrder_.empty() ? sentOrder_.end() : sentOrder_.find(std::hash<std::string>{}(Line));
    if (old != sentOrder_.end()) {
      order = old->second;
      sentOrder_.erase(old);
    }
    if (First == "WORKING") order = ++sentCount_;
    if (State == "SENT" && order != 0) sentOrder_[std::hash<std::string>{}(out)] = order;
  }
  Line = out;
  Changed = true;
}

bool TSendFile::QueueMessage(const std::string& Phone, const std::string& LineText, std::string& State) {
  std::string number, digits;
  std::uint8_t type = 0;
  const auto refuse = [&](const std::string& Why) {
    State = "INVALID";
    Refuse(": " + Why + ", MSG NOT SENT: PHONE=\"" + ShownText(Phone) + "\" TEXT=\"" + ShownText(LineText) + "\"");
    return false;
  };
  // Cut to what an address holds, or with letters turned into other digits, it
  // would reach someone else.
  if (!ParseNumberArg(Phone, number, type) || !DialableDigits(number, digits)) return refuse("INVALID PHONE NUMBER");
  const std::string Text = WithoutDroppedControls(LineText);
  const std::int32_t limit = ThreeAttempts ? 3 : 0;
  list_.BeginUpdate();
  VZelSMSRecord* rec = list_.AddRecord("PC", 0);
  rec->SetState(SMSBEINGSTORED);
  rec->SetMessageType(SMT_SUBMIT);
  rec->SetFirstOctetFlag(SMS_FO_SRR, !NoConfirm);
  rec->SetNumberText(Phone);
  rec->SetText(Text);
  rec->SetSendAttemptLimit(limit);
  const std::uint8_t alphabet = rec->GetAlphabet() < 4 ? rec->GetAlphabet() : 1;
  const int length = static_cast<int>(Text.size());
  const bool multi = length > kSingleChars[alphabet];
  const int parts = multi ? (length + kPartChars[alphabet] - 1) / kPartChars[alphabet] : 1;
  std::string why;
  if (rec->GetNumber().empty()) why = "INVALID PHONE NUMBER";
  else if (parts > kMaxParts)
    why = "INVALID LINE, TEXT TOO LONG (" + std::to_string(parts) + " PARTS, AT MOST " + std::to_string(kMaxParts) + ")";
  if (!why.empty()) {
    list_.DeleteSMS(rec);
    list_.EndUpdate();
    return refuse(why);
  }
  rec->splitIfNeeded();
  if (multi && rec->GetPartCount() == 0) {
    // Every concatenation reference is in use: the line waits for a later pass.
    list_.DeleteSMS(rec);
    list_.EndUpdate();
    return false;
  }
  for (int i = 0; i < rec->GetPartCount(); ++i) rec->GetPart(i)->SetSendAttemptLimit(limit);
  rec->AddOperation("", SMSOP_SEND);
  const std::uint32_t id = nextId_++;
  idToSerial_[id] = rec->GetSerial();
  std::vector<std::uint32_t>& serials = idSerials_[id];
  serials.push_back(rec->GetSerial());
  for (int i = 0; i < rec->GetPartCount(); ++i) serials.push_back(rec->GetPart(i)->GetSerial());
  for (std::uint32_t s : serials) ownSerials_[s] = id;
  list_.EndUpdate();
  if (queuedThisPass_) queuedThisPass_->push_back(id);
  State = "WORKING-" + RunId + "-$" + Hex8(id);
  ++pending_;
  return true;
}

void TSendFile::FinishOwn(std::uint32_t Id, const std::string& Phone, const std::string& Text, std::string& State,
                          std::string& MR) {
  const auto idIt = idToSerial_.find(Id);
  if (idIt == idToSerial_.end()) return;  // not a record of this run: the line stays as it is
  const std::uint32_t serial = idIt->second;
  VZelSMSRecord* msg = list_.FindRecordBySerial(serial);
  const std::string success = NoConfirm ? "DONE" : "SENT";
  auto forget = [this, Id, serial] {
    idToSerial_.erase(Id);
    ForgetSerials(Id);
    if (VZelSMSRecord* r = list_.FindRecordBySerial(serial)) list_.DeleteSMS(r);
  };

  const auto own = finished_.find(serial);
  if (own != finished_.end()) {
    const bool failed = own->second.Failed;
    const int mr = (msg && !msg->IsDisposed()) ? msg->GetMR() : own->second.MR;
    finished_.erase(own);
    if (msg)
      for (int p = msg->GetPartCount() - 1; p >= 0; --p) finished_.erase(msg->GetPart(p)->GetSerial());
    MR = std::to_string(mr);
    State = failed ? "ERROR" : success;
    if (State == "DONE" || State == "ERROR") --pending_;
    const std::string what = (failed ? ": MSG CANNOT BE SENT: PHONE=\"" : ": Message sent: PHONE=\"") + Phone +
                             "\" TEXT=\"" + Text + "\"";
    afterWrite_.push_back([this, what, forget] {
      ctx_.LogEvent(what);
      ctx_.CountSent();
      forget();
    });
    return;
  }
  // At a stop, a message not sent yet goes back to NEW for the next run; one the modem
  // may have sent without its answer having come is said to be sent again.
  auto giveBack = [&](bool MaybeSent) {
    State = "NEW";
    MR.clear();
    if (!MaybeSent) return;
    const std::string what = ": Message to \"" + Phone + "\" was on its way when the gateway stopped: it is sent again, so it may arrive twice";
    afterWrite_.push_back([this, what] { ctx_.LogEvent(what); });
  };
  auto inFlight = [&](VZelSMSRecord* r) { return r && IsSendInFlight && IsSendInFlight(r); };
  if (!msg || msg->GetPartCount() == 0) {
    if (stopping_ && msg) giveBack(inFlight(msg));
    return;
  }

  bool missing = false, failed = false;
  std::vector<std::uint32_t> found;
  for (int p = msg->GetPartCount() - 1; p >= 0; --p) {
    VZelSMSRecord* part = msg->GetPart(p);
    const auto it = finished_.find(part->GetSerial());
    if (it == finished_.end()) {
      missing = true;
      continue;
    }
    if (it->second.Failed) failed = true;
    else AppendMR(MR, part->GetMR());
    found.push_back(part->GetSerial());
    finished_.erase(it);
  }
  afterWrite_.push_back([this, found] {
    for (std::uint32_t s : found)
      if (VZelSMSRecord* r = list_.FindRecordBySerial(s)) list_.DeleteSMS(r);
  });
  if (missing && !failed) {
    if (stopping_) {
      // Parts sent in this pass or an earlier one (their references are in MR) go
      // again with the others.
      bool maybeSent = !MR.empty();
      for (int p = 0; p < msg->GetPartCount(); ++p) maybeSent = maybeSent || inFlight(msg->GetPart(p));
      giveBack(maybeSent);
    }
    return;
  }
  State = failed ? "ERROR" : success;
  if (State == "DONE" || State == "ERROR") --pending_;
  afterWrite_.push_back(forget);
}

void TSendFile::ForgetGoneLines() {
  if (sentOrder_.empty()) return;
  std::map<std::size_t, std::uint64_t> kept;
  for (int i = 0; i < lines_.Count() && kept.size() < sentOrder_.size(); ++i) {
    const auto it = sentOrder_.find(std::hash<std::string>{}(lines_[i]));
    if (it != sentOrder_.end()) kept.insert(*it);
  }
  sentOrder_.swap(kept);
}

void TSendFile::SetFileName(const std::string& Name) {
  if (Name == FileName) return;
  const std::string old = FileName;
  // The old side file complete first, whatever was not written to it yet.
  LoadReports();
  SaveReports();
  FileName = Name;
  stored_ = os::FileAttributes();
  reportsOffered_ = false;
  if (old.empty()) return;
  const bool moved = !os::GetFileAttributes(old).exists;
  reportsLoaded_ = false;
  if (!moved && reportsSaved_) {
    // Another file: what waits stays beside the file it was kept for.
    delivered_.clear();
    return;
  }
  // The file was moved (or its side file cannot be written): what waits goes along,
  // with whatever the new name kept already.
  LoadReports();
  reportsSaved_ = false;
  SaveReports();
  if (reportsSaved_) os::DeleteFile(ReportsPath(old));
}

void TSendFile::ForgetSerials(std::uint32_t Id) {
  const auto it = idSerials_.find(Id);
  if (it == idSerials_.end()) return;
  for (std::uint32_t s : it->second) ownSerials_.erase(s);
  idSerials_.erase(it);
}

bool TSendFile::IsDelivered(int MR, const std::string& Phone) const {
  const std::string digits = DigitsOf(Phone);
  for (const auto& [key, d] : delivered_)
    if (d.MR == MR && (Phone.empty() || SameRecipient(d.Recipient, digits))) return true;
  return false;
}

std::string TSendFile::Described(const Delivered& D) {
  return "MR=\"" + std::to_string(D.MR) + "\" PHONE=\"" + (D.Recipient.empty() ? std::string() : "+" + D.Recipient) +
         "\"";
}

void TSendFile::ExpireReports() {
  const std::uint32_t now = os::GetTickCount();
  for (auto it = delivered_.begin(); it != delivered_.end();) {
    const Delivered& d = it->second;
    if (!TimeoutElapsed(d.Since, kReportKeepMs, now)) {
      ++it;
      continue;
    }
    ctx_.LogEvent(": Status report matches no message: " + Described(d));
    it = delivered_.erase(it);
    reportsSaved_ = false;
  }
}

TSendFile::DeliveredMap::iterator TSendFile::FindReport(std::uint8_t MR, const std::string& Digits) {
  // The oldest report of this reference for this recipient, or one without a recipient.
  for (const std::string& tail : {RecipientTail(Digits), std::string()}) {
    auto [a, b] = delivered_.equal_range(DeliveredKey{MR, tail});
    for (auto it = a; it != b; ++it)
      if (SameRecipient(it->second.Recipient, Digits)) return it;
    if (Digits.empty()) break;
  }
  return delivered_.end();
}

bool TSendFile::TakeReport(std::uint8_t MR, const std::string& Digits, bool Take) {
  const auto it = FindReport(MR, Digits);
  if (it == delivered_.end()) return false;
  if (Take) {
    delivered_.erase(it);
    reportsSaved_ = false;
  }
  return true;
}

void TSendFile::DropReportsOf(std::uint8_t MR, const std::string& Digits) {
  LoadReports();
  bool dropped = false;
  for (auto it = FindReport(MR, Digits); it != delivered_.end(); it = FindReport(MR, Digits)) {
    ctx_.LogEvent(": Status report dropped, a new message to its number took its reference: " + Described(it->second));
    delivered_.erase(it);
    reportsSaved_ = false;
    dropped = true;
  }
  // Gone from the side file before the new message's line can be written with the
  // reference: a kill in between must not bring the report back to finish it.
  if (dropped) SaveReports();
}

bool TSendFile::ConsumeReports(const std::string& Phone, std::string& State, std::string& MR, bool Defer) {
  const std::string digits = DigitsOf(Phone);
  if (Defer && !delivered_.empty()) {
    bool waiting = false;
    WalkReferences(MR, [&](std::uint8_t n) { return !(waiting = TakeReport(n, digits, false)); });
    if (waiting) return false;
  }
  std::string kept;
  WalkReferences(MR, [&](std::uint8_t n) {
    if (!TakeReport(n, digits)) AppendMR(kept, n);
    return true;
  });
  MR = kept;
  if (kept.empty()) {
    State = "DONE";
    --pending_;
  }
  return true;
}

// One line per waiting report: its reference, its recipient's digits and, in seconds
// since the epoch, when it was read (ticks do not outlive the run).
void TSendFile::LoadReports() {
  if (reportsLoaded_ || FileName.empty()) return;
  reportsLoaded_ = true;
  std::string bytes;
  if (!os::ReadWholeFile(ReportsPath(FileName), bytes)) return;
  TStringList lines;
  lines.SetText(bytes);
  const std::uint32_t now = os::GetTickCount();
  const std::int64_t wall = static_cast<std::int64_t>(std::time(nullptr));
  for (int i = 0; i < lines.Count(); ++i) {
    TFileLine f;
    ParseFileLine(lines[i], f);
    std::string mrText = f.MR;
    const int mr = CutInt(mrText, -1);
    const std::int64_t read = std::atoll(f.Time.c_str());
    if (!mrText.empty() || mr < 0 || mr > 255 || f.Time.empty()) continue;
    // Its age so far counts against the time it may wait; a clock set back gives none.
    const std::int64_t ageMs = std::clamp<std::int64_t>((wall - read) * 1000, 0, kReportKeepMs);
    const std::string recipient = DigitsOf(f.Phone);
    const DeliveredKey key{static_cast<std::uint8_t>(mr), RecipientTail(recipient)};
    auto [a, b] = delivered_.equal_range(key);
    if (std::any_of(a, b, [&](const auto& e) { return e.second.Recipient == recipient; })) continue;
    delivered_.emplace(key, Delivered{static_cast<std::uint8_t>(mr), recipient, now - static_cast<std::uint32_t>(ageMs)});
  }
  reportsOffered_ = false;
}

namespace {
std::string ReportLine(std::uint8_t MR, const std::string& Recipient, std::uint32_t Since, std::uint32_t Now,
                       std::int64_t Wall) {
  return "MR=\"" + std::to_string(MR) + "\" PHONE=\"" + Recipient + "\" TIME=\"" +
         std::to_string(Wall - static_cast<std::int64_t>((Now - Since) / 1000)) + "\"\r\n";
}
}  // namespace

void TSendFile::SaveReports() {
  if (reportsSaved_ || FileName.empty()) return;
  const std::uint32_t now = os::GetTickCount();
  const std::int64_t wall = static_cast<std::int64_t>(std::time(nullptr));
  std::string text;
  for (const auto& [key, d] : delivered_) text += ReportLine(d.MR, d.Recipient, d.Since, now, wall);
  reportsSaved_ = os::ReplaceOrDeleteFile(ReportsPath(FileName), text);
  if (!reportsSaved_) os::DebugNotice("send file: cannot write " + ReportsPath(FileName));
}

void TSendFile::AppendReport(const Delivered& D) {
  // Appended, not rewritten: a burst of reports costs one short write each. The file
  // is the page cache's at once, which is what a crash of the program needs.
  if (FileName.empty()) return;
  os::File f;
  std::int64_t end = 0;
  const bool ok =
      f.Open(ReportsPath(FileName), os::FileAccess::Write, os::FileShare::Read, os::FileDisposition::OpenAlways) &&
      f.Append(ReportLine(D.MR, D.Recipient, D.Since, D.Since, static_cast<std::int64_t>(std::time(nullptr))), end);
  if (!ok) reportsSaved_ = false;  // the next pass writes them all
}

void TSendFile::Rollback(const Undo& U) {
  finished_ = U.finished;
  delivered_ = U.delivered;
  reportsSaved_ = false;
  pending_ = U.pending;
  for (std::uint32_t id : U.queuedIds) {
    const auto it = idToSerial_.find(id);
    if (it == idToSerial_.end()) continue;
    if (VZelSMSRecord* r = list_.FindRecordBySerial(it->second)) list_.DeleteSMS(r);
    idToSerial_.erase(it);
    ForgetSerials(id);
  }
}

void TSendFile::ShowCount() {
  countOwed_ = false;
  std::string text = "Active SMS count is " + std::to_string(pending_) + ", file processed=" +
                     std::to_string(processed_) + ", file skipped=" + std::to_string(skipped_);
  if (text == countShown_) return;
  countShown_ = std::move(text);
  ctx_.Terminal(termKindInfo, countShown_);
}

void TSendFile::ChangedSMS(int Kind, VZelSMSRecord* Record) {
  // A pass that queues a backlog changes the list once per message: the traffic log,
  // which keeps only its latest part, gets one line for the whole pass.
  if (Kind != 2) {
    if (queuedThisPass_ != nullptr) countOwed_ = true;
    else ShowCount();
  }
  if (Kind == 3 || !Record || Record->IsDisposed()) return;
  if (Record->GetState() == SMS_DELETING) return;  // on its way out: nothing more to learn
  const std::uint8_t type = Record->GetMessageType();
  if (Record->IsDisposed()) return;
  if (type == SMT_SUBMIT) {
    const std::uint32_t serial = Record->GetSerial();
    if (!IsOwnRecord(serial)) return;
    if (Record->GetState() == SMSSIMSENT && !finished_.count(serial)) {
      finished_[serial] = Finished{false, Record->GetMR()};
      DropReportsOf(Record->GetMR(), DigitsOf(Record->GetNumber()));
    }
    std::string key;
    std::uint8_t status = 0;
    if (Kind == 2 && Record->GetState() == SMSBEINGSTORED && Record->GetOperation(0, key, status) &&
        status == SMSOP_FAILED && !finished_.count(serial))
      finished_[serial] = Finished{true, 0};
  } else if (type == SMT_STATUS_REPORT) {
    if (Record->GetTPST() == 0) {
      const std::uint8_t mr = Record->GetMR();
      const std::string recipient = DigitsOf(Record->GetNumber());
      const DeliveredKey key{mr, RecipientTail(recipient)};
      // A report may come before the first pass; one the side file holds already (the
      // modem lists it again after a restart) is not kept twice.
      LoadReports();
      auto [a, b] = delivered_.equal_range(key);
      const bool known = std::any_of(a, b, [&](const auto& e) { return e.second.Recipient == recipient; });
      if (!known) {
        const auto added = delivered_.emplace(key, Delivered{mr, recipient, os::GetTickCount()});
        reportsOffered_ = false;
        AppendReport(added->second);  // kept before the modem is told it may delete it
      }
    }
    list_.DeleteSMS(Record);
  }
}
