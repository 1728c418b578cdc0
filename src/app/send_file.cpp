#include "app/send_file.h"

#include <cstdio>

#include "app/file_line.h"
#include "platform/os/event_loop.h"
#include "base/hex_codec.h"
#include "base/range_list.h"
#include "base/scan.h"
#include "platform/os/codepage.h"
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

}  // namespace

TSendFile::TSendFile(VZelSMSList& List, TGatewayContext& Context) : list_(List), ctx_(Context) {}

std::uint32_t TSendFile::RecordOfId(std::uint32_t Id) const {
  const auto it = idToSerial_.find(Id);
  return it == idToSerial_.end() ? 0 : it->second;
}

void TSendFile::Pass() {
  file_.CarryLate();
  const os::FileAttributes fresh = FileName.empty() ? os::FileAttributes() : os::GetFileAttributes(FileName);
  if (!fresh.exists || fresh.isDirectory) {
    ++skipped_;
    return;
  }
  if (deliveredCount_ == 0 && finished_.empty() && SameAttributes(fresh, stored_)) {
    ++skipped_;
    return;
  }
  ++processed_;
  if (!file_.Open(FileName, false)) return;
  std::string bytes;
  if (!file_.ReadAll(bytes)) {
    file_.Close();
    return;
  }

  Undo undo{finished_, delivered_, deliveredCount_, pending_, {}};
  afterWrite_.clear();
  queuedThisPass_ = &undo.queuedIds;
  lines_.SetText(bytes);
  bool changed = false;
  for (int i = 0; i < lines_.Count();) {
    if (TrimCtl(lines_[i]).empty()) {
      lines_.Delete(i);  // the same index holds the next line now
      changed = true;
      continue;
    }
    std::string line = lines_[i];
    bool lineChanged = false;
    ProcessLine(line, lineChanged);
    if (lineChanged) {
      lines_.SetString(i, line);
      changed = true;
    }
    ++i;
  }
  queuedThisPass_ = nullptr;

  if (changed) {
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
      return;
    }
    const os::FileAttributes now = os::GetFileAttributes(FileName);
    // Lines that arrived meanwhile are not processed yet: the next pass must read them.
    stored_ = (!carried && now.size == static_cast<std::int64_t>(content.size())) ? now : os::FileAttributes();
  } else {
    stored_ = fresh;
    if (static_cast<std::int64_t>(bytes.size()) != fresh.size) stored_ = os::FileAttributes();
  }
  file_.Close();

  std::vector<std::function<void()>> effects;
  effects.swap(afterWrite_);
  for (auto& e : effects) e();
  if (!finished_.empty()) ctx_.Terminal(termKindMessage, "sentSMSs.Count=" + std::to_string(finished_.size()));
}

void TSendFile::ProcessLine(std::string& Line, bool& Changed) {
  TFileLine f;
  ParseFileLine(Line, f);
  std::string state = f.HasState ? f.State : std::string("NEW");
  std::string mr = f.MR;
  bool readDone = false;

  if (f.Phone.empty()) {
    state = "INVALID";
  } else {
    std::string rest = state, first, run;
    bool ended = true;
    CutTokenEx(rest, ended, "-.", first);
    ended = true;
    CutTokenEx(rest, ended, "-.", run);
    first = os::AnsiUpperCase(first);
    run = os::AnsiUpperCase(run);
    if (first == "NEW" || (first == "WORKING" && run != RunId)) {
      QueueMessage(f.Phone, f.Text, state);
    } else if (first == "WORKING") {
      std::uint32_t id = 0;
      if (ParseId(rest, id)) FinishOwn(id, f.Phone, f.Text, state, mr);
    } else if (first == "SENT") {
      ConsumeReports(state, mr);
    } else if (state == "DONE") {
      readDone = true;
    } else if (state != "ERROR") {
      state = "INVALID";
    }
  }

  std::string out;
  if (readDone || state != "DONE" || Leave) {
    out = "STATE=" + QuoteValue(state) + " PHONE=" + QuoteValue(f.Phone) + " TEXT=" + QuoteLiteral(f.Text) +
          " MR=" + QuoteValue(mr) + f.Kept;
  }
  if (out != Line) {
    Line = out;
    Changed = true;
  }
}

bool TSendFile::QueueMessage(const std::string& Phone, const std::string& Text, std::string& State) {
  std::string number;
  std::uint8_t type = 0;
  if (!ParseNumberArg(Phone, number, type) || number.empty()) {
    State = "INVALID";
    return false;
  }
  const std::int32_t limit = ThreeAttempts ? 3 : 0;
  list_.BeginUpdate();
  VZelSMSRecord* rec = list_.AddRecord("PC", 0);
  rec->SetState(SMSBEINGSTORED);
  rec->SetMessageType(SMT_SUBMIT);
  rec->SetFirstOctetFlag(SMS_FO_SRR, !NoConfirm);
  rec->SetNumberText(Phone);
  rec->SetText(Text);
  rec->SetSendAttemptLimit(limit);
  bool ok = !rec->GetNumber().empty();
  const std::uint8_t alphabet = rec->GetAlphabet() < 4 ? rec->GetAlphabet() : 1;
  const int length = static_cast<int>(Text.size());
  const bool multi = length > kSingleChars[alphabet];
  if (ok && multi && (length + kPartChars[alphabet] - 1) / kPartChars[alphabet] > kMaxParts) ok = false;
  if (!ok) {
    list_.DeleteSMS(rec);
    list_.EndUpdate();
    State = "INVALID";
    return false;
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
  ownSerials_[rec->GetSerial()] = id;
  for (int i = 0; i < rec->GetPartCount(); ++i) ownSerials_[rec->GetPart(i)->GetSerial()] = id;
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
    for (auto it = ownSerials_.begin(); it != ownSerials_.end();)
      it = (it->second == Id) ? ownSerials_.erase(it) : std::next(it);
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
  if (!msg || msg->GetPartCount() == 0) return;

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
  if (missing && !failed) return;
  State = failed ? "ERROR" : success;
  if (State == "DONE" || State == "ERROR") --pending_;
  afterWrite_.push_back(forget);
}

void TSendFile::ConsumeReports(std::string& State, std::string& MR) {
  std::string rest = MR, kept;
  for (;;) {
    CutSpaces(rest, " ,");
    if (rest.empty()) break;
    const std::size_t before = rest.size();
    const int n = CutInt(rest, -1);
    // Whatever follows the number up to the next blank or comma is dropped; an item
    // that does not begin with a number goes whole.
    const bool number = rest.size() < before;
    const std::size_t end = rest.find_first_of(" ,");
    rest.erase(0, end == std::string::npos ? rest.size() : end);
    if (!number) continue;
    if (n < 0 || n > 255) continue;
    if (delivered_.test(static_cast<std::size_t>(n))) {
      delivered_.reset(static_cast<std::size_t>(n));
      --deliveredCount_;
      continue;
    }
    AppendMR(kept, n);
  }
  MR = kept;
  if (kept.empty()) {
    State = "DONE";
    --pending_;
  }
}

void TSendFile::Rollback(const Undo& U) {
  finished_ = U.finished;
  delivered_ = U.delivered;
  deliveredCount_ = U.deliveredCount;
  pending_ = U.pending;
  for (std::uint32_t id : U.queuedIds) {
    const auto it = idToSerial_.find(id);
    if (it == idToSerial_.end()) continue;
    if (VZelSMSRecord* r = list_.FindRecordBySerial(it->second)) list_.DeleteSMS(r);
    idToSerial_.erase(it);
    for (auto o = ownSerials_.begin(); o != ownSerials_.end();)
      o = (o->second == id) ? ownSerials_.erase(o) : std::next(o);
  }
}

void TSendFile::ChangedSMS(int Kind, VZelSMSRecord* Record) {
  if (Kind != 2)
    ctx_.Terminal(termKindInfo, "Active SMS count is " + std::to_string(pending_) + ", file processed=" +
                                    std::to_string(processed_) + ", file skipped=" + std::to_string(skipped_));
  if (Kind == 3 || !Record || Record->IsDisposed()) return;
  if (Record->GetState() == SMS_DELETING) return;  // on its way out: nothing more to learn
  const std::uint8_t type = Record->GetMessageType();
  if (Record->IsDisposed()) return;
  if (type == SMT_SUBMIT) {
    const std::uint32_t serial = Record->GetSerial();
    if (!IsOwnRecord(serial)) return;
    if (Record->GetState() == SMSSIMSENT && !finished_.count(serial)) finished_[serial] = Finished{false, Record->GetMR()};
    std::string key;
    std::uint8_t status = 0;
    if (Kind == 2 && Record->GetState() == SMSBEINGSTORED && Record->GetOperation(0, key, status) &&
        status == SMSOP_FAILED && !finished_.count(serial))
      finished_[serial] = Finished{true, 0};
  } else if (type == SMT_STATUS_REPORT) {
    if (Record->GetTPST() == 0) {
      const std::size_t mr = Record->GetMR();
      if (!delivered_.test(mr)) {
        delivered_.set(mr);
        ++deliveredCount_;
      }
    }
    list_.DeleteSMS(Record);
  }
}
