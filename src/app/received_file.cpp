#include "app/received_file.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "app/file_line.h"
#include "platform/os/event_loop.h"
#include "base/format.h"
#include "base/hex_codec.h"
#include "base/pointer_list.h"
#include "base/scan.h"
#include "platform/os/codepage.h"
#include "platform/os/file.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"

std::string FormatRecvLine(const TRecvPart& Part) {
  const std::string state = Part.total != 0 ? "PARTIAL-" + std::to_string(Part.ref) + "-" + std::to_string(Part.total) +
                                                  "-" + std::to_string(Part.seq)
                                            : std::string("NEW");
  return "STATE=" + QuoteValue(state) + " PHONE=" + QuoteValue(Part.phone) + " TEXT=" + QuoteLiteral(Part.text) +
         " TIME=" + QuoteValue(Part.time);
}

bool CompareRecvPartKey(const TRecvPart* A, const TRecvPart* B) {
  if (A->ref != B->ref) return A->ref < B->ref;
  if (A->total != B->total) return A->total < B->total;
  if (A->phone != B->phone) {
    return std::lexicographical_compare(A->phone.begin(), A->phone.end(), B->phone.begin(), B->phone.end(),
                                        [](char x, char y) {
                                          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                        });
  }
  return A->seq <= B->seq;
}

bool CompareRecvPartLine(const TRecvPart* A, const TRecvPart* B) {
  if (!A->done) return true;  // not done first; two of them are in order as they stand
  if (!B->done) return false;
  return A->line <= B->line;
}

TReceivedFile::TReceivedFile(VZelSMSList& List, TGatewayContext& Context) : list_(List), ctx_(Context) {
  file_.OnTrouble = [this](const std::string& Text) { ctx_.LogTrouble(Text); };
}

TReceivedFile::~TReceivedFile() = default;

int TReceivedFile::FindOrAddRecvPart(std::int32_t Ref, std::int32_t Total, std::int32_t Seq, const std::string& Phone,
                                     const std::string& Text, const std::string& Time, std::uint32_t Record) {
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const TRecvPart& p = *parts_[i];
    const bool same = Total == 0 ? (p.total == 0 && Record != 0 && p.record == Record)
                                 : (p.total == Total && p.ref == Ref && p.seq == Seq && p.phone == Phone);
    if (same) return static_cast<int>(i);
  }
  auto p = std::make_unique<TRecvPart>();
  p->ref = Ref;
  p->total = Total;
  p->seq = Seq;
  p->phone = Phone;
  p->text = Text;
  p->time = Time;
  parts_.push_back(std::move(p));
  dirty_ = true;
  return static_cast<int>(parts_.size() - 1);
}

void TReceivedFile::ChangedSMS(int Kind, VZelSMSRecord* Record) {
  if (!Record) return;
  const std::uint32_t serial = Record->GetSerial();
  if (Kind == 3) {
    if (const auto it = taken_.find(serial); it != taken_.end()) {
      const auto at = std::find(onDisk_.begin(), onDisk_.end(), it->second);
      if (!it->second.empty() && at != onDisk_.end()) {
        onDisk_.erase(at);
        takenSaved_ = false;
      }
      taken_.erase(it);
    }
    for (auto& p : parts_)
      if (p->record == serial) p->record = 0;
    return;
  }
  if (Record->IsDisposed() || Record->GetState() == SMS_DELETING) return;
  if (taken_.count(serial) == 0 && Record->GetState() != SMS_UNKNOWN) {
    // Written before a stop whose deletion did not come to pass: taken already.
    LoadTaken();
    const std::string key = TakenKey(*Record);
    if (!key.empty() && std::find(onDisk_.begin(), onDisk_.end(), key) != onDisk_.end()) {
      taken_.emplace(serial, key);
      ctx_.Terminal(termKindMessage, "Message already in the received file: deleting it.");
    }
  }
  if (taken_.count(serial) != 0) {
    // Read again while its deletion was pending: still taken, and still to be deleted
    // once it holds its message again (not while it waits to be read).
    if (Record->GetState() != SMS_UNKNOWN) list_.DeleteSMS(Record);
    return;
  }
  const std::uint8_t type = Record->GetMessageType();
  if (Record->IsDisposed()) return;
  if (type == SMT_DELIVER) {
    std::int32_t ref = 0, total = 0, seq = 0;
    VZelSMSUDHElement e;
    for (int i = 0; i < Record->GetUDHCount(); ++i) {
      if (!Record->GetUDHElement(i, e) || e.FirstByte < 0) continue;
      const auto byte = [&e](std::size_t k) { return static_cast<std::int32_t>(static_cast<unsigned char>(e.Rest[k])); };
      if (e.IEI == 0 && e.Rest.size() >= 2) {
        ref = e.FirstByte;
        total = byte(0);
        seq = byte(1);
      } else if (e.IEI == 8 && e.Rest.size() >= 3) {
        ref = e.FirstByte * 256 + byte(0);
        total = byte(1);
        seq = byte(2);
      }
    }
    // The file is UTF-8; a UCS2 message's text comes from its own characters, so that
    // those the code page lacks (Cyrillic in a Czech gateway, emoji) arrive intact.
    const std::string phone = ctx_.ToFile(Record->GetNumber());
    const std::u16string ucs2 = Record->GetUCS2Text();
    const std::string text = ucs2.empty() ? ctx_.ToFile(Record->GetText()) : os::WideToMultiByte(os::CP_UTF8, ucs2);
    const std::string time = FormatDateTimePattern("yyyy-MM-dd HH:mm:ss", Record->GetSCTS());
    if (Record->IsDisposed()) return;
    // A part numbered 0 or above its count would wait for ever: it is a message of its own.
    std::string lone;
    if (total != 0 && (seq < 1 || seq > total)) {
      lone = ": Part " + std::to_string(seq) + " of " + std::to_string(total) + " (reference " + std::to_string(ref) +
             ") cannot be joined to others: written as a message of its own";
      total = 0;
    }
    const int i = total != 0 ? FindOrAddRecvPart(ref, total, seq, phone, text, time)
                             : FindOrAddRecvPart(Record->GetIndex(), 0, 0, phone, text, time, serial);
    TRecvPart& part = *parts_[static_cast<std::size_t>(i)];
    if (total == 0) part.lone = lone;
    // A record that joins a part already held is deleted in the next pass, not left behind.
    if (part.record != serial) dirty_ = true;
    part.record = serial;
  }
  if (Record->GetState() == SMS_READFAILED) {
    ctx_.Terminal(termKindMessage, "Deleting invalid message.");
    std::string pdu;
    try {
      pdu = Record->GetPDUText();
    } catch (const std::exception&) {
      pdu.clear();
    }
    ctx_.LogEventAlways(": Deleting invalid message[" + Record->GetStoreName() + "," +
                        std::to_string(Record->GetIndex()) + "]; pdu=" + pdu);
    list_.DeleteSMS(Record);
  }
}

namespace {

// Where each line of Bytes starts and how long it is without its end, split as
// TStringList::SetText splits (CR LF, LF or CR ends a line).
std::vector<TSharedTextFile::Range> LineSpans(const std::string& Bytes) {
  std::vector<TSharedTextFile::Range> out;
  std::size_t i = 0;
  while (i < Bytes.size()) {
    std::size_t j = i;
    while (j < Bytes.size() && Bytes[j] != '\r' && Bytes[j] != '\n') ++j;
    out.emplace_back(static_cast<std::int64_t>(i), static_cast<std::int64_t>(j - i));
    if (j < Bytes.size() && Bytes[j] == '\r') ++j;
    if (j < Bytes.size() && Bytes[j] == '\n') ++j;
    i = j;
  }
  return out;
}

}  // namespace

std::string TReceivedFile::TakenKey(const VZelSMSRecord& Record) {
  std::string pdu;
  try {
    pdu = Record.GetPDUText();
  } catch (const std::exception&) {
    return {};
  }
  if (pdu.empty()) return {};
  return Record.GetStoreName() + "," + std::to_string(Record.GetIndex()) + "," + pdu;
}

void TReceivedFile::LoadTaken() {
  if (takenLoaded_ || FileName.empty()) return;
  takenLoaded_ = true;
  std::string bytes;
  if (!os::ReadWholeFile(TakenPath(FileName), bytes)) return;
  for (const TSharedTextFile::Range& r : LineSpans(bytes))
    if (r.second > 0) onDisk_.push_back(bytes.substr(static_cast<std::size_t>(r.first), static_cast<std::size_t>(r.second)));
}

void TReceivedFile::SetFileName(const std::string& Name) {
  if (Name == FileName) return;
  const std::string old = FileName;
  LoadTaken();
  FileName = Name;
  if (old.empty()) return;
  // The messages it lists are in a received file and still in the modem, whichever file
  // is served now: they move along and are not written again.
  std::vector<std::string> moving;
  moving.swap(onDisk_);
  takenLoaded_ = false;
  LoadTaken();  // what the new name kept already
  for (std::string& key : moving)
    if (std::find(onDisk_.begin(), onDisk_.end(), key) == onDisk_.end()) onDisk_.push_back(std::move(key));
  takenSaved_ = false;
  SaveTaken();
  if (takenSaved_) os::DeleteFile(TakenPath(old));
}

void TReceivedFile::SaveTaken() {
  if (takenSaved_ || FileName.empty()) return;
  // Messages deleted while the gateway was down would stay for good: the oldest go.
  constexpr std::size_t kMostKept = 1000;
  if (onDisk_.size() > kMostKept) onDisk_.erase(onDisk_.begin(), onDisk_.end() - kMostKept);
  std::string text;
  for (const std::string& key : onDisk_) text += key + "\r\n";
  takenSaved_ = os::ReplaceOrDeleteFile(TakenPath(FileName), text);
  if (!takenSaved_) os::DebugNotice("received file: cannot write " + TakenPath(FileName));
}

void TReceivedFile::Pass() {
  file_.Recover(FileName);  // a rewrite a crash interrupted is completed before anyone reads on
  SaveTaken();
  if (!dirty_) return;
  if (!file_.Open(FileName, true)) return;
  std::string bytes;
  if (!file_.ReadLines(bytes)) {
    file_.Close();
    return;
  }
  const std::vector<TSharedTextFile::Range> spans = LineSpans(bytes);
  for (auto& p : parts_) {  // line indexes belong to this pass's reading of the file
    p->line = -1;
    p->done = false;
  }
  // Earlier lines of a part whose PARTIAL line stands in the file more than once (an
  // edit from outside); they go with it when it is joined.
  std::vector<std::pair<int, const TRecvPart*>> copies;
  for (int i = 0; i < static_cast<int>(spans.size()); ++i) {
    const auto& [from, length] = spans[static_cast<std::size_t>(i)];
    const std::string line = bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length));
    TFileLine f;
    ParseFileLine(ctx_.AsUtf8(line.substr(TSharedTextFile::MarkLength(line))), f);
    std::string state = os::AnsiUpperCase(f.State);
    if (!CutPrefix(state, "PARTIAL-")) continue;
    const int ref = CutInt(state, -1);
    CutPrefix(state, "-");
    const int total = CutInt(state, -1);
    CutPrefix(state, "-");
    const int seq = CutInt(state, -1);
    if (ref < 0 || total < 1 || seq < 1 || seq > total) continue;
    TRecvPart& part = *parts_[static_cast<std::size_t>(FindOrAddRecvPart(ref, total, seq, f.Phone, f.Text, f.Time))];
    if (part.line >= 0) copies.emplace_back(part.line, &part);
    part.line = i;
  }

  std::vector<TRecvPart*> order;
  for (auto& p : parts_) order.push_back(p.get());
  MergeSortPtrs(order, CompareRecvPartKey);

  // Readers follow this file from where they stopped: nothing they may have read moves.
  // New lines go after everything in it; a joined message's PARTIAL lines are blanked
  // where they stand.
  std::string added;
  struct Received {
    char kind;
    std::string phone, text, lone;
  };
  std::vector<Received> received;
  for (std::size_t i = 0; i < order.size(); ++i) {
    TRecvPart& p = *order[i];
    const TRecvPart* prev = i > 0 ? order[i - 1] : nullptr;
    if (prev && p.total != 0 && temp_.total == p.total && prev->ref == p.ref && prev->total == p.total &&
        prev->phone == p.phone) {
      if (p.seq - 1 != temp_.seq) {  // the run is broken: nothing starts at this part in this pass
        temp_.Assign(p);
        temp_.seq = -1;
        continue;
      }
      temp_.text += p.text;
      temp_.time = p.time;
      ++temp_.seq;
    } else {
      temp_.Assign(p);
      if (p.seq != 1) temp_.seq = -1;
      if (p.total == 0) {
        p.done = true;
        added += FormatRecvLine(p) + "\r\n";
        received.push_back({'A', p.phone, p.text, p.lone});
        continue;
      }
    }
    if (temp_.seq < 1 || temp_.seq < temp_.total) continue;
    for (std::int32_t k = 0; k < temp_.total; ++k) order[i - static_cast<std::size_t>(k)]->done = true;
    temp_.total = 0;
    added += FormatRecvLine(temp_) + "\r\n";
    received.push_back({'B', temp_.phone, temp_.text, {}});
  }

  MergeSortPtrs(order, CompareRecvPartLine);
  std::vector<std::uint32_t> toDelete;
  std::vector<int> gone;
  for (std::size_t i = order.size(); i-- > 0;) {
    TRecvPart& p = *order[i];
    if (p.record != 0) {
      toDelete.push_back(p.record);
      // A part that already stands in the file keeps its one PARTIAL line.
      if (!p.done && p.line < 0) added += FormatRecvLine(p) + "\r\n";
    }
    if (p.done && p.line >= 0) gone.push_back(p.line);
  }
  for (const auto& [line, part] : copies)
    if (part->done) gone.push_back(line);
  std::sort(gone.begin(), gone.end());
  std::vector<TSharedTextFile::Range> blank;
  for (int line : gone) blank.push_back(spans.at(static_cast<std::size_t>(line)));

  if (!file_.Amend(blank, added)) {
    os::DebugNotice("received file: cannot write " + FileName + "; tried again next pass");
    file_.Close();
    return;
  }
  file_.Close();
  dirty_ = false;

  // The lines are on disk: now the records may leave the modem and the messages count.
  // What is to be deleted is noted first, so that a stop before the deletions keeps it.
  LoadTaken();
  std::vector<std::pair<std::uint32_t, VZelSMSRecord*>> deleting;
  for (std::uint32_t s : toDelete)
    if (VZelSMSRecord* r = list_.FindRecordBySerial(s)) {
      const std::string key = TakenKey(*r);
      taken_[s] = key;
      if (!key.empty()) onDisk_.push_back(key);
      takenSaved_ = false;
      deleting.emplace_back(s, r);
    }
  SaveTaken();
  std::vector<std::unique_ptr<TRecvPart>> kept;
  for (auto& p : parts_) {
    p->record = 0;
    if (!p->done) kept.push_back(std::move(p));
  }
  parts_.swap(kept);
  for (const auto& [s, r] : deleting)
    if (list_.FindRecordBySerial(s) == r) list_.DeleteSMS(r);
  for (const Received& r : received) {
    if (!r.lone.empty()) ctx_.LogEventUtf8(r.lone + ": PHONE=\"" + r.phone + "\"");
    ctx_.LogEventUtf8(std::string(": Message received ") + r.kind + ": PHONE=\"" + r.phone + "\" TEXT=\"" + r.text +
                      "\"");
    ctx_.CountReceived();
  }
}
