// The phone features against whatever a device answers: the OBEX peripheral fed
// arbitrary response packets at every step of an exchange, its mode switcher fed
// arbitrary streams both ways, and the whole GSM modem with a call dialled, the
// phonebook mirroring and an object wanted, fed arbitrary answer lines. Nothing may
// crash, read out of bounds or grow without bound.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "modem/calls.h"
#include "modem/modem.h"
#include "modem/modem_rig.h"
#include "modem/obex.h"
#include "modem/phonebook.h"

namespace {

void FuzzObex(fuzz::Input& in) {
  VZelModemPerif_OBEX p(nullptr);
  p.Record().GetObject("a1");
  p.Record().GetObject("b2");
  std::string claim = "*EOBEX";
  p.ClaimCommand(0, claim);
  VZelDECTModemPerif_RecordDataMode record;
  VZelModemModeSwitcher_ATEOBEX sw(nullptr);
  record.OnChange = [&](VZelRecordIRO*, std::int32_t) { sw.Reset(0); };
  std::uint32_t now = 0;
  int steps = 0;
  while (!in.Empty() && steps++ < 100) {
    const std::uint8_t op = in.Byte();
    const std::string piece = in.Piece('\0');
    now += op;
    switch (op % 4) {
      case 0: p.OBEXPoll(now); break;
      case 1: p.OBEXRecv(now, piece); break;
      case 2: for (char c : piece) sw.RecvChar(record, c, now); break;
      default: for (char c : piece) sw.SentChar(record, c, now); break;
    }
    p.Tick(now);
  }
}

void FuzzModem(fuzz::Input& in) {
  ModemRig rig(in.Byte() & 1 ? 0xFFFFFFFFu - 3000u : 0u);
  VZelModem& m = rig.Build<VZelModem>(0);
  m.FindPerif<VZelModemPerif_Phonebook>()->Record().SetEnabled(true);
  m.FindPerif<VZelModemPerif_OBEX>()->Record().GetObject("a1");
  m.FindPerif<VZelModemPerif_Calls>()->Record().Dial("0600111222");
  rig.EnterCommandMode();
  int steps = 0;
  while (!in.Empty() && steps++ < 200) {
    const std::uint8_t op = in.Byte();
    if (op < 8) {
      rig.Advance(static_cast<std::uint64_t>(op + 1) * 60);
    } else {
      std::string chunk(1, static_cast<char>(op));
      chunk += in.Piece('\0');
      rig.Recv(chunk);
    }
  }
  rig.Advance(3000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  if (in.Byte() & 1) FuzzObex(in);
  else FuzzModem(in);
  return 0;
}
