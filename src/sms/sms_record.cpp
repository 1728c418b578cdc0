/*
 * Holds one SMS record's fields and keeps them in step with its raw PDU. When pduNewer_ is set,
 * each getter and setter first decodes through EnsureFields, and each setter write that changes
 * something sets fieldsNewer_ and notifies the owning VZelSMSList. Setters pass through BeginSet,
 * which refuses them once the decoded message type makes the record read-only, and through
 * Changed, which stays silent while decoding_ is set, so decoding can fill fields without marking
 * them edited. Public accessors hold a CallGuard on the owner for the length of the call. Records
 * also carry operations keyed by store name or number; status changes are mirrored onto parts,
 * aggregated onto the parent and counted in the owner's pending total.
 */
#include "sms/sms_record.h"

#include "sms/gsm_alphabet.h"

#include <cmath>

#include "base/datetime.h"
#include "platform/os/timezone.h"
#include "base/range_list.h"
#include "sms/sms_list.h"

using CallGuard = VZelSMSList::CallGuard;

// ---------------------------------------------------------------------------------
// creation, plain stores

void VZelSMSRecord::Init(VZelSMSList* AOwner, std::uint8_t AState) {
  // Returns the decoded fields to their defaults. vp_ 3.0 with vpRelative_ set means three days of
  // validity, because GetValidityDays returns vp_ unchanged when it is relative.
  owner_ = AOwner;
  listItem_ = nullptr;
  state_ = AState;
  pduMode_ = 1;
  variant_ = 0;
  parent_ = nullptr;
  scaDigits_.clear();
  scaType_ = 0;
  firstOctet_ = 0;
  firstOctetValid_ = false;
  mr_ = 0;
  number_.clear();
  numberType_ = 0;
  pid_ = 0;
  dcs_ = 0;
  timeStamp_ = 0;
  zone_ = 0;
  vp_ = 3.0;
  vpRelative_ = true;
  text_.clear();
  pduLen_ = 0;
  // After Init neither side is newer, so no decode happens until a PDU is marked newer.
  pduNewer_ = fieldsNewer_ = decoding_ = false;
  index_ = 0;
  ResetCellBroadcast();
}

// Writes raw storage by index (0 SCA digits, 1 number, 2 UDH, 3 text) without BeginSet or Changed,
// so nothing is marked edited or announced; other indexes are ignored.
void VZelSMSRecord::SetStrField(int Index, const std::string& Value) {
  switch (Index) {
    case 0: scaDigits_ = Value; break;
    case 1: number_ = Value; break;
    case 2: udh_ = Value; break;
    case 3: text_ = Value; break;
    default: break;
  }
}

void VZelSMSRecord::SetByteField(int Index, std::uint8_t Value) {
  switch (Index) {
    case 0: scaType_ = Value; break;
    case 1: firstOctet_ = Value; break;
    case 2: mr_ = Value; break;
    case 3: numberType_ = Value; break;
    case 4: pid_ = Value; break;
    case 5: dcs_ = Value; break;
    // The byte is reinterpreted as signed quarter-hours, so 0xF8 becomes -8, which is minus two
    // hours.
    case 6: zone_ = static_cast<std::int8_t>(Value); break;
    default: break;
  }
}

void VZelSMSRecord::SetBoolField(int Index, bool Value) {
  switch (Index) {
    case 0: firstOctetValid_ = Value; break;
    case 1: vpRelative_ = Value; break;
    default: break;
  }
}

void VZelSMSRecord::ResetCellBroadcast() {
  // Sets each cell-broadcast field to all ones, the same state Init leaves them in.
  cbSerial_ = 0xFFFF;
  cbMessageId_ = 0xFFFF;
  cbPage_ = 0xFF;
  cbPageCount_ = 0xFF;
}

void VZelSMSRecord::Free() {
  // Does nothing for a disposed or ownerless record; otherwise the owner performs the removal.
  if (owner_ && !disposed_) owner_->RemoveRecord(this);
}

VZelSMSRecord* VZelSMSRecord::GetPart(int i) const {
  // Any index out of range, negative ones included, yields null.
  if (i < 0 || static_cast<std::size_t>(i) >= parts_.size()) return nullptr;
  return parts_[static_cast<std::size_t>(i)];
}

// ---------------------------------------------------------------------------------
// synchronisation

void VZelSMSRecord::EnsureFields() {
  // decoding_ prevents a nested decode when accessors are reached while ParsePDU runs.
  if (pduNewer_ && !decoding_) ParsePDU();
}

bool VZelSMSRecord::BeginSet() {
  // While decoding, setters always proceed without the read-only check, since the decoder itself
  // is filling the fields.
  if (decoding_) return true;
  EnsureFields();
  // Outside decoding, the PDU is decoded first, so the read-only test sees the current message
  // type.
  return !ReadOnlyRaw();
}

void VZelSMSRecord::NotifyChanged() {
  if (owner_ && !disposed_) owner_->NotifyChange(smsChangeChanged, this);
}

void VZelSMSRecord::MarkFieldsNewer() {
  fieldsNewer_ = true;
  NotifyChanged();
}

void VZelSMSRecord::Changed(bool Any) {
  // Any is false when nothing differed, so an unchanged write neither marks the fields newer nor
  // notifies.
  if (Any && !decoding_) MarkFieldsNewer();
}

void VZelSMSRecord::RefreshRow() {
  if (owner_) owner_->RefreshRow(this);
}

void VZelSMSRecord::SyncFields() {
  CallGuard g(owner_);
  // A newer PDU is decoded; otherwise the fields are declared in step by clearing fieldsNewer_.
  if (pduNewer_)
    ParsePDU();
  else
    fieldsNewer_ = false;
}

// ---------------------------------------------------------------------------------
// state, place

void VZelSMSRecord::SetState(std::uint8_t AState) {
  CallGuard g(owner_);
  // Setting the same state does nothing, not even a notification.
  if (AState == state_) return;
  state_ = AState;
  // The owner re-sorts its indexes only while it still lists the record.
  if (owner_ && !disposed_) owner_->Reindex(this);
  RefreshRow();
  if (owner_ && owner_->OnMessageStateChange) {
    // The handler is copied before the call, so reassigning OnMessageStateChange inside it does
    // not affect the running call.
    const auto handler = owner_->OnMessageStateChange;
    handler(owner_, this);
  }
  NotifyChanged();
}

void VZelSMSRecord::SetPDUMode(std::uint8_t Mode) {
  CallGuard g(owner_);
  EnsureFields();  // a newer PDU is read with the mode it was loaded under
  Changed(Put(pduMode_, Mode));
}

void VZelSMSRecord::SetIndex(std::int32_t AIndex) {
  if (AIndex == index_) return;
  // The place key is removed under the old index and added under the new one; a disposed or
  // ownerless record is not indexed.
  const bool listed = owner_ != nullptr && !disposed_;
  if (listed) owner_->UnindexPlace(this);
  index_ = AIndex;
  if (listed) owner_->IndexPlace(this);
  RefreshRow();
}

void VZelSMSRecord::SetStoreName(const std::string& Name) {
  if (Name == storeName_) return;
  const bool listed = owner_ != nullptr && !disposed_;
  if (listed) owner_->UnindexPlace(this);
  storeName_ = Name;
  if (listed) {
    owner_->IndexPlace(this);
    // Unlike SetIndex, a change of store also asks the owner to Reindex.
    owner_->Reindex(this);
  }
  RefreshRow();
}

// ---------------------------------------------------------------------------------
// message type

std::uint8_t VZelSMSRecord::MessageTypeRaw() const {
  if (state_ == SMS_UNKNOWN || state_ == SMS_READFAILED) return SMT_NONE;
  if (variant_ == 2) return SMT_VARIANT;
  if (!firstOctetValid_) return SMT_NONE;
  const bool received = state_ == SMSSIMRECVUNREAD || state_ == SMSSIMRECVREAD;
  switch (firstOctet_ & SMS_FO_MTI) {
    // Example: a received record with a valid first octet and MTI bits 0 gives SMT_DELIVER, or
    // SMT_VARIANT when variant_ is 1; the same bits on an outgoing record give 2.
    case 0: return received ? (variant_ == 1 ? SMT_VARIANT : SMT_DELIVER) : 2;
    case 1: return received ? 4 : SMT_SUBMIT;
    case 2: return received ? SMT_STATUS_REPORT : SMT_COMMAND;
    default: return 7;
  }
}

bool VZelSMSRecord::ReadOnlyRaw() const {
  const std::uint8_t t = MessageTypeRaw();
  // Only SMT_NONE and SMT_SUBMIT records can be edited.
  return t != SMT_NONE && t != SMT_SUBMIT;
}

std::uint8_t VZelSMSRecord::GetMessageType() {
  CallGuard g(owner_);
  EnsureFields();
  return MessageTypeRaw();
}

bool VZelSMSRecord::IsReadOnly() {
  CallGuard g(owner_);
  EnsureFields();
  return ReadOnlyRaw();
}

void VZelSMSRecord::SetMessageType(std::uint8_t Type) {
  CallGuard g(owner_);
  // Unknown and unreadable records have no type that could be set.
  if (state_ == SMS_UNKNOWN || state_ == SMS_READFAILED) return;
  if (!BeginSet()) return;
  const bool received = state_ == SMSSIMRECVUNREAD || state_ == SMSSIMRECVREAD;
  int mti = firstOctet_ & SMS_FO_MTI;
  // Type codes map to MTI bits separately for each direction. A code not listed for the direction
  // keeps the current MTI and only makes the first octet valid. Example: an outgoing record given
  // Type 3 gets MTI 1.
  if (received) {
    switch (Type) {
      case 1: mti = 0; break;
      case 4: mti = 1; break;
      case 5: mti = 2; break;
      case 7: mti = 3; break;
      default: break;
    }
  } else {
    switch (Type) {
      case 2: mti = 0; break;
      case 3: mti = 1; break;
      case 6: mti = 2; break;
      case 7: mti = 3; break;
      default: break;
    }
  }
  // Nothing changes if the first octet is already valid with these bits.
  if (firstOctetValid_ && (firstOctet_ & SMS_FO_MTI) == mti) return;
  firstOctet_ = static_cast<std::uint8_t>((firstOctet_ & ~SMS_FO_MTI) | mti);
  firstOctetValid_ = true;
  Changed(true);
}

// ---------------------------------------------------------------------------------
// addresses

namespace {
// Formats digits and type into the combined argument form that ParseNumberArg reads back.
std::string NumberArg(const std::string& number, std::uint8_t type) {
  std::string arg;
  FormatNumberArg(number, type, arg);
  return arg;
}

std::string PlusDigits(const std::string& digits, std::uint8_t type) {
  // Type 145 is shown with a leading plus: digits "123" become "+123".
  return type == 145 ? "+" + digits : digits;
}
}  // namespace

std::string VZelSMSRecord::GetSCA() {
  CallGuard g(owner_);
  EnsureFields();
  return PlusDigits(scaDigits_, scaType_);
}

void VZelSMSRecord::SetSCA(const std::string& Text) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  bool any = false;
  // A leading plus is stripped and sets type 145; without one only the digits change and the type
  // stays, so "+123" followed by "456" leaves type 145.
  if (!Text.empty() && Text[0] == '+') {
    any |= Put(scaDigits_, Text.substr(1));
    any |= Put(scaType_, std::uint8_t{145});
  } else {
    any |= Put(scaDigits_, Text);
  }
  Changed(any);
}

std::uint8_t VZelSMSRecord::GetSCAType() {
  CallGuard g(owner_);
  EnsureFields();
  return scaType_;
}

void VZelSMSRecord::SetSCAType(std::uint8_t Type) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  Changed(Put(scaType_, Type));
}

std::string VZelSMSRecord::GetSCAText() {
  CallGuard g(owner_);
  EnsureFields();
  return NumberArg(scaDigits_, scaType_);
}

void VZelSMSRecord::SetSCAText(const std::string& Arg) {
  CallGuard g(owner_);
  std::string number;
  std::uint8_t type = 0;
  // The argument is parsed before BeginSet, so an unparsable one triggers neither a decode nor a
  // change.
  if (!ParseNumberArg(Arg, number, type)) return;
  if (!BeginSet()) return;
  bool any = Put(scaDigits_, number);
  any |= Put(scaType_, type);
  Changed(any);
}

std::string VZelSMSRecord::GetNumber() {
  CallGuard g(owner_);
  EnsureFields();
  return PlusDigits(number_, numberType_);
}

void VZelSMSRecord::SetNumber(const std::string& Text) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  bool any = false;
  // Same rule as SetSCA, applied to the message's own number.
  if (!Text.empty() && Text[0] == '+') {
    any |= Put(number_, Text.substr(1));
    any |= Put(numberType_, std::uint8_t{145});
  } else {
    any |= Put(number_, Text);
  }
  Changed(any);
}

std::string VZelSMSRecord::GetNumberText() {
  CallGuard g(owner_);
  EnsureFields();
  return NumberArg(number_, numberType_);
}

void VZelSMSRecord::SetNumberText(const std::string& Arg) {
  CallGuard g(owner_);
  std::string number;
  std::uint8_t type = 0;
  if (!ParseNumberArg(Arg, number, type)) return;
  if (!BeginSet()) return;
  bool any = Put(number_, number);
  any |= Put(numberType_, type);
  Changed(any);
}

std::uint8_t VZelSMSRecord::GetNumberType() {
  CallGuard g(owner_);
  EnsureFields();
  return numberType_;
}

void VZelSMSRecord::SetNumberType(std::uint8_t Type) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  Changed(Put(numberType_, Type));
}

// ---------------------------------------------------------------------------------
// TPDU fields

bool VZelSMSRecord::GetFirstOctetValid() {
  CallGuard g(owner_);
  EnsureFields();
  return firstOctetValid_;
}

std::uint8_t VZelSMSRecord::GetFirstOctet() {
  CallGuard g(owner_);
  EnsureFields();
  return firstOctet_;
}

// Goes through GetFirstOctet, so the call is guarded and decodes first; a Mask of several bits
// gives true if any one of them is set.
bool VZelSMSRecord::GetFirstOctetFlag(std::uint8_t Mask) { return (GetFirstOctet() & Mask) != 0; }

void VZelSMSRecord::SetFirstOctetFlag(std::uint8_t Mask, bool On) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  // Sets or clears the Mask bits; firstOctetValid_ stays as it was.
  const auto fo = static_cast<std::uint8_t>(On ? (firstOctet_ | Mask) : (firstOctet_ & ~Mask));
  Changed(Put(firstOctet_, fo));
}

std::uint8_t VZelSMSRecord::GetMR() {
  CallGuard g(owner_);
  EnsureFields();
  return mr_;
}

void VZelSMSRecord::SetMR(std::uint8_t MR) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  Changed(Put(mr_, MR));
}

std::uint8_t VZelSMSRecord::GetPID() {
  CallGuard g(owner_);
  EnsureFields();
  return pid_;
}

void VZelSMSRecord::SetPID(std::uint8_t PID) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  Changed(Put(pid_, PID));
}

std::uint8_t VZelSMSRecord::GetDCS() {
  CallGuard g(owner_);
  EnsureFields();
  return dcs_;
}

void VZelSMSRecord::SetDCS(std::uint8_t DCS) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  Changed(Put(dcs_, DCS));
}

bool VZelSMSRecord::PIDAcceptedRaw() const {
  // The owner's UnknownPIDisOK accepts every value; otherwise only the listed values and the range
  // 0x33..0x47 pass.
  if (owner_ && owner_->UnknownPIDisOK) return true;
  return pid_ == 0x00 || pid_ == 0x20 || pid_ == 0x2E || pid_ == 0x2F || (pid_ >= 0x33 && pid_ <= 0x47);
}

bool VZelSMSRecord::IsPIDAccepted() {
  CallGuard g(owner_);
  EnsureFields();
  return PIDAcceptedRaw();
}

std::uint8_t VZelSMSRecord::AlphabetOf(std::uint8_t d) {
  // Examples: 0x00 and 0xF1 give 1, 0xF4 gives 2, 0x08 gives 3, 0x04 gives 0, and 0xF8 gives 0
  // because bits 0xE0 are set outside the 0xF0 and 0xF4 groups.
  if (d == 0 || (d & 0xFC) == 0xF0) return 1;
  if ((d & 0xFC) == 0xF4) return 2;
  if (d & 0xE0) return 0;
  switch (d & 0x0C) {
    case 0x00: return 1;
    case 0x08: return 3;
    default: return 0;
  }
}

std::uint8_t VZelSMSRecord::GetAlphabet() { return AlphabetOf(GetDCS()); }

// ---------------------------------------------------------------------------------
// times

TDateTime VZelSMSRecord::GetTimeStamp() {
  CallGuard g(owner_);
  EnsureFields();
  return timeStamp_;
}

std::int8_t VZelSMSRecord::GetZone() {
  CallGuard g(owner_);
  EnsureFields();
  return zone_;
}

TDateTime VZelSMSRecord::GetSCTS() {
  CallGuard g(owner_);
  EnsureFields();
  // zone_ counts quarter-hours, so zone 8 subtracts 120 minutes, 1/12 of a day, to reach UTC.
  const TDateTime utc = timeStamp_ - zone_ * 15.0 / 1440.0;
  // A non-finite stamp is returned as it is, without a bias lookup.
  if (!std::isfinite(utc)) return utc;
  // The machine's bias at the instant of the time stamp, daylight saving included.
  const int bias = os::TimeZoneBiasMinutes(DateTimeToUnix(utc));
  // The bias in minutes becomes days through division by 1440.
  return utc - bias / 1440.0;
}

bool VZelSMSRecord::GetValidityRelative() {
  CallGuard g(owner_);
  EnsureFields();
  return vpRelative_;
}

double VZelSMSRecord::GetValidityPeriod() {
  CallGuard g(owner_);
  EnsureFields();
  return vp_;
}

TDateTime VZelSMSRecord::GetValidityEnd() {
  CallGuard g(owner_);
  EnsureFields();
  // A relative vp_ is a day count added to the present moment; an absolute vp_ already is the end
  // time.
  return vpRelative_ ? Now() + vp_ : vp_;
}

double VZelSMSRecord::GetValidityDays() {
  CallGuard g(owner_);
  EnsureFields();
  // The reverse of GetValidityEnd: an absolute end is turned into days left from now, which can be
  // negative.
  return vpRelative_ ? vp_ : vp_ - Now();
}

void VZelSMSRecord::SetValidityEnd(TDateTime End) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  // Mode and value are written together; a change in either one is enough to mark the fields.
  bool any = Put(vpRelative_, false);
  any |= Put(vp_, End);
  Changed(any);
}

void VZelSMSRecord::SetValidityDays(double Days) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  bool any = Put(vpRelative_, true);
  any |= Put(vp_, Days);
  Changed(any);
}

TDateTime VZelSMSRecord::GetReportTime() {
  CallGuard g(owner_);
  EnsureFields();
  return reportTime_;
}

TDateTime VZelSMSRecord::GetDischargeTime() {
  CallGuard g(owner_);
  EnsureFields();
  return dischargeTime_;
}

std::uint8_t VZelSMSRecord::GetTPST() {
  CallGuard g(owner_);
  EnsureFields();
  return tpst_;
}

std::uint16_t VZelSMSRecord::GetCBSerialNumber() {
  CallGuard g(owner_);
  EnsureFields();
  return cbSerial_;
}

std::uint16_t VZelSMSRecord::GetCBMessageId() {
  CallGuard g(owner_);
  EnsureFields();
  return cbMessageId_;
}

std::uint8_t VZelSMSRecord::GetCBPageNumber() {
  CallGuard g(owner_);
  EnsureFields();
  return cbPage_;
}

std::uint8_t VZelSMSRecord::GetCBPageCount() {
  CallGuard g(owner_);
  EnsureFields();
  return cbPageCount_;
}

// ---------------------------------------------------------------------------------
// text and header

std::string VZelSMSRecord::GetText() {
  CallGuard g(owner_);
  EnsureFields();
  return text_;
}

std::u16string VZelSMSRecord::GetUCS2Text() {
  CallGuard g(owner_);
  EnsureFields();
  // The wide copy is returned only for alphabet 3, and only while converting it back still equals
  // text_; otherwise the result is empty, so a text replaced through SetText is not hidden behind
  // the older wide form.
  if (AlphabetOf(dcs_) != 3 || SmsWideToAnsi(ucs2_) != text_) return std::u16string();
  return ucs2_;
}

void VZelSMSRecord::SetText(const std::string& Text) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  if (!Put(text_, Text)) return;
  // The row's text column shows text_, so the row is refreshed before the change is announced.
  RefreshRow();
  Changed(true);
}

std::string VZelSMSRecord::GetUDH() {
  CallGuard g(owner_);
  EnsureFields();
  return udh_;
}

bool VZelSMSRecord::ParseUDHRaw() {
  // Walks udh_ as IEI, length, then that many bytes, with the first data byte in FirstByte and the
  // rest in Rest. Example: bytes 00 03 AA BB CC give IEI 0, FirstByte AA and Rest BB CC, and p
  // ends at 5.
  elements_.clear();
  const std::size_t size = udh_.size();
  std::size_t p = 0;
  while (size - p >= 2) {
    const auto iei = static_cast<std::uint8_t>(udh_[p]);
    const std::size_t len = static_cast<std::uint8_t>(udh_[p + 1]);
    // An element whose length runs past the end stops with false and keeps the elements read so
    // far.
    if (size - p < len + 2) return false;
    VZelSMSUDHElement e;
    e.IEI = iei;
    // An element of length 0 has no first byte and is marked with SMS_UDH_NOFIRST.
    e.FirstByte = len > 0 ? static_cast<std::uint8_t>(udh_[p + 2]) : SMS_UDH_NOFIRST;
    if (len > 1) e.Rest = udh_.substr(p + 3, len - 1);
    elements_.push_back(std::move(e));
    p += len + 2;
  }
  // A single leftover byte ends the loop unconsumed, which makes the result false.
  return p == size;
}

std::string VZelSMSRecord::BuildUDH() const {
  std::string h;
  for (const auto& e : elements_) {
    h += static_cast<char>(e.IEI);
    if (e.FirstByte == SMS_UDH_NOFIRST) {
      // An element without a first byte is written back with length 0, the inverse of the parse.
      h += '\0';
    } else {
      // The length octet counts the first byte and the rest; a longer rest is cut.
      const std::size_t rest = std::min<std::size_t>(e.Rest.size(), 254);
      h += static_cast<char>(rest + 1);
      h += static_cast<char>(static_cast<std::uint8_t>(e.FirstByte));
      h.append(e.Rest, 0, rest);
    }
  }
  return h;
}

int VZelSMSRecord::GetUDHCount() {
  CallGuard g(owner_);
  EnsureFields();
  // Parses only while elements_ is empty, so elements that were already built or added are not
  // replaced.
  if (elements_.empty() && !udh_.empty()) ParseUDHRaw();
  return static_cast<int>(elements_.size());
}

bool VZelSMSRecord::GetUDHElement(int i, VZelSMSUDHElement& Element) {
  const int n = GetUDHCount();
  if (i < 0 || i >= n) {
    // Out of range, Element gets IEI 0xFF, first byte 0 and no rest, and the result is false.
    Element = VZelSMSUDHElement{0xFF, 0, std::string()};
    return false;
  }
  Element = elements_[static_cast<std::size_t>(i)];
  return true;
}

void VZelSMSRecord::AddUDHElement(std::uint8_t IEI, int FirstByte, const std::string& Rest) {
  CallGuard g(owner_);
  if (!BeginSet()) return;
  // A value outside 0..255 means no first byte. The element joins elements_ only; udh_ is not
  // rebuilt here.
  if (FirstByte < 0 || FirstByte > 255) FirstByte = SMS_UDH_NOFIRST;
  elements_.push_back(VZelSMSUDHElement{IEI, FirstByte, Rest});
  Changed(true);
}

// ---------------------------------------------------------------------------------
// operations

namespace {
bool IsPendingStatus(std::uint8_t s) { return s == SMSOP_WRITE || s == SMSOP_SEND; }

// Pending beats failed, failed beats finished, 3 beats 4.
std::uint8_t Aggregate(std::uint8_t current, std::uint8_t part) {
  // Zero means nothing has been aggregated yet, so the first part's status is taken as it is.
  if (current == 0) return part;
  const bool finished = current >= 3 && current <= 5;
  // Example: current SMSOP_SUCCESS with part SMSOP_FINISHED gives FINISHED, while current FINISHED
  // with part SMSOP_SUCCESS keeps FINISHED.
  if (IsPendingStatus(part) && finished) return part;
  if (part == SMSOP_FAILED && (current == 3 || current == 4)) return part;
  if (part == SMSOP_FINISHED && current == SMSOP_SUCCESS) return part;
  return current;
}
}  // namespace

bool StoreKeyNames(const std::string& Key, const std::string& Store) {
  // An empty key matches any store; otherwise lengths must be equal and ASCII letters are compared
  // without case, so "sm" names store "SM".
  if (Key.empty()) return true;
  if (Key.size() != Store.size()) return false;
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (std::size_t i = 0; i < Key.size(); ++i)
    if (up(Key[i]) != up(Store[i])) return false;
  return true;
}

void VZelSMSRecord::AddOperation(const std::string& Key, std::uint8_t Status) {
  CallGuard g(owner_);
  // SMSOP_NONE and any status above SMSOP_FAILED are ignored, and statuses from SMSOP_FINISHED on
  // need a key.
  if (Status == SMSOP_NONE || Status > SMSOP_FAILED) return;
  if (Status >= SMSOP_FINISHED && Key.empty()) return;
  std::string key = Key;
  if (Status == SMSOP_SEND) {
    if (!key.empty()) {
      std::string number;
      std::uint8_t type = 0;
      // A send key is normalised through ParseNumberArg and NumberArg, so the same number written
      // differently compares equal later. An unparsable key is dropped, and an empty send key
      // needs the record to have a number.
      if (!ParseNumberArg(key, number, type)) return;
      key = NumberArg(number, type);
    } else if (GetNumber().empty()) {
      return;
    }
  }
  // Parts are walked on a copy of parts_ and get the normalised key before the record adds its own
  // entry.
  const std::vector<VZelSMSRecord*> parts = parts_;
  for (VZelSMSRecord* p : parts)
    if (!p->disposed_) p->AddOperation(key, Status);
  // A record disposed during its parts' calls adds nothing itself.
  if (disposed_) return;
  operations_.push_back(VZelSMSOperation{Status, key});
  // Only write and send entries count toward the owner's pending total.
  if (IsPendingStatus(Status) && owner_) owner_->IncPending();
  if (owner_) owner_->Reindex(this);
  NotifyChanged();
}

void VZelSMSRecord::SetOperationStatus(const std::string& Key, std::uint8_t Kind, std::uint8_t NewStatus, bool All) {
  CallGuard g(owner_);
  SetOperationStatusInner(Key, Kind, NewStatus, All, false);
}

void VZelSMSRecord::SetEntryStatus(std::size_t i, std::uint8_t NewStatus) {
  // An index out of range or an unchanged status does nothing.
  if (i >= operations_.size() || operations_[i].Status == NewStatus) return;
  const std::uint8_t old = operations_[i].Status;
  if (owner_) {
    // The owner's pending count moves by one on each switch between a pending and a non-pending
    // status, matching the increment made in AddOperation.
    if (IsPendingStatus(old) && !IsPendingStatus(NewStatus)) owner_->DecPending();
    if (!IsPendingStatus(old) && IsPendingStatus(NewStatus)) owner_->IncPending();
  }
  // SMSOP_NONE removes the entry, which shifts every later index down by one.
  if (NewStatus == SMSOP_NONE)
    operations_.erase(operations_.begin() + static_cast<std::ptrdiff_t>(i));
  else
    operations_[i].Status = NewStatus;
  if (owner_ && !disposed_) owner_->Reindex(this);
  NotifyChanged();
}

void VZelSMSRecord::SetOperationStatusInner(const std::string& Key, std::uint8_t Kind, std::uint8_t NewStatus,
                                            bool All, bool FromRelative) {
  // An entry with an empty key also matches when Key equals the record's number text for sends, or
  // its store name for writes.
  const std::string numberText = Kind == SMSOP_SEND ? GetNumberText() : std::string();
  const bool emptyMatches =
      (Kind == SMSOP_SEND && Key == numberText) || (Kind == SMSOP_WRITE && Key == storeName_);
  // Walks from the end, so erasing an entry never shifts one that has not been visited yet.
  for (std::size_t i = operations_.size(); i-- > 0;) {
    // Listeners notified along the way can dispose the record, and then the loop stops.
    if (disposed_) return;
    if (i >= operations_.size()) continue;  // a listener shortened the list
    const VZelSMSOperation& e = operations_[i];
    if (e.Status != Kind || !(e.Key == Key || (e.Key.empty() && emptyMatches))) continue;
    const std::uint8_t old = e.Status;
    SetEntryStatus(i, NewStatus);
    // Only the call that started the change propagates it. Parts get the same change with All set,
    // and FromRelative true keeps them from passing it on.
    if (!FromRelative) {
      const std::vector<VZelSMSRecord*> parts = parts_;
      for (VZelSMSRecord* p : parts)
        if (!p->disposed_) p->SetOperationStatusInner(Key, old, NewStatus, true, true);
      VZelSMSRecord* parent = parent_;
      if (parent && !parent->disposed_) {
        // The parent's entry at the same index i becomes the aggregate of every part's entry at i,
        // with a missing entry counting as 0. Example: if every part's entry at i is
        // SMSOP_FINISHED, so is the parent's.
        std::uint8_t agg = 0;
        for (const VZelSMSRecord* p : parent->parts_)
          agg = Aggregate(agg, i < p->operations_.size() ? p->operations_[i].Status : std::uint8_t{0});
        parent->SetEntryStatus(i, agg);
      }
    }
    // Without All, only the last matching entry is changed.
    if (!All) break;
  }
}

bool VZelSMSRecord::GetOperation(int i, std::string& Key, std::uint8_t& Status) const {
  // Out of range, the result is false and Key and Status are left untouched.
  if (i < 0 || static_cast<std::size_t>(i) >= operations_.size()) return false;
  Key = operations_[static_cast<std::size_t>(i)].Key;
  Status = operations_[static_cast<std::size_t>(i)].Status;
  return true;
}

bool VZelSMSRecord::HasOperation(const std::string& Key, std::uint8_t Status) const {
  // Needs an exact match of both key and status; an empty key is not widened the way
  // SetOperationStatusInner widens it.
  for (const auto& e : operations_)
    if (e.Status == Status && e.Key == Key) return true;
  return false;
}

bool VZelSMSRecord::HasPendingOperation() {
  CallGuard g(owner_);
  std::string numberText;
  bool numberKnown = false;
  // A write counts as pending only with a key. A send counts with an empty key or one equal to the
  // current number text, which is computed once, on first need.
  for (std::size_t i = 0; i < operations_.size(); ++i) {
    const VZelSMSOperation e = operations_[i];
    if (e.Status == SMSOP_WRITE && !e.Key.empty()) return true;
    if (e.Status == SMSOP_SEND) {
      if (e.Key.empty()) return true;
      if (!numberKnown) {
        numberText = GetNumberText();
        numberKnown = true;
      }
      if (e.Key == numberText) return true;
    }
  }
  return false;
}
