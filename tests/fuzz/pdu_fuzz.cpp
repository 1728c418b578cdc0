// The PDU decoder on any bytes, and on any text where hex is expected: every field is
// read in bounds, and a SUBMIT that decodes encodes again within the PDU limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/hex_codec.h"
#include "fuzz_util.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"

namespace {

void Exercise(VZelSMSRecord* r, const std::string& pduText) {
  r->SetPDUText(pduText);
  (void)r->GetText();
  (void)r->GetNumber();
  (void)r->GetUDHCount();
  if (r->GetState() != SMS_READFAILED && r->GetMessageType() == SMT_SUBMIT) {
    r->preparePDUpart();
    if (r->GetPDULength() > SMS_MAX_PDU) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static VZelSMSList list;
  static VZelSMSRecord* r = list.AddRecord("PC", 0);
  static const std::uint8_t states[] = {SMSSIMRECVUNREAD, SMSBEINGSTORED, SMSSIMRECVREAD, SMSSIMSENT};
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.Byte();
  r->SetState(states[mode % 4]);
  r->SetPDUMode(static_cast<std::uint8_t>((mode >> 2) % 3));
  r->SetVariant(static_cast<std::uint8_t>((mode >> 4) % 3));
  const std::string rest = in.Rest();
  if (mode & 0x80) {
    Exercise(r, rest);  // the text as it came from the device, hex or not
  } else {
    Exercise(r, BytesToHex(rest));
  }
  r->SetState(SMSSIMRECVUNREAD);  // a failed record's next PDU is read afresh
  return 0;
}
