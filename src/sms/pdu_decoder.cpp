// PDU decoding (GSM 03.40): the service-centre part, the first octet, and by message
// type SMS-DELIVER, SMS-SUBMIT, SMS-STATUS-REPORT or a cell-broadcast page, with 7-bit,
// 8-bit and UCS2 user data and the user-data header. Every read is bounded by the PDU's
// length; what does not fit fails the decode (state SMS_READFAILED), it never throws.
#include <algorithm>
#include <exception>

#include "base/datetime.h"
#include "base/hex_codec.h"
#include "sms/gsm_alphabet.h"
#include "sms/pdu_codec.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"

using CallGuard = VZelSMSList::CallGuard;

struct VZelSMSRecord::PDUReader {
  const std::uint8_t* data;
  int size;
  int pos = 0;

  int Left() const { return size - pos; }
  bool Get(std::uint8_t& b) {
    if (pos >= size) return false;
    b = data[pos++];
    return true;
  }
};

namespace {

using Reader = VZelSMSRecord::PDUReader;

// A seven-octet time: date and time as swapped BCD and the zone octet. A date outside
// 1990..2090 or that does not exist gives today; a time out of range gives the time now.
bool ReadTime(Reader& r, TDateTime& when, int& zone) {
  if (r.Left() < 7) return false;
  const std::uint8_t* o = r.data + r.pos;
  r.pos += 7;
  const int y = SemiOctetBCDValue(o[0]);
  const int year = y < 90 ? 2000 + y : 1900 + y;
  const int month = SemiOctetBCDValue(o[1]);
  const int day = SemiOctetBCDValue(o[2]);
  const int hour = SemiOctetBCDValue(o[3]);
  const int minute = SemiOctetBCDValue(o[4]);
  const int second = SemiOctetBCDValue(o[5]);
  TDateTime date = 0;
  if (!(year >= 1990 && year <= 2090 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
        TryEncodeDate(year, month, day, date)))
    date = Date();
  TDateTime time = 0;
  if (!(hour < 24 && minute < 60 && second < 60 && TryEncodeTime(hour, minute, second, 0, time))) time = Time();
  when = date + time;
  zone = TimeZoneFromOctet(o[6]);
  return true;
}

}  // namespace

void VZelSMSRecord::SetPDUText(const std::string& Hex) {
  CallGuard g(owner_);
  pduLen_ = 0;
  const std::size_t cut = Hex.find_first_of("\r\x1A\x1B");
  bool failed = false;
  std::string bytes;
  HexToStrEx(std::string_view(Hex).substr(0, cut), failed, bytes);
  if (failed) return;
  if (bytes.size() > static_cast<std::size_t>(SMS_MAX_PDU)) {
    // Longer than any PDU: not loaded, and the record says it could not be read.
    SetState(SMS_READFAILED);
    return;
  }
  for (char b : bytes) addPDUbyte(static_cast<std::uint8_t>(b));
  if (pduNewer_) ParsePDU();
}

bool VZelSMSRecord::ParsePDU() {
  CallGuard g(owner_);
  const std::uint8_t before = state_;
  pduNewer_ = false;
  decoding_ = true;
  bool ok = false;
  try {
    ok = DecodeBody();
  } catch (const std::exception&) {
    ok = false;  // e.g. out of memory converting the text: the record just did not decode
  }
  decoding_ = false;
  fieldsNewer_ = false;
  // The state moves between SMS_UNKNOWN and SMS_READFAILED only here; its side effects
  // (row, event, notification) run once the fields are complete.
  const std::uint8_t after = ok ? state_ : std::uint8_t{SMS_READFAILED};
  state_ = before;
  if (after != before) {
    SetState(after);
  } else {
    RefreshRow();
    NotifyChanged();
  }
  return ok;
}

bool VZelSMSRecord::DecodeBody() {
  ucs2_.clear();
  if (pduLen_ <= 0 || pduLen_ > SMS_MAX_PDU) return false;
  PDUReader r{pdu_, pduLen_};

  // Service-centre part.
  std::string scaDigits;
  std::uint8_t scaType = 0;
  if (pduMode_ != 0 && MessageTypeRaw() != SMT_VARIANT) {
    if (pduMode_ != 1 && pduMode_ != 2) return false;
    const int m = pdu_[0];
    if (m > 10 || m >= pduLen_) return false;
    if (state_ == SMS_READFAILED) state_ = SMS_UNKNOWN;
    if (m >= 1) {
      scaType = pdu_[1];
      bool end = false;
      for (int i = 2; i <= m && !end; ++i) {
        for (int nib : {pdu_[i] & 0x0F, pdu_[i] >> 4}) {
          const char c = SemiOctetChar(nib);
          if (c == '?') {
            end = true;
            break;
          }
          scaDigits += c;
        }
      }
    }
    r.pos = 1 + m;
  }
  if (state_ == SMS_READFAILED || r.Left() <= 0) return false;

  // First octet.
  std::uint8_t b = 0;
  if (variant_ == 0) {
    if (!r.Get(b)) return false;
    SetByteField(1, b);
    SetBoolField(0, true);
  } else if (variant_ == 1) {
    if (!r.Get(b)) return false;
  }
  SetStrField(0, scaDigits);
  SetByteField(0, scaType);

  auto readAddress = [this, &r]() -> bool {
    std::uint8_t count = 0, toa = 0;
    if (!r.Get(count) || !r.Get(toa)) return false;
    const int octets = (count + 1) / 2;
    if (r.Left() < octets) return false;
    const std::uint8_t* d = r.data + r.pos;
    r.pos += octets;
    std::string s;
    if (((toa >> 4) & 0x07) == 5) {
      // Alphanumeric: the semi-octets hold GSM 7-bit text.
      std::uint8_t septets[146];
      const int n = count * 4 / 7;
      if (UnpackSeptets(d, octets, 0, n, septets)) s += Gsm7SeptetsToAnsi(septets, n);
    } else {
      if (toa == 0x91) s += '+';
      for (int i = 0; i < count; ++i) s += SemiOctetChar((i & 1) ? d[i / 2] >> 4 : d[i / 2] & 0x0F);
    }
    SetNumber(s);
    SetByteField(3, toa);
    return true;
  };
  auto readTime = [&r](TDateTime& when, int& zone) { return ReadTime(r, when, zone); };
  auto noReport = [this] {
    reportTime_ = 0;
    dischargeTime_ = 0;
    tpst_ = 0xFF;
  };

  // TP-OA or TP-DA, an accepted TP-PID and TP-DCS: the shared middle of DELIVER and SUBMIT.
  auto readAddressPidDcs = [&]() -> bool {
    if (!readAddress()) return false;
    if (!r.Get(b)) return false;
    SetByteField(4, b);
    if (!PIDAcceptedRaw()) return false;
    if (!r.Get(b)) return false;
    SetByteField(5, b);
    ResetCellBroadcast();
    return true;
  };

  switch (MessageTypeRaw()) {
    case SMT_DELIVER:
    case 2: {
      if (!readAddressPidDcs()) return false;
      vp_ = 0;
      SetBoolField(1, false);
      TDateTime ts = 0;
      int zone = 0;
      if (!readTime(ts, zone)) return false;
      timeStamp_ = ts;
      SetByteField(6, static_cast<std::uint8_t>(static_cast<std::int8_t>(zone)));
      noReport();
      return DecodeUserData(r, -1);
    }
    case SMT_SUBMIT: {
      if (!r.Get(b)) return false;
      SetByteField(2, b);
      if (!readAddressPidDcs()) return false;
      timeStamp_ = 0;
      switch (firstOctet_ & SMS_FO_VPF) {
        case 0x00:
          vp_ = 0;
          SetBoolField(1, false);
          break;
        case 0x08:  // enhanced format: not read; the user data stays as it was
          vp_ = -1.0;
          SetBoolField(1, false);
          return true;
        case 0x10:
          if (!r.Get(b)) return false;
          vp_ = RelativeVPDays(b);
          SetBoolField(1, true);
          break;
        default: {
          TDateTime end = 0;
          int zone = 0;
          if (!readTime(end, zone)) return false;
          vp_ = end;
          SetBoolField(1, false);
          break;
        }
      }
      noReport();
      // UCS2 is a SUBMIT's alphabet too: the encoder writes it.
      if (AlphabetOf(dcs_) == 0) return false;
      return DecodeUserData(r, -1);
    }
    case SMT_STATUS_REPORT: {
      if (!r.Get(b)) return false;
      SetByteField(2, b);
      if (!readAddress()) return false;
      SetByteField(4, 0);
      SetByteField(5, 0);
      timeStamp_ = 0;
      vp_ = 0;
      SetBoolField(1, false);
      int zone = 0;
      if (!readTime(reportTime_, zone)) return false;
      if (!readTime(dischargeTime_, zone)) return false;
      tpst_ = r.Get(b) ? b : 0;
      ResetCellBroadcast();
      SetStrField(2, std::string());
      elements_.clear();
      SetStrField(3, std::string());
      return true;
    }
    case SMT_VARIANT: {
      if (r.Left() < 6) return false;
      const std::uint8_t* o = r.data + r.pos;
      r.pos += 6;
      cbSerial_ = static_cast<std::uint16_t>((o[0] << 8) | o[1]);
      cbMessageId_ = static_cast<std::uint16_t>((o[2] << 8) | o[3]);
      SetByteField(5, o[4]);
      cbPage_ = o[5] >> 4;
      cbPageCount_ = o[5] & 0x0F;
      if (r.Left() <= 0) return false;
      SetNumber(std::string());
      SetByteField(3, 0);
      SetByteField(4, 0);
      timeStamp_ = Now();
      SetByteField(6, 0);
      noReport();
      // A page carries 93 septets (82 octets) without a length octet; a shorter page
      // gives what it holds.
      const std::uint8_t alphabet = AlphabetOf(dcs_);
      if (alphabet == 1) {
        if (!DecodeUserData(r, std::min(93, r.Left() * 8 / 7))) return false;
        while (!text_.empty() && text_.back() == '\r') text_.pop_back();
        return true;
      }
      if (alphabet == 2) return DecodeUserData(r, std::min(93, r.Left()));
      return false;
    }
    default:
      return false;
  }
}

bool VZelSMSRecord::DecodeUserData(PDUReader& r, int PageLength) {
  int udl = PageLength;
  if (PageLength < 0) {
    std::uint8_t b = 0;
    if (!r.Get(b)) return false;
    udl = b;
    if (r.Left() == 0) {
      if (udl != 0) return false;
      SetStrField(2, std::string());
      elements_.clear();
      SetStrField(3, std::string());
      return true;
    }
  }
  const std::uint8_t alphabet = AlphabetOf(dcs_);
  if (alphabet == 0) return false;
  if (udl > (alphabet == 1 ? 160 : 140)) return false;

  const std::uint8_t* ud = r.data + r.pos;
  const int avail = r.Left();
  auto truncated = [this] {
    SetStrField(3, std::string());
    return false;
  };

  int headerOctets = 0;
  std::string header;
  if (firstOctet_ & SMS_FO_UDHI) {
    if (avail < 1) return truncated();
    const int L = ud[0];
    if (1 + L > avail) return truncated();
    header.assign(reinterpret_cast<const char*>(ud + 1), static_cast<std::size_t>(L));
    headerOctets = L + 1;
  }

  std::string text;
  if (alphabet == 1) {
    const int skip = headerOctets ? (8 * headerOctets + 6) / 7 : 0;
    if (skip > udl) return false;
    const int count = udl - skip;
    std::uint8_t septets[160];
    if (!UnpackSeptets(ud, avail, skip, count, septets)) return truncated();
    text = Gsm7SeptetsToAnsi(septets, count);
    r.pos += SeptetOctets(udl);
  } else {
    if (headerOctets > udl) return false;
    if (udl > avail) return truncated();
    const int count = udl - headerOctets;
    const std::uint8_t* data = ud + headerOctets;
    if (alphabet == 2) {
      text.resize(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>(Gsm7ToAnsi(data[i]));
    } else {
      if (count % 2 != 0) return false;
      std::u16string wide(static_cast<std::size_t>(count / 2), u'\0');
      for (int i = 0; i < count / 2; ++i)
        wide[static_cast<std::size_t>(i)] = static_cast<char16_t>((data[2 * i] << 8) | data[2 * i + 1]);
      text = SmsWideToAnsi(wide);
      ucs2_ = std::move(wide);
    }
    r.pos += udl;
  }
  SetStrField(3, text);
  SetStrField(2, header);
  return ParseUDHRaw();
}
