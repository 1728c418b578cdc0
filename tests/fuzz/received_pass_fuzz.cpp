// The received-file pass: the input holds the file as another program left it (PARTIAL
// lines, edits, anything), then TPDUs that arrive as received records. The pass reads
// the parts back, joins what is complete and rewrites the file without a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/gateway_context.h"
#include "app/received_file.h"
#include "base/hex_codec.h"
#include "fuzz_util.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // The file first, up to a NUL; then TPDUs (SMS-DELIVER without the centre part), one
  // per piece between 0xFF bytes.
  const std::string path = fuzz::ScratchDir() + "/received.xml";
  fuzz::WriteFile(path, in.Piece('\0'));

  VZelSMSList list;
  TGatewayContext ctx;
  ctx.LogOn = false;
  TReceivedFile recv(list, ctx);
  recv.FileName = path;
  TSMSListChangeMethod listener = [&](VZelSMSList*, int Kind, VZelSMSRecord* Record) { recv.ChangedSMS(Kind, Record); };
  list.AddChangeListener(&listener);

  int index = 1;
  while (!in.Empty() && index < 64) {
    const std::string tpdu = in.Piece('\xFF');
    list.BeginUpdate();
    VZelSMSRecord* r = list.AddRecord(index % 2 ? "SM" : "ME", index);
    r->SetState(SMSSIMRECVUNREAD);
    r->SetPDUText("00" + BytesToHex(tpdu));
    list.EndUpdate();
    ++index;
    if (index % 4 == 0) recv.Pass();
  }
  recv.Pass();
  recv.Pass();
  list.RemoveChangeListener(&listener);
  return 0;
}
