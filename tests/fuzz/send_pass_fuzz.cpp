// A whole send-file pass over a real file and a real SMS list: the input is the file,
// then the queued messages are finished one way or another, a status report arrives
// and the file is passed again. Every line is handled without a crash, and no pass
// changes the tokens of the producer's own on any line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/file_line.h"
#include "app/gateway_context.h"
#include "app/send_file.h"
#include "app/shared_text_file.h"
#include "fuzz_util.h"
#include "base/hex_codec.h"
#include "base/string_list.h"
#include "platform/os/codepage.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"

namespace {

// The producer's own tokens of every line that holds anything, as a pass reads them.
std::vector<std::string> ProducerTokens(const TGatewayContext& Ctx, const std::string& Path) {
  std::string bytes = fuzz::ReadFile(Path);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);  // a byte-order mark is no part of the first line
  TStringList lines;
  lines.SetText(bytes);
  std::vector<std::string> out;
  for (int i = 0; i < lines.Count(); ++i) {
    // Nor of any other line: one may begin every line.
    const std::string line = lines[i].substr(TSharedTextFile::MarkLength(lines[i]));
    if (TrimCtl(line).empty()) continue;
    TFileLine f;
    ParseFileLine(Ctx.AsUtf8(line), f, Ctx.CodePage);
    out.push_back(fuzz::TrimEnd(f.Kept));  // trimmed at the end of a line, as every reader does
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.Byte();
  const std::uint8_t mr = in.Byte();
  const std::string path = fuzz::ScratchDir() + "/send.xml";
  fuzz::WriteFile(path, in.Rest());
  std::remove(TSendFile::ReportsPath(path).c_str());  // nothing carried over from the last input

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

  // Finished lines stay (with send_leave): line for line, their tokens can be compared.
  const std::vector<std::string> tokens = send.Leave ? ProducerTokens(ctx, path) : std::vector<std::string>();
  auto same = [&] {
    if (send.Leave && ProducerTokens(ctx, path) != tokens) std::abort();
  };
  send.Pass();
  same();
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
  same();
  send.ClearAttributeBlock();
  send.Pass();
  same();
  send.Stop();
  same();
  list.RemoveChangeListener(&listener);
  return 0;
}
