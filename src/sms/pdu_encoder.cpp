// SMS-SUBMIT encoding (GSM 03.40) and the splitting of long texts into concatenated
// parts. The encoder reads the record's fields directly (never through the getters,
// which may decode) and keeps every PDU within its limits: the user data never exceeds
// what its UDL announces, and the UDL never exceeds 160 septets or 140 octets.
#include <algorithm>
#include <bitset>
#include <cmath>
#include <stdexcept>

#include "base/datetime.h"
#include "base/hex_codec.h"
#include "platform/os/timezone.h"
#include "sms/gsm_alphabet.h"
#include "sms/pdu_codec.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"

using CallGuard = VZelSMSList::CallGuard;

namespace {

// Longest addresses the PDU carries: 20 digits in TP-DA/TP-OA, and 18 in the service
// centre, whose length octet the decoder accepts up to 10.
constexpr std::size_t kMaxAddressDigits = 20;
constexpr std::size_t kMaxSCADigits = 18;
// The header must leave its UDHL octet room within the 140 octets of user data.
constexpr std::size_t kMaxHeader = 139;

// A date-time the calendar routines take (years 1..9999); NaN gives 0.
TDateTime ClampDateTime(TDateTime v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, -693593.0, 2958465.0 - 1.0 / 86400.0);
}

}  // namespace

void VZelSMSRecord::myAddPDUbyte(std::uint8_t B) {
  if (pduLen_ >= SMS_MAX_PDU) throw std::runtime_error("VZelSMSRecord.preparePDUpart.myAddPDUbyte: too many bytes");
  pdu_[pduLen_++] = B;
}

void VZelSMSRecord::addPDUbyte(std::uint8_t B) {
  if (pduLen_ >= SMS_MAX_PDU) throw std::runtime_error("VZelSMSRecord.addPDUbyte: too many bytes");
  pdu_[pduLen_++] = B;
  pduNewer_ = true;
}

void VZelSMSRecord::preparePDUpart() {
  CallGuard g(owner_);
  if (pduNewer_) ParsePDU();
  fieldsNewer_ = false;
  pduLen_ = 0;
  EncodeBody();
}

bool VZelSMSRecord::HasValidityPeriodRaw() const { return vpRelative_ || vp_ != 0; }

void VZelSMSRecord::EncodeBody() {
  auto addDigits = [this](const std::string& digits) {
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; i += 2) {
      const int lo = SemiOctetValue(digits[i], 15);
      const int hi = i + 1 < n ? SemiOctetValue(digits[i + 1], 15) : 15;
      myAddPDUbyte(static_cast<std::uint8_t>(lo | (hi << 4)));
    }
  };
  auto addTime = [this](TDateTime when, int zoneQuarters) {
    const TDateTimeParts p = DecodeDateTime(ClampDateTime(when));
    myAddPDUbyte(SemiOctetBCD(p.Year % 100));
    myAddPDUbyte(SemiOctetBCD(p.Month));
    myAddPDUbyte(SemiOctetBCD(p.Day));
    myAddPDUbyte(SemiOctetBCD(p.Hour));
    myAddPDUbyte(SemiOctetBCD(p.Min));
    myAddPDUbyte(SemiOctetBCD(p.Sec));
    myAddPDUbyte(TimeZoneOctet(zoneQuarters));
  };

  // Service-centre part.
  if (pduMode_ == 2) {
    myAddPDUbyte(0x00);
  } else if (pduMode_ != 0) {
    const std::string sca = scaDigits_.substr(0, kMaxSCADigits);
    if (sca.empty()) {
      myAddPDUbyte(0x00);
    } else {
      myAddPDUbyte(static_cast<std::uint8_t>((sca.size() + 3) / 2));
      myAddPDUbyte(scaType_);
      addDigits(sca);
    }
  }

  // First octet.
  const std::uint8_t type = MessageTypeRaw();
  const bool withVP = type == SMT_SUBMIT && HasValidityPeriodRaw();
  std::uint8_t fo = firstOctet_ & static_cast<std::uint8_t>(~SMS_FO_VPF);
  if (withVP) fo |= vpRelative_ ? 0x10 : 0x18;
  std::string header;
  if (!elements_.empty()) {
    header = BuildUDH();
    if (header.size() > kMaxHeader) header.resize(kMaxHeader);
    udh_ = header;
    fo |= SMS_FO_UDHI;
  } else {
    fo &= static_cast<std::uint8_t>(~SMS_FO_UDHI);
  }
  firstOctet_ = fo;
  myAddPDUbyte(fo);

  if (type == SMT_SUBMIT) myAddPDUbyte(mr_);

  // Destination (or originating) address.
  std::string digits;
  for (char c : number_)
    if (c != ' ' && c != '-') digits += c;
  if (digits.size() > kMaxAddressDigits) digits.resize(kMaxAddressDigits);
  myAddPDUbyte(static_cast<std::uint8_t>(digits.size()));
  myAddPDUbyte(numberType_);
  addDigits(digits);

  myAddPDUbyte(pid_);
  myAddPDUbyte(dcs_);

  if (type == SMT_SUBMIT) {
    if (withVP) {
      if (vpRelative_) {
        myAddPDUbyte(RelativeVPOctet(vp_));
      } else {
        // The zone of this machine at the end of the period; the end is local time, so
        // its instant is found through the zone (a daylight-saving change may lie between).
        const TDateTime end = ClampDateTime(vp_);
        const int bias = os::TimeZoneBiasMinutes(LocalDateTimeToUnix(end));
        addTime(end, -bias / 15);
      }
    }
  } else {
    addTime(timeStamp_, zone_);
  }

  // User data.
  const std::uint8_t alphabet = AlphabetOf(dcs_);
  if (alphabet == 0) return;
  const int L = static_cast<int>(header.size());
  const int headerOctets = header.empty() ? 0 : L + 1;
  std::uint8_t ud[140] = {};
  if (headerOctets) {
    ud[0] = static_cast<std::uint8_t>(L);
    std::copy(header.begin(), header.end(), ud + 1);
  }
  const int n = static_cast<int>(text_.size());
  int udl = 0;
  int udOctets = 0;
  if (alphabet == 1) {
    // The septets UDHL and the header fill, fill bits included.
    const int h = headerOctets ? (8 * headerOctets + 6) / 7 : 0;
    udl = std::min(160, h + n);
    const int count = udl - h;
    std::uint8_t septets[160];
    for (int i = 0; i < count; ++i) {
      const int gsm = AnsiToGsm7(static_cast<unsigned char>(text_[static_cast<std::size_t>(i)]));
      septets[i] = static_cast<std::uint8_t>(gsm < 0 ? '?' : gsm);
    }
    PackSeptets(septets, count, h, ud);
    udOctets = SeptetOctets(udl);
  } else if (alphabet == 2) {
    const int count = std::min(n, 140 - headerOctets);
    for (int i = 0; i < count; ++i) {
      const int gsm = AnsiToGsm7(static_cast<unsigned char>(text_[static_cast<std::size_t>(i)]));
      ud[headerOctets + i] = static_cast<std::uint8_t>(gsm < 0 ? '?' : gsm);
    }
    udl = udOctets = headerOctets + count;
  } else {
    const std::u16string wide = SmsAnsiToWide(text_);
    const int count = std::min(static_cast<int>(wide.size()), (140 - headerOctets) / 2);
    for (int i = 0; i < count; ++i) {
      const char16_t u = wide[static_cast<std::size_t>(i)];
      ud[headerOctets + 2 * i] = static_cast<std::uint8_t>(u >> 8);
      ud[headerOctets + 2 * i + 1] = static_cast<std::uint8_t>(u & 0xFF);
    }
    udl = udOctets = headerOctets + 2 * count;
  }
  myAddPDUbyte(static_cast<std::uint8_t>(udl));
  for (int i = 0; i < udOctets; ++i) myAddPDUbyte(ud[i]);
}

int VZelSMSRecord::GetTPDULength() {
  SyncFields();
  if (pduLen_ <= 0) return 0;
  switch (pduMode_) {
    case 0: return pduLen_;
    case 2: return pduLen_ - 1;
    default: return std::max(0, pduLen_ - 1 - pdu_[0]);
  }
}

std::string VZelSMSRecord::GetPDUText() const {
  if (fieldsNewer_) throw std::runtime_error("VZelSMSRecord.GetPDUText: part not prepared");
  return BytesToHex(pdu_, static_cast<std::size_t>(pduLen_));
}

bool VZelSMSRecord::splitIfNeeded() {
  CallGuard g(owner_);
  if (!owner_ || IsReadOnly()) return false;
  const std::uint8_t alphabet = AlphabetOf(dcs_);
  const int n = static_cast<int>(text_.size());
  // Old parts go first, detached so that their going does not take this record along.
  auto dropParts = [this] {
    std::vector<VZelSMSRecord*> old;
    old.swap(parts_);
    for (VZelSMSRecord* p : old) p->parent_ = nullptr;
    for (auto it = old.rbegin(); it != old.rend(); ++it)
      if (!(*it)->disposed_) owner_->DisposeRecord(*it);
  };
  if (n <= SMS_SINGLE_CHARS[alphabet]) {
    dropParts();
    return false;
  }

  // The smallest concatenation reference no record of the list uses.
  std::bitset<256> used;
  for (const VZelSMSRecord* r : owner_->records_)
    if (r != nullptr)
      for (const VZelSMSUDHElement& e : r->elements_)
        if (e.IEI == 0 && e.FirstByte >= 0 && e.FirstByte <= 255) used.set(static_cast<std::size_t>(e.FirstByte));
  if (used.all()) return false;
  int ref = 0;
  while (used.test(static_cast<std::size_t>(ref))) ++ref;

  const int per = SMS_PART_CHARS[alphabet];
  const int k = (n + per - 1) / per;
  if (k > SMS_MAX_PARTS) return false;  // the part count is one octet
  dropParts();
  const std::vector<VZelSMSUDHElement> ownElements = elements_;
  for (int i = 1; i <= k; ++i) {
    if (disposed_) return false;
    owner_->BeginUpdate();
    VZelSMSRecord* part = owner_->AddRecord("PC", 0);
    part->parent_ = this;
    parts_.push_back(part);
    part->dropOnSuccess_ = dropOnSuccess_;
    part->SetPDUMode(pduMode_);
    part->SetState(state_);
    part->SetMessageType(MessageTypeRaw());
    for (std::uint8_t bit : {SMS_FO_RP, SMS_FO_SRR, SMS_FO_MMS})
      part->SetFirstOctetFlag(bit, (firstOctet_ & bit) != 0);
    part->SetSCA(scaDigits_);
    part->SetSCAType(scaType_);
    part->SetMR(0);
    part->SetNumber(number_);
    part->SetNumberType(numberType_);
    part->SetPID(pid_);
    part->SetDCS(dcs_);
    if (vpRelative_)
      part->SetValidityDays(vp_);
    else
      part->SetValidityEnd(vp_);
    part->SetText(text_.substr(static_cast<std::size_t>((i - 1) * per), static_cast<std::size_t>(per)));
    part->AddUDHElement(0, ref, std::string{static_cast<char>(k), static_cast<char>(i)});
    if (i == 1)
      for (const VZelSMSUDHElement& e : ownElements) part->AddUDHElement(e.IEI, e.FirstByte, e.Rest);
    part->SyncFields();
    owner_->EndUpdate();
  }
  if (disposed_) return false;
  NotifyChanged();
  return true;
}
