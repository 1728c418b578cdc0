// The simulated modem's own small SMS PDU codec.
//
// It reads the SMS-SUBMIT PDUs that a client types after the "> " prompt and
// writes the SMS-DELIVER and SMS-STATUS-REPORT PDUs the simulator hands out.
// It is written apart from the gateway's codec on purpose: the end-to-end tests
// check the gateway's encoder against this reader, so a mistake shared by the
// two would pass unseen. Texts are UTF-8 at this interface; 8-bit user data is
// kept as raw bytes.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

enum class Alphabet { Gsm7, Eight, Ucs2 };

// Hex text <-> bytes. Hex reading accepts both cases and fails on an odd
// length or a non-hex character.
std::optional<Bytes> HexToBytes(std::string_view hex);
std::string ToHex(const Bytes& bytes);

// UTF-8 <-> UTF-16 code units (surrogate pairs for characters above U+FFFF).
// Malformed UTF-8 bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// GSM default alphabet with its extension table. Encoding gives septets
// (escape 0x1B before extension characters) and fails when a character has no
// GSM form; decoding turns septets into UTF-8.
std::optional<std::vector<uint8_t>> GsmSeptetsFromUtf8(std::string_view text);
std::string GsmSeptetsToUtf8(const std::vector<uint8_t>& septets);

// A decoded SMS-SUBMIT (the bytes after the service-centre part).
struct Submit {
  bool ok = false;
  std::string error;            // why decoding failed
  int firstOctet = 0;
  int mr = 0;                   // TP-MR as typed by the client (the modem assigns its own)
  std::string destination;      // digits, '+' in front for international numbers
  int destinationToa = 0;
  bool statusReportRequest = false;
  bool rejectDuplicates = false;
  bool replyPath = false;
  int validityFormat = 0;       // TP-VPF: 0 none, 2 relative, 1 enhanced, 3 absolute
  Bytes validity;
  int pid = 0;
  int dcs = 0;
  Alphabet alphabet = Alphabet::Gsm7;
  int messageClass = -1;        // -1 when the DCS gives none
  bool hasUdh = false;
  Bytes udh;                    // the header's elements, without its length octet
  bool concatenated = false;    // a concatenation element was present
  int concatRef = 0, concatTotal = 0, concatSeq = 0;
  std::string text;             // UTF-8 for 7-bit and UCS2, raw bytes for 8-bit
};

// Decodes the TPDU of an SMS-SUBMIT; ok=false with a reason on any fault
// (wrong message type, a field running past the end, trailing bytes).
Submit DecodeSubmit(const Bytes& tpdu);

// Splits a PDU as typed by a client into its service-centre part and the TPDU.
// withSmsc=false means the device's PDUs carry no service-centre part.
// Fails when the service-centre length runs past the end.
bool SplitSmsc(const Bytes& pdu, bool withSmsc, Bytes& smsc, Bytes& tpdu);

// Service-centre part for a number ("" gives the single octet 00).
Bytes EncodeSmsc(std::string_view number);

// An incoming message to hand out as one or more SMS-DELIVER TPDUs.
struct DeliverParams {
  std::string sender = "+420600111222";  // digits with optional '+', or alphanumeric
  std::string text;                      // UTF-8 (raw bytes for Alphabet::Eight)
  std::optional<Alphabet> alphabet;      // none: GSM 7-bit when it fits, else UCS2
  int messageClass = -1;
  std::time_t timestamp = 0;             // 0: now
  int zoneQuarters = 4;                  // +01:00
  bool moreMessages = false;             // TP-MMS clear means more are waiting
  bool use16BitRef = false;              // concatenation element 08 instead of 00
};

// Encodes the message as one SMS-DELIVER TPDU when it fits, else as
// concatenated parts with the given reference.
std::vector<Bytes> EncodeDeliver(const DeliverParams& msg, int concatRef);

// An SMS-STATUS-REPORT TPDU for a sent reference.
Bytes EncodeStatusReport(int mr, std::string_view recipient, int status,
                         std::time_t submitted, std::time_t done, int zoneQuarters = 4);

// A decoded SMS-DELIVER, for the simulator's own tests and for listings.
struct Deliver {
  bool ok = false;
  std::string error;
  std::string sender;
  int dcs = 0;
  Alphabet alphabet = Alphabet::Gsm7;
  bool concatenated = false;
  int concatRef = 0, concatTotal = 0, concatSeq = 0;
  std::string text;
};
Deliver DecodeDeliver(const Bytes& tpdu);

}  // namespace sim
