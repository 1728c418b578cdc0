// A whole send-file pass over a real file and a real SMS list: the input is the file,
// then the queued messages are finished one way or another, a status report arrives
// and the file is passed again. Every line is handled without a crash, and a pass
// over its own output changes nothing that was finished.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/gateway_context.h"
#include "app/send_file.h"
#include "fuzz_util.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.Byte();
  const std::uint8_t mr = in.Byte();
  const std::string path = fuzz::ScratchDir() + "/send.xml";
  fuzz::WriteFile(path, in.Rest());

  VZelSMSList list;
  TGatewayContext ctx;
  ctx.LogOn = false;
  TSendFile send(list, ctx);
  send.FileName = path;
  send.RunId = "0123456789ABCDEF";
  send.Leave = flags & 1;
  send.NoConfirm = flags & 2;
  send.ThreeAttempts = flags & 4;
  TSMSListChangeMethod listener = [&](VZelSMSList*, int Kind, VZelSMSRecord* Record) { send.ChangedSMS(Kind, Record); };
  list.AddChangeListener(&listener);

  send.Pass();
  // What the SMS peripheral does with each queued record: sent with a reference, or given up.
  // Records are held by serial: a change may free others.
  std::vector<std::uint32_t> queued;
  for (int i = 0; i < list.GetCount(); ++i) queued.push_back(list.GetRecord(i)->GetSerial());
  int n = 0;
  for (std::uint32_t serial : queued) {
    VZelSMSRecord* r = list.FindRecordBySerial(serial);
    if (!r || r->IsDisposed()) continue;
    if ((flags >> 3) & 1 && (n++ % 3) == 2) {
      r->SetOperationStatus("", SMSOP_SEND, SMSOP_FAILED, true);
    } else {
      r->SetMR(static_cast<std::uint8_t>(mr + n));
      r->SetState(SMSSIMSENT);
    }
  }
  send.Pass();
  send.ClearAttributeBlock();
  send.Pass();
  list.RemoveChangeListener(&listener);
  return 0;
}
