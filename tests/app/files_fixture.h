// The send and received halves of the file pass over a real SMS list, with no modem:
// the tests play the SMS peripheral's part by changing records the way it does.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/file_line.h"
#include "app/gateway_context.h"
#include "app/received_file.h"
#include "app/send_file.h"
#include "base/log_file.h"
#include "platform/os/temp_dir.h"
#include "sim/sim_pdu.h"
#include "sms/sms_list.h"
#include "sms/sms_record.h"

class FilesTest : public ::testing::Test {
 protected:
  static constexpr const char* kRun = "0123456789ABCDEF";

  void SetUp() override {
    ctx.LogFile = dir / "log.txt";
    LogOpen(ctx.LogFile, false, false);
    ctx.OnTerminalLine = [this](int Kind, const std::string& Text) { terminal.emplace_back(Kind, Text); };
    send.FileName = dir / "send.xml";
    send.RunId = kRun;
    recv.FileName = dir / "received.xml";
    listener = [this](VZelSMSList*, int Kind, VZelSMSRecord* Record) {
      if (onChange) onChange(Kind, Record);
      send.ChangedSMS(Kind, Record);
      recv.ChangedSMS(Kind, Record);
    };
    list.AddChangeListener(&listener);
  }
  void TearDown() override { list.RemoveChangeListener(&listener); }

 public:
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  static void Append(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << bytes;
  }
 protected:
  std::string Log() const { return Read(ctx.LogFile); }

  // The outgoing record behind WORKING id Id.
  VZelSMSRecord* Queued(std::uint32_t Id) { return list.FindRecordBySerial(send.RecordOfId(Id)); }
  static std::string Working(std::uint32_t Id) {
    char buf[16];
    snprintf(buf, sizeof buf, "%08X", Id);
    return std::string("WORKING-") + kRun + "-$" + buf;
  }
  // What the SMS peripheral does when a send succeeds or is given up.
  static void MarkSent(VZelSMSRecord* R, int MR) {
    R->SetMR(static_cast<std::uint8_t>(MR));
    R->SetState(SMSSIMSENT);
  }
  static void MarkFailed(VZelSMSRecord* R) { R->SetOperationStatus("", SMSOP_SEND, SMSOP_FAILED, true); }

  // A record the modem reports in its store, loaded from a TPDU the way the SMS
  // peripheral loads one: state first, then the PDU, inside one list update.
  VZelSMSRecord* Incoming(const std::string& Store, int Index, const std::string& PduHex) {
    list.BeginUpdate();
    VZelSMSRecord* r = list.AddRecord(Store, Index);
    r->SetState(SMSSIMRECVUNREAD);
    r->SetPDUText(PduHex);
    list.EndUpdate();
    return r;
  }
  VZelSMSRecord* Incoming(const std::string& Store, int Index, const sim::Bytes& Tpdu) {
    return Incoming(Store, Index, "00" + sim::ToHex(Tpdu));
  }
  VZelSMSRecord* StatusReport(int Index, int MR, int Status = 0, const std::string& Recipient = "+420600111222") {
    return Incoming("ME", Index, sim::EncodeStatusReport(MR, Recipient, Status, 1700000000, 1700000100));
  }
  std::vector<sim::Bytes> Deliver(const std::string& Sender, const std::string& Text, int Ref, bool Ref16 = false) {
    sim::DeliverParams msg;
    msg.sender = Sender;
    msg.text = Text;
    msg.timestamp = 1700000000;
    msg.use16BitRef = Ref16;
    return sim::EncodeDeliver(msg, Ref);
  }

  TempDir dir;
  VZelSMSList list;
  TGatewayContext ctx;
  TSendFile send{list, ctx};
  TReceivedFile recv{list, ctx};
  TSMSListChangeMethod listener;
  std::function<void(int, VZelSMSRecord*)> onChange;
  std::vector<std::pair<int, std::string>> terminal;
};
