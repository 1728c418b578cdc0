/*
 * Mirrors the SIM's file tree and fetches file headers and contents through +CRSM commands. Files
 * mark header or read requests and tell the record. The peripheral's Poll walks every file and
 * queues STATUS, READ BINARY or READ RECORD commands. ClaimCommand keeps the parameters of the
 * +CRSM going out, so HandleAnswer can store the reply's header or data in the right file and
 * HandleFinal can judge a refusal. Repeated failures mark a file not accessible, and a refused
 * STATUS or test form marks the whole facility unsupported until Reset. Record changes reach
 * ChangedSIM until Shutdown.
 */
#include "modem/sim_files.h"

#include <algorithm>
#include <limits>

#include "base/hex_codec.h"
#include "base/scan.h"
#include "modem/modem.h"
#include "modem/perif_text.h"

namespace {

struct SIMFileRow {
  std::uint16_t id;  // 0 closes the innermost open MF or DF
  const char* name;
  const char* description;
};

// The GSM 11.11 file structure in pre-order.
constexpr SIMFileRow SIMFileTable[] = {
    {0x3F00, "MF", "Master record"},
    {0x2F05, "ELP", "Extended language preference"},
    {0x2FE2, "ICCID", "ICC identification"},
    {0x7F10, "Telecom", ""},
    {0x6F3A, "ADN", "Abbreviated dialling numbers"},
    {0x6F3B, "FDN", "Fixed dialling numbers"},
    {0x6F3C, "SMS", "Short messages"},
    {0x6F3D, "CCP", "Capability configuration parameters"},
    {0x6F40, "MSISDN", "MSISDN"},
    {0x6F42, "SMSP", "Short message service parameters"},
    {0x6F43, "SMSS", "SMS status"},
    {0x6F44, "LND", "Last number dialled"},
    {0x6F47, "SMSR", "Short message status reports"},
    {0x6F49, "SDN", "Service dialling numbers"},
    {0x6F4A, "EXT1", "Extension1"},
    {0x6F4B, "EXT2", "Extension2"},
    {0x6F4C, "EXT3", "Extension3"},
    {0x6F4D, "BDN", "Barred dialling numbers"},
    {0x6F4E, "EXT4", "Extension4"},
    {0, nullptr, nullptr},
    {0x7F20, "Gsm", ""},
    {0x5F30, "Iridium", ""},
    {0, nullptr, nullptr},
    {0x5F31, "GLOBALSTAR", ""},
    {0, nullptr, nullptr},
    {0x5F32, "ICO", ""},
    {0, nullptr, nullptr},
    {0x5F33, "ACeS", ""},
    {0, nullptr, nullptr},
    {0x5F40, "PCS1900", ""},
    {0, nullptr, nullptr},
    {0x6F05, "LP", "Language preference"},
    {0x6F07, "IMSI", "IMSI"},
    {0x6F20, "Kc", "Ciphering key Kc"},
    {0x6F30, "PLMNsel", "PLMN selector"},
    {0x6F31, "HPLMN", "HPLMN search period"},
    {0x6F37, "ACMmax", "ACM maximum value"},
    {0x6F38, "SST", "SIM service table"},
    {0x6F39, "ACM", "Accumulated call meter"},
    {0x6F3E, "GID1", "Group identifier level 1"},
    {0x6F3F, "GID2", "Group identifier level 2"},
    {0x6F41, "PUCT", "Price per unit and currency table"},
    {0x6F45, "CBMI", "Cell broadcast message identifier selection"},
    {0x6F46, "SPN", "Service provider name"},
    {0x6F48, "CBMID", "Cell broadcast message identifier for data download"},
    {0x6F74, "BCCH", "Broadcast control channels"},
    {0x6F78, "ACC", "Access control class"},
    {0x6F7B, "FPLMN", "Forbidden PLMNs"},
    {0x6F7E, "LOCI", "Location information"},
    {0x6FAD, "AD", "Administrative data"},
    {0x6FAE, "PHASE", "Phase identification"},
    {0x6FB1, "VGCS", "Voice group call service"},
    {0x6FB2, "VGCSS", "Voice group call service status"},
    {0x6FB3, "VBS", "Voice broadcast service"},
    {0x6FB4, "VBSS", "Voice broadcast service status"},
    {0x6FB5, "eMLPP", "Enhanced multi level pre-emption and priority"},
    {0x6FB6, "AAeM", "Automatic answer for eMLPP service"},
    {0x6FB7, "ECC", "Emergency call codes"},
    {0x6F50, "CBMIR", "Cell broadcast message identifier range selection"},
    {0x6F2C, "DCK", "De-personalization control keys"},
    {0x6F32, "CNL", "Co-operative network list"},
    {0x6F51, "NIA", "Network's indication of alerting"},
    {0x6F52, "KcGPRS", "GPRS ciphering key KcGPRS"},
    {0x6F53, "LOCIGPRS", "GPRS location information"},
    {0, nullptr, nullptr},
    {0x7F21, "DCS1800", ""},
    {0, nullptr, nullptr},
    {0x7F22, "IS-41", ""},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
    {0, nullptr, nullptr},
};
constexpr int kTableRows = static_cast<int>(sizeof(SIMFileTable) / sizeof(SIMFileTable[0]));
// Guards edits to the table: a missing or extra row would shift the nesting that Rebuild reads.
static_assert(kTableRows == 71);

// Command codes as they appear in the first +CRSM parameter.
constexpr int kReadBinary = 176, kReadRecord = 178, kStatus = 242, kUpdateBinary = 214, kUpdateRecord = 220;

// The high byte of the id picks the file kind in Create: 0x3F for VZelSIMfileM, 0x5F or 0x7F for
// VZelSIMfileD, and anything else for VZelSIMfileE.
bool IsMasterId(std::uint16_t id) { return (id >> 8) == 0x3F; }
bool IsDedicatedId(std::uint16_t id) { return (id >> 8) == 0x5F || (id >> 8) == 0x7F; }

std::string Hex4(unsigned v) {
  std::string s;
  // Always four digits, zero-padded, most significant first: 0x0105 gives "0105".
  for (int shift = 12; shift >= 0; shift -= 4) s += HexChar(static_cast<int>((v >> shift) & 0xF));
  return s;
}

// One integer parameter of a remembered command with its separator.
int TakeIntParam(std::string& s, int def) {
  const int v = CutInteger(s, def, true);
  CutPrefix(s, ",");
  return v;
}

struct CrsmParams {
  int command, fileId, p1, p2, p3;
};

CrsmParams ParseCrsm(std::string s) {
  CrsmParams p{};
  p.command = TakeIntParam(s, -1);
  p.fileId = TakeIntParam(s, -1);
  p.p1 = TakeIntParam(s, -1);
  p.p2 = TakeIntParam(s, -1);
  // p3 defaults to 0 while the other fields default to -1, so the range checks downstream (fileId
  // >= 1, p1 >= 0) reject fields that were absent.
  p.p3 = TakeIntParam(s, 0);
  return p;
}

// An access condition of the EF header: 0 always, 1 and 2 the CHVs, 3 reserved,
// 15 never.
std::string AccessText(int c) {
  // c is one 4-bit nibble of the header.
  switch (c) {
    case 0:
      return "A";
    case 3:
      return "R";
    case 15:
      return "N";
    default:
      return std::to_string(c);
  }
}

}  // namespace

// ---------------------------------------------------------------- files

VZelSIMfile::VZelSIMfile(VZelModemPerifRecord_SIM* owner, std::uint16_t id, std::string name, std::string description)
    : owner_(owner), id_(id), name_(std::move(name)), description_(std::move(description)) {}

void VZelSIMfile::RequestHeader() {
  headerRequested_ = true;
  // Telling the record makes Poll scan the files again.
  if (owner_ != nullptr) owner_->NoteRequest();
}

void VZelSIMfile::SetHeader(const std::string& hexText) {
  // The hex text is decoded into raw header bytes, and the pending request is cleared.
  HexToStr(hexText, header_);
  headerRequested_ = false;
  if (owner_ != nullptr) owner_->Changed(this);
}

void VZelSIMfile::Describe(std::string& text) const { text = "Generic SIM file"; }

std::uint8_t VZelSIMfile::HeaderByte(int i) const {
  // Out-of-range reads give 0, so a short header describes as zeros instead of overrunning.
  if (i < 0 || static_cast<std::size_t>(i) >= header_.size()) return 0;
  return static_cast<unsigned char>(header_[static_cast<std::size_t>(i)]);
}

std::uint16_t VZelSIMfile::HeaderWord(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) + 1 >= header_.size()) return 0;
  // Big-endian: bytes 0x12, 0x34 give 0x1234. Both bytes must exist.
  return static_cast<std::uint16_t>(HeaderByte(i) << 8 | HeaderByte(i + 1));
}

void VZelSIMfileD::AddChild(VZelSIMfile* child) {
  children_.push_back(child);
  child->parent_ = this;
}

void VZelSIMfileD::Describe(std::string& text) const {
  if (Header().size() < 16) {
    text = "DF, status unknown";
    return;
  }
  text = "Free=" + std::to_string(HeaderWord(2)) + ", fileid=" + Hex4(HeaderWord(4)) +
         ", DFs=" + std::to_string(HeaderByte(14)) + ", EFs=" + std::to_string(HeaderByte(15));
  if (Header().size() <= 16) return;
  text += ", Attempts: [";
  // Byte 16 counts the code pairs, each with a P and a U entry from byte 18 on. For example, a
  // count of 1 with bytes 0x83 and 0x8A gives " P1=3 U1=10". A clear high bit gives "-" and a zero
  // low nibble gives "X".
  const int count = HeaderByte(16) * 2;
  // The loop also stops at the end of the header, whatever the count says.
  for (int k = 0; k < count && 18 + k < static_cast<int>(Header().size()); ++k) {
    const std::uint8_t s = HeaderByte(18 + k);
    text += k % 2 == 0 ? " P" : " U";
    text += std::to_string(k / 2 + 1) + "=";
    if ((s & 0x80) == 0) text += "-";
    else if ((s & 0x0F) == 0) text += "X";
    else text += std::to_string(s & 0x0F);
  }
  text += "]";
}

void VZelSIMfileE::Describe(std::string& text) const {
  if (Header().size() < 15) {
    text = "EF, status unknown";
    return;
  }
  // The access nibbles come from header bytes 8 to 10, and byte 11 bit 0 clear marks the file
  // INVALID.
  text = "size: " + std::to_string(HeaderWord(2)) + ", fileid=" + Hex4(HeaderWord(4)) + ", access=[" +
         "R=" + AccessText(HeaderByte(8) >> 4) + " W=" + AccessText(HeaderByte(8) & 0xF) +
         " I=" + AccessText(HeaderByte(9) >> 4) + " U=" + AccessText(HeaderByte(10) >> 4) +
         " D=" + AccessText(HeaderByte(10) & 0xF);
  text += (HeaderByte(11) & 1) == 0 ? "], INVALID, " : "], ";
  static const char* const kStructures[] = {"_unknown", "transparent", "linear", "cyclic"};
  // Structure() returns only 0 to 3, so the index always fits.
  text += kStructures[Structure()];
  text += ", recLen=" + std::to_string(RecordLength());
}

void VZelSIMfileE::MarkRequested() {
  // Poll needs the size and structure from the header, so the header is requested first when
  // absent. The read restarts from offset 0.
  if (Header().empty()) RequestHeader();
  readRequest_ = 1;
  readOffset_ = 0;
  if (Owner() != nullptr) Owner()->NoteRequest();
}

bool VZelSIMfileE::StoreData(std::uint32_t now, std::int32_t offset, const std::string& hexText) {
  // A chunk may start at the current end (an append) but never beyond it, so the data has no gaps.
  if (offset < 0 || static_cast<std::size_t>(offset) > data_.size()) return false;
  bool failed = false;
  std::string chunk;
  HexToStrEx(hexText, failed, chunk);
  if (failed || chunk.empty()) return false;
  const std::size_t at = static_cast<std::size_t>(offset);
  // Rejects chunks whose end would overflow int32.
  if (chunk.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - at) return false;
  const std::int32_t end = offset + static_cast<std::int32_t>(chunk.size());
  const bool wasRequested = readRequest_ > 0;
  // readRequest_ closes (drops to the offset) when the chunk covers it. For a record read with
  // readRequest_ 1, offset 0 and a 28-byte record, it becomes 0.
  if (readRequest_ > offset && end >= readRequest_) readRequest_ = offset;
  // bytesRead_ is the contiguous prefix, advanced only by chunks that touch or overlap it.
  if (offset <= bytesRead_ && end > bytesRead_) bytesRead_ = end;
  // Existing bytes are overwritten and the rest is appended.
  data_.replace(at, std::min(chunk.size(), data_.size() - at), chunk);
  // A transparent file longer than one READ BINARY stays requested until its last
  // chunk is in; the next read starts where this one ended.
  if (wasRequested && Structure() == 1) {
    // For example, with a 300-byte file and a first chunk ending at end, the request stays open at
    // offset end and Poll asks for the next chunk from there.
    if (end < FileSize()) {
      readRequest_ = 1;
      readOffset_ = end;
    } else {
      readRequest_ = 0;
      readOffset_ = 0;
    }
  }
  lastStored_ = now;
  // lastComplete_ is stamped only when the read is complete.
  if (IsComplete()) lastComplete_ = now;
  Notify();
  return true;
}

void VZelSIMfileE::CompleteEmpty(std::uint32_t now) {
  // A transparent file of size 0 has nothing to read, so its request is closed without any
  // command.
  if (readRequest_ <= 0 || Structure() != 1 || FileSize() != 0) return;
  readRequest_ = 0;
  readOffset_ = 0;
  lastStored_ = lastComplete_ = now;
  Notify();
}

void VZelSIMfileE::Notify() {
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    // The callable is copied so a listener that removes itself does not destroy the function being
    // run.
    Listener l = listeners_[i].second;  // a listener may unregister itself
    if (l) l(this);
  }
  if (Owner() != nullptr) Owner()->Changed(this);
}

int VZelSIMfileE::AddListener(const void* key, Listener listener) {
  // One entry per key: a known key returns its index and keeps the old callback.
  for (std::size_t i = 0; i < listeners_.size(); ++i)
    if (listeners_[i].first == key) return static_cast<int>(i);
  listeners_.emplace_back(key, std::move(listener));
  return static_cast<int>(listeners_.size() - 1);
}

void VZelSIMfileE::RemoveListener(const void* key) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [key](const auto& l) { return l.first == key; }),
                   listeners_.end());
}

bool VZelSIMfileE::IsComplete() const {
  if (readRequest_ > 0) return false;
  // A transparent file needs exactly FileSize bytes, while a record file needs one record's worth.
  if (RecordLength() == 0) return bytesRead_ == FileSize();
  return bytesRead_ >= RecordLength();
}

std::uint32_t VZelSIMfileE::GetU24(std::int32_t offset) const {
  // Three big-endian bytes, or 0 when they do not all exist.
  if (offset < 0 || static_cast<std::size_t>(offset) + 3 > data_.size()) return 0;
  const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data_[offset + i])); };
  return b(0) << 16 | b(1) << 8 | b(2);
}

std::uint16_t VZelSIMfileE::FileSize() const { return Header().size() >= 4 ? HeaderWord(2) : 0; }

std::uint8_t VZelSIMfileE::Structure() const {
  if (Header().size() < 14) return 0;
  // Header byte 13 maps 0, 1 and 3 to the kStructures entries 1 to 3. Any other value, or a short
  // header, gives 0.
  switch (HeaderByte(13)) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 3:
      return 3;
    default:
      return 0;
  }
}

std::uint8_t VZelSIMfileE::RecordLength() const { return Header().size() >= 15 ? HeaderByte(14) : 0; }

// ---------------------------------------------------------------- record

VZelModemPerifRecord_SIM::VZelModemPerifRecord_SIM() { Rebuild(); }

VZelModemPerifRecord_SIM::~VZelModemPerifRecord_SIM() { OnChange = nullptr; }

VZelSIMfileM* VZelModemPerifRecord_SIM::Root() const {
  for (const auto& f : files_)
    if (auto* m = dynamic_cast<VZelSIMfileM*>(f.get()); m != nullptr && m->Parent() == nullptr) return m;
  return nullptr;
}

std::unique_ptr<VZelSIMfile> VZelModemPerifRecord_SIM::Create(std::uint16_t id, const std::string& name,
                                                              const std::string& description) {
  if (IsMasterId(id)) return std::make_unique<VZelSIMfileM>(this, id, name, description);
  if (IsDedicatedId(id)) return std::make_unique<VZelSIMfileD>(this, id, name, description);
  return std::make_unique<VZelSIMfileE>(this, id, name, description);
}

VZelSIMfile* VZelModemPerifRecord_SIM::FindFile(std::uint16_t id) const {
  for (const auto& f : files_)
    if (f->FileId() == id) return f.get();
  return nullptr;
}

// Unknown ids are created on demand, named "F" plus four hex digits with the name doubling as
// description. They join no DF, and Changed(nullptr) reports the changed list.
VZelSIMfile* VZelModemPerifRecord_SIM::GetFile(std::uint16_t id, const std::string& name,
                                              const std::string& description) {
  if (VZelSIMfile* f = FindFile(id)) return f;
  const std::string n = name.empty() ? "F" + Hex4(id) : name;
  files_.push_back(Create(id, n, description.empty() ? n : description));
  VZelSIMfile* f = files_.back().get();
  Changed(nullptr);
  return f;
}

VZelSIMfileE* VZelModemPerifRecord_SIM::GetEF(std::uint16_t id) {
  if (VZelSIMfile* f = FindFile(id)) return dynamic_cast<VZelSIMfileE*>(f);
  // Never creates an MF or DF, and returns null when the id is taken by a non-EF.
  if (IsMasterId(id) || IsDedicatedId(id)) return nullptr;
  return dynamic_cast<VZelSIMfileE*>(GetFile(id, "", ""));
}

// Also sets status 0 and marks requests as possible, so Poll scans once.
void VZelModemPerifRecord_SIM::Rebuild() {
  files_.clear();
  status_ = 0;
  mayHaveRequests_ = true;
  int cursor = 0;
  // Rows after an MF or DF are its children until a row with id 0 closes it.
  std::function<void(VZelSIMfileD*)> build = [&](VZelSIMfileD* parent) {
    while (cursor < kTableRows) {
      const SIMFileRow& row = SIMFileTable[cursor++];
      if (row.id == 0) return;
      files_.push_back(Create(row.id, row.name, row.description));
      VZelSIMfile* f = files_.back().get();
      if (parent != nullptr) parent->AddChild(f);
      // For example, Gsm recurses and Iridium, itself a DF, recurses at once. The next 0 row
      // closes Iridium empty, and later rows continue under Gsm. The three trailing 0 rows close
      // IS-41, MF and the outermost call.
      if (auto* d = dynamic_cast<VZelSIMfileD*>(f)) build(d);
    }
  };
  build(nullptr);
  Changed(nullptr);
}

void VZelModemPerifRecord_SIM::SetStatus(std::uint8_t s) {
  if (status_ == s) return;
  status_ = s;
  Changed(nullptr);
}

// ---------------------------------------------------------------- peripheral

VZelModemPerif_SIM::VZelModemPerif_SIM(VZelDECTModem* modem)
    : VZelModemPerif(modem), record_(std::make_unique<VZelModemPerifRecord_SIM>()) {
  record_->OnChange = [this](VZelSIMfile* file) {
    VZelDECTModem* m = Modem();
    // Forwarded only until Shutdown, and only while a modem is present.
    if (!shutdown_ && m != nullptr && ChangedSIM) ChangedSIM(m, file);
  };
}

VZelModemPerif_SIM::~VZelModemPerif_SIM() { record_->OnChange = nullptr; }

void VZelModemPerif_SIM::Shutdown() {
  shutdown_ = true;
  ChangedSIM = nullptr;
}

void VZelModemPerif_SIM::Reset(std::uint32_t now) {
  state_ = 0;
  VZelModemPerif::Reset(now);
  // Capability returns to 0, so a SIM once found unsupported is tried again. Rebuild drops all
  // headers, data and failure marks.
  capability_ = 0;
  params_.clear();
  record_->Rebuild();
}

void VZelModemPerif_SIM::ResetConnection(std::uint32_t now) {
  // State 2 means a set-form +CRSM was out.
  if (state_ == 2) {
    // A file whose reads are never answered would otherwise be asked again after
    // every time-out, each costing the whole answer time.
    const CrsmParams p = ParseCrsm(params_);
    if (p.fileId >= 1 && p.fileId <= 0xFFFF) Failed(record_->FindFile(static_cast<std::uint16_t>(p.fileId)));
  }
  state_ = 0;
  params_.clear();
  SetBusy(false);
}

void VZelModemPerif_SIM::InspectCommand(std::int32_t& extraMs, std::string& text) {
  if (!StartsWithNoCase(text, "+CRSM=")) return;
  const CrsmParams p = ParseCrsm(text.substr(6));
  // For example, "+CRSM=176,28474,0,0,255" adds 2000 + 3×255 = 2765 ms, and an update adds a
  // further 10000 ms.
  if (p.command == kUpdateBinary || p.command == kUpdateRecord) extraMs += 10000;
  extraMs += 2000 + 3 * std::max(0, p.p3);
}

void VZelModemPerif_SIM::Poll(std::uint32_t now) {
  // Nothing is scanned while unsupported, while a +CRSM is out, or after a pass that found no
  // requests.
  if (!PerifMayPoll(*this, now) || capability_ == 2 || state_ != 0 || !record_->MayHaveRequests()) return;

  bool requested = false;
  for (int i = 0; i < record_->FileCount(); ++i) {
    VZelSIMfile* f = record_->File(i);
    if (f->NotAccessible) continue;
    VZelSIMfileE* e = f->AsEF();
    const bool read = e != nullptr && e->ReadRequest() > 0;
    if (!read && !f->HeaderRequested()) continue;  // most files, most ticks: nothing asked
    requested = true;
    const std::string id = std::to_string(f->FileId());
    // A header STATUS and a read can both be queued in one pass.
    if (f->HeaderRequested()) AddCommand("+CRSM=" + std::to_string(kStatus) + "," + id, false, false);
    if (!read) continue;
    switch (e->Structure()) {
      case 1: {
        const std::int32_t size = e->FileSize();
        if (size == 0) {
          e->CompleteEmpty(now);
          continue;
        }
        std::int32_t at = e->ReadOffset();
        // An offset outside the file restarts the read at 0.
        if (at < 0 || at >= size) at = 0;
        const std::int32_t n = std::min(kMaxChunk, size - at);
        // The offset is split into high and low bytes: 300 gives p1 1 and p2 44.
        AddCommand("+CRSM=" + std::to_string(kReadBinary) + "," + id + "," + std::to_string(at >> 8) + "," +
                       std::to_string(at & 0xFF) + "," + std::to_string(n),
                   false, false);
        break;
      }
      case 2:
      case 3: {
        const std::int32_t len = e->RecordLength();
        // Without a record length nothing is sent.
        if (len <= 0) break;
        // Record numbers count from 1; 0 in absolute mode is taken as record 1.
        AddCommand("+CRSM=" + std::to_string(kReadRecord) + "," + id + "," +
                       std::to_string((e->ReadRequest() - 1) / len) + ",4," + std::to_string(len),
                   false, false);
        break;
      }
      default:
        break;
    }
  }
  // Later passes are skipped until a file calls NoteRequest again.
  if (!requested) record_->NoteNoRequests();
}

void VZelModemPerif_SIM::ClaimCommand(std::uint32_t now, std::string& text) {
  // The test form gives state 1, the read form state 3, and the set form state 2, with its
  // parameters kept in params_ for matching the answer.
  if (CutCommandName(text, "+CRSM=?")) {
    state_ = 1;
  } else if (CutCommandName(text, "+CRSM?")) {
    state_ = 3;
  } else if (StartsWithNoCase(text, "+CRSM=")) {
    text.erase(0, 6);
    TakeParamList(text, params_);
    state_ = 2;
  }
}

void VZelModemPerif_SIM::NotSupported(std::uint32_t now, bool& handled) {
  // Capability 2 stops Poll until Reset.
  capability_ = 2;
  record_->SetStatus(2);
  state_ = 0;
  SetLastTime(now);
  handled = true;
  if (Modem() != nullptr) Modem()->Trace(3, "SIM access not supported");
}

void VZelModemPerif_SIM::Failed(VZelSIMfile* file) {
  if (file == nullptr || file->NotAccessible) return;
  // Counts consecutive failures, since any stored answer sets Failures back to 0. At kMaxFailures
  // the file is left out of Poll.
  if (++file->Failures < kMaxFailures) return;
  file->NotAccessible = true;
  if (Modem() != nullptr) Modem()->Trace(3, "SIM file " + std::to_string(file->FileId()) + " keeps failing: not asked again");
  record_->Changed(file);
}

void VZelModemPerif_SIM::HandleFinal(std::uint32_t now, std::int32_t code, bool& handled) {
  const std::uint8_t state = state_;
  // State is cleared on every final code, but only code 4 leads to any action.
  state_ = 0;
  if (code != 4) return;
  if (state == 1) {
    NotSupported(now, handled);
    return;
  }
  if (state != 2) return;
  const CrsmParams p = ParseCrsm(params_);
  VZelSIMfile* file = p.fileId >= 1 && p.fileId <= 0xFFFF ? record_->FindFile(static_cast<std::uint16_t>(p.fileId)) : nullptr;
  if (file == nullptr) return;
  if (p.command == kReadBinary) {
    auto* e = dynamic_cast<VZelSIMfileE*>(file);
    const bool possible = e != nullptr && e->Structure() == 1 && p.p1 >= 0 && p.p1 <= 255 && p.p2 >= 0 &&
                          p.p3 >= 1 && p.p1 * 256 + p.p2 + p.p3 <= e->FileSize();
    if (possible) Failed(file);  // asked again, a few times
    else NotSupported(now, handled);
  } else if (p.command == kStatus) {
    NotSupported(now, handled);
  } else {
    Failed(file);
  }
}

void VZelModemPerif_SIM::HandleAnswer(std::uint32_t now, std::string rest) {
  CutWhite(rest);
  const int sw1 = CutInt(rest, -1);
  CutPrefix(rest, ",");
  const int sw2 = CutInt(rest, -1);
  CutPrefix(rest, ",");
  CutWhite(rest);
  std::string data;
  CutToken(rest, data);
  // A malformed answer counts no failure.
  if (sw1 < 0 || sw2 < 0) return;  // malformed: dropped
  // Any well-formed answer proves +CRSM works.
  capability_ = 1;
  record_->SetStatus(1);

  const CrsmParams p = ParseCrsm(params_);
  if (p.fileId < 1 || p.fileId > 0xFFFF) return;
  const auto id = static_cast<std::uint16_t>(p.fileId);
  // STATUS may add an unknown file, while reads go only to files that already exist.
  VZelSIMfile* file = p.command == kStatus ? record_->GetFile(id, "", "") : record_->FindFile(id);
  if (file == nullptr) return;
  // These status words mark the file not accessible, with no failure counted.
  if ((sw1 == 0x90 && sw2 == 0x40) || (sw1 == 0x94 && sw2 == 0x04) || sw1 == 0x98) {
    file->NotAccessible = true;
    record_->Changed(file);
    return;
  }
  bool progress = false;
  if (sw1 == 0x90 && sw2 < 16) {
    auto* e = dynamic_cast<VZelSIMfileE*>(file);
    if (p.command == kReadBinary) {
      if (e != nullptr && p.p1 >= 0 && p.p1 <= 255 && p.p2 >= 0 && p.p2 <= 255)
        progress = e->StoreData(now, p.p1 * 256 + p.p2, data);
    } else if (p.command == kReadRecord) {
      // Record 0 is read as record 1, and p2 must be 4, the mode Poll sends.
      const int record = p.p1 == 0 ? 1 : p.p1;
      if (e != nullptr && record >= 1 && record <= 255 && p.p2 == 4 && e->RecordLength() >= 1)
        progress = e->StoreData(now, e->RecordLength() * (record - 1), data);
    } else if (p.command == kStatus) {
      file->SetHeader(data);
      progress = true;
    } else {
      // Any other command still counts as progress and clears the file's failures.
      progress = true;  // not one of our reads: nothing to wait for
    }
  }
  if (progress) file->Failures = 0;
  else Failed(file);
}

void VZelModemPerif_SIM::HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) {
  VZelDECTModem* m = Modem();
  if (m == nullptr) return;
  const std::int32_t code = m->LastCode();
  if (code == 2) return;  // an unsolicited RING ends no command
  // Code -1 is an intermediate line, and any other code ends the command.
  if (code != -1) {
    HandleFinal(now, code, handled);
    return;
  }
  std::string rest = TrimCtl(line);
  if (!StartsWithNoCase(rest, "+CRSM:")) return;
  // A +CRSM: line with no set-form command out (or after the first answer, which moves to state 4)
  // only sets completed.
  if (state_ != 2) {
    completed = true;
    return;
  }
  handled = true;
  state_ = 4;
  HandleAnswer(now, rest.substr(6));
}
