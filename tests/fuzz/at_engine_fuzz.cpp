// The AT engine of the GSM modem with all its peripherals, on a fake channel in virtual
// time: whatever the device answers, in whatever pieces and at whatever pace, the
// engine, the framing and every peripheral's parser carry on without a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "modem/modem.h"
#include "modem/modem_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  ModemRig rig(in.Byte() & 1 ? 0xFFFFFFFFu - 3000u : 0u);  // sometimes across the tick wrap
  rig.Build<VZelModem>(0);
  int steps = 0;
  while (!in.Empty() && steps++ < 200) {
    const std::uint8_t op = in.Byte();
    if (op < 8) {
      rig.Advance(static_cast<std::uint64_t>(op + 1) * 60);  // time passes: polls, time-outs
    } else {
      std::string chunk(1, static_cast<char>(op));
      chunk += in.Piece('\0');
      rig.Recv(chunk);
    }
  }
  rig.Advance(3000);
  return 0;
}
