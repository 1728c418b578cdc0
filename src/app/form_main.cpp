#include "app/form_main.h"

#include "app/gateway_network_settings.h"
#include "app/link_supervisor.h"
#include "app/pin_refusals.h"

#include <algorithm>
#include <cstdio>

#include "base/app_info.h"
#include "base/log_file.h"
#include "base/timing.h"
#include "language/builtin_texts.h"
#include "language/language.h"
#include "language/locale_support.h"
#include "platform/os/codepage.h"
#include "modem/modem.h"
#include "modem/network.h"
#include "modem/operation.h"
#include "modem/sim_pin.h"
#include "modem/sms_perif.h"
#include "platform/os/event_loop.h"
#include "platform/os/tick.h"
#include "serial/distributor.h"
#include "serial/serial_port.h"
#include "serial/timer.h"
#include "sms/gsm_alphabet.h"

namespace {
// How the modem's own note of a restart begins.
constexpr std::string_view kRestartNote = "Device restarted: ";
}  // namespace

TFormMain::TFormMain(const std::string& Folder, TComponent* AOwner) : TComponent(AOwner), folder_(Folder) {
  SetName("FormMain");
  VZelAppInfo2 = new VZelAppInfo(this);
  VZelAppInfo2->SetName("VZelAppInfo2");
  VZelAppInfo2->BeginLoading();
  VZelAppInfo2->AppName = "SMSQuorix";
  VZelAppInfo2->SetRegistryPath("Software\\ZEL s.r.o.\\");
  // Hooks the first show and starts the application-running check on the loop the
  // program has already made.
  VZelAppInfo2->Loaded();

  VZelLanguage1 = new VZelLanguage(this);
  VZelLanguage1->SetName("VZelLanguage1");
  VZelLanguage1->BeginLoading();
  // Masks (section.name) form translation leaves alone: the sections of the texts of
  // components that sit on no form.
  VZelLanguage1->ExceptionList = {"Common",     "Common.Shortcuts", "ZelDECTModem",   "ZelDECTModem.DECT",
                                  "ZelDECTModem.Modem", "ZelSMSList", "ZelTitleButton", "RYZComm32"};
  VZelLanguage1->DefaultSection = "Texts";
  VZelLanguage1->SetCfgDirectory(".");
  VZelLanguage1->SetDesignCfgDirectory("../Source");
  VZelLanguage1->SetDesignDirs(
      {"$(LangRoot)/lng/", "$(LangRoot)/lng_flag/", "$(LangRoot)/lng_common/", VZelModem::kLanguageFolder});
  VZelLanguage1->StartupLanguages = BuiltinStartupLanguages();
  VZelLanguage1->StartupAnyLanguages = BuiltinStartupAnyLanguages();
  VZelLanguage1->Loaded();

  VZelSMSList1 = new VZelSMSList(this);
  VZelSMSList1->SetName("VZelSMSList1");
  VZelSMSList1->UnknownPIDisOK = true;
  VZelSMSList1->Breakers.SetFmt(VZelSMS_BreakerDispatcher::FmtBeginFirst, "%N/%T:");
  VZelSMSList1->Breakers.SetFmt(VZelSMS_BreakerDispatcher::FmtBeginNotFirst, "%N/%T:");
  VZelSMSList1->Breakers.SetFmt(VZelSMS_BreakerDispatcher::FmtEndNotLast, " >%M");
  VZelSMSList1->Language = VZelLanguage1;
  // The section the language files carry for the list's texts, so the state texts
  // follow the language (the list's own default, "SMSList", is in no language).
  VZelSMSList1->LangSection = "ZelSMSList";

  RYZComm321 = new TRYZComm32(this);
  RYZComm321->SetName("RYZComm321");
  RYZComm321->SetCommPort("COM2");
  RYZComm321->SetBaudRateValue(9600);

  Timer1 = new TTimer(this);
  Timer1->SetName("Timer1");
  Timer1->SetInterval(20);

  VZelTopDistributor1 = new VZelTopDistributor(this);
  VZelTopDistributor1->SetName("VZelTopDistributor1");
  VZelTopDistributor1->AutomaticCreate = false;
  VZelTopDistributor1->SetComHandler(RYZComm321);
  VZelTopDistributor1->SetTimer(Timer1);
  VZelTopDistributor1->OnTimeout = [this](VZelGeneralDistributor*, std::uint32_t) {
    // Re-armed first: a pass that fails must not stop the next one.
    VZelTopDistributor1->StartTimeout(1000);
    FilePass();
  };

  VZelDistributorHex = new VZelDistributor(this);
  VZelDistributorHex->SetName("VZelDistributorHex");
  VZelDistributorHex->SetDistributor(VZelTopDistributor1);

  VZelModem1 = new VZelModem(this);
  VZelModem1->SetName("VZelModem1");
  VZelModem1->LanguageSection = "ZelDECTModem.Modem";
  VZelModem1->SetLanguage(VZelLanguage1);
  VZelModem1->Timeouts().AfterResponse = 200;
  // Real modems take their time: a SIM answers "+CPIN?" up to a few seconds after
  // power-on, "+COPS?" waits while the modem searches. A command answered within
  // 3 s must never count as lost, or such a modem is reset over and over.
  VZelModem1->Timeouts().SetAfterCommand(3000);
  // The modem's level-1 notes (a connection started again for want of an answer, a
  // message it cannot take) belong in the log; the finer levels are for debugging.
  VZelModem1->OnError = [this](VZelDECTModem*, int Level, const std::string& Text) {
    // A restart has its own line (WireModemLog): one event, one line.
    if (Level <= 1 && !Text.empty() && !Text.starts_with(kRestartNote)) ctx_.LogEvent(": " + Text);
  };
  VZelModem1->Options().MaxCommandLength = 0;
  VZelModem1->Present().SetWantedValue(true);
  if (auto* op = VZelModem1->FindPerif<VZelModemPerif_Operation>()) {
    // Only the error mode and the fixed-device check: the gateway has no use for the
    // functionality, clock, alarms or battery, and asking for them only delays sending.
    op->Record().Options = {vzmpOpOp_detectFixed};
    op->Record().WantedCCLKofs = -10000;
    op->Record().SetWantedCMEEValue(static_cast<VZelModemPerifOperation_CMEEValue>(2));
  }
  if (auto* net = VZelModem1->FindPerif<VZelModemPerif_Network>()) ApplyGatewayNetworkSettings(net->Record());
  if (auto* sms = VZelModem1->FindPerif<VZelModemPerif_SMSs>()) {
    auto& r = sms->Record();
    r.Options = VZelModemPerifSMSs_Options{vzmpSMSs_work};
    r.Storages().SetWantedOperating("ME");
    r.Storages().SetWantedReceiving("ME");
    r.SetWantedCNMImode(vzmpSMSs_CNMImode_Auto);
    r.SetWantedCNMImt(vzmpSMSs_CNMImt_Auto);
    r.SetWantedCNMIbt(vzmpSMSs_CNMImt_Auto);
    r.SetWantedCNMIds(-2);
    r.SetWantedCNMIbfr(-2);
    r.FullRereadPeriod = -60000;
  }
  VZelModem1->SetSMSList(VZelSMSList1);
  VZelModem1->Loaded();
  VZelModem1->SetDistributor(VZelTopDistributor1);

  Supervisor = new TLinkSupervisor(this);
  Supervisor->SetName("Supervisor");
  // A quiet line is watched ten times a second instead of fifty (see the supervisor).
  Supervisor->QuietTickInterval = 100;
  Supervisor->OnStatusChanged = [this](TLinkSupervisor*, const TLinkStatus& Status) {
    if (OnStatusChanged) OnStatusChanged(Status);
  };
  Supervisor->OnClose = [this](TObject*) {
    if (OnCloseMainWindow) {
      OnCloseMainWindow();
    } else if (os::EventLoop* loop = os::CurrentLoop()) {
      loop->Post([loop] { loop->Quit(); });
    }
  };
  Supervisor->OnTerminalLine = [this](TLinkSupervisor*, int Kind, const std::string& Text) {
    ctx_.Terminal(Kind, Text);
  };
  Supervisor->OnTerminalText = [this](TLinkSupervisor*, int Kind, const std::string& Data, bool EndLine) {
    if (OnTerminalText) OnTerminalText(Kind, Data, EndLine);
  };
  Supervisor->Attach({VZelTopDistributor1, VZelModem1, VZelDistributorHex, RYZComm321, VZelLanguage1});
  VZelLanguage1->OnChangeLanguage = [this](TObject*) { LanguageChanged(); };
  // The language made current while the component loaded came before the handler.
  UseLanguageCodePage();

  WireModemLog();

  send_ = std::make_unique<TSendFile>(*VZelSMSList1, ctx_);
  if (auto* sms = VZelModem1->FindPerif<VZelModemPerif_SMSs>()) {
    // The PDU of a "+CMGS" whose answer has not come was typed: the modem may have sent it.
    send_->IsSendInFlight = [sms](VZelSMSRecord* Record) {
      if (!sms->SendTyped()) return false;
      try {
        return Record->GetPDUText() == sms->LastPDUTyped();
      } catch (const std::exception&) {
        return false;  // never encoded, so never typed
      }
    };
  }
  recv_ = std::make_unique<TReceivedFile>(*VZelSMSList1, ctx_);
  listener_ = [this](VZelSMSList*, int Kind, VZelSMSRecord* Record) {
    os::RunGuarded([&] { ChangedSMS(Kind, Record); }, "TFormMain.ChangedSMS");
  };
  VZelSMSList1->AddChangeListener(&listener_);
}

void TFormMain::WireModemLog() {
  // The port dialog offers every setting the serial settings can hold; the Linux tty
  // driver cannot carry all of them, and the user learns which here, not only in debug.
  RYZComm321->OnSettingsRefused = [this](TRYZComm32* Port, const std::string& Refused) {
    ctx_.LogEvent(": Serial port " + Port->CommPort() + " cannot use these settings, which stay as its driver has them:" +
                  Refused);
  };
  VZelModem1->OnDeviceRestarted = [this](VZelDECTModem*, const std::string& Why) {
    ctx_.LogEvent(": The modem restarted (" + Why + "): setting it up again");
  };
  if (auto* sms = VZelModem1->FindPerif<VZelModemPerif_SMSs>()) {
    sms->OnSendUnconfirmed = [this, sms](TObject*, VZelSMSRecord* Record) {
      const std::string phone = Record != nullptr ? Record->GetNumberText() : std::string();
      ctx_.LogEvent(": Message to \"" + phone + "\" is sent again: the modem never confirmed it, so it may arrive twice (" +
                    std::to_string(sms->UnconfirmedSends()) + " so far)");
    };
  }
  if (auto* cpin = VZelModem1->FindPerif<VZelModemPerif_CPIN>()) {
    refusals_ = std::make_unique<TPinRefusals>(*VZelAppInfo2);
    cpin->RefusedCodes = refusals_.get();
    cpin->OnCodeRefused = [this](VZelModemPerif_CPIN*, const std::string& Kind, bool Before) {
      if (Before)
        ctx_.LogEvent(": SIM " + Kind + " not entered: it was refused by this SIM card before; change the " + Kind +
                      " in the settings");
      else
        ctx_.LogEvent(": The SIM card refused the " + Kind + "; it is not sent again until the " + Kind +
                      " in the settings changes");
    };
  }
}

void TFormMain::RequestStop(std::function<void()> Done) {
  os::EventLoop* loop = os::CurrentLoop();
  auto* sms = VZelModem1 ? VZelModem1->FindPerif<VZelModemPerif_SMSs>() : nullptr;
  const auto finish = [this] {
    if (stopTimer_ != 0) os::CurrentLoop()->StopTimer(stopTimer_);
    stopTimer_ = 0;
    auto done = std::move(stopDone_);
    stopDone_ = nullptr;
    if (done) done();
  };
  if (stopTimer_ != 0) {  // asked again: no more waiting
    finish();
    return;
  }
  stopDone_ = std::move(Done);
  if (loop == nullptr || sms == nullptr || !sms->SendTyped()) {
    finish();
    return;
  }
  // The answer is read as usual; the SMS peripheral starts nothing new, so the one
  // message typed is all there is to wait for.
  sms->Record().Options = VZelModemPerifSMSs_Options{};
  ctx_.LogEvent(": Stopping: waiting for the modem's answer to the message it is sending (" +
                std::to_string(kStopWaitMs / 1000) + " s at most)");
  const std::uint32_t since = os::GetTickCount();
  stopTimer_ = loop->StartTimer(10, [this, sms, since, finish] {
    if (!sms->SendTyped() || TimeoutElapsed(since, kStopWaitMs, os::GetTickCount())) finish();
  });
}

TFormMain::~TFormMain() {
  // A stop ends like a pass: what the modem took is in the send file before the program
  // goes (RequestStop waited for the answer to a message already typed).
  if (stopTimer_ != 0 && os::CurrentLoop()) os::CurrentLoop()->StopTimer(stopTimer_);
  if (store_ && send_) os::RunGuarded([&] { send_->Stop(); }, "TFormMain.Stop");
  if (VZelSMSList1) VZelSMSList1->RemoveChangeListener(&listener_);
  if (Supervisor) Supervisor->Detach();
  WriteConfiguration();
  // The log and the refusal memory go before the modem, whose walks end with it.
  if (VZelModem1) {
    VZelModem1->OnDeviceRestarted = nullptr;
    if (auto* sms = VZelModem1->FindPerif<VZelModemPerif_SMSs>()) sms->OnSendUnconfirmed = nullptr;
    if (auto* cpin = VZelModem1->FindPerif<VZelModemPerif_CPIN>()) {
      cpin->RefusedCodes = nullptr;
      cpin->OnCodeRefused = nullptr;
    }
  }
  // The modem goes before the list it works on and the tree it hangs in.
  if (VZelModem1) VZelModem1->SetActivity(VZelDECTModemActivity_Off);
  if (RYZComm321) RYZComm321->Close();
  send_.reset();
  recv_.reset();
}

void TFormMain::FormCreate() {
  store_ = std::make_unique<TConfigStore>(*VZelAppInfo2, folder_ + "configuration.xml");
  ReadSettings(*store_, folder_, settings_);
  written_ = NothingWrittenBack(settings_);
  // A broken configuration file must not go unnoticed: the gateway runs on other settings.
  const std::string& problem = store_->LoadProblem();
  problemTold_ = problem;
  if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
  ctx_.LogOn = settings_.LogOn;
  ctx_.LogFile = settings_.LogFile;
  ctx_.SentCount = settings_.Sent;
  ctx_.ReceivedCount = settings_.Received;
  send_->FileName = settings_.SendFile;
  recv_->FileName = settings_.RecvFile;
  send_->ClearAttributeBlock();
  VZelTopDistributor1->StartTimeout(1000);
  runId_ = MakeRunIdentifier();
  send_->RunId = runId_;
  if (ctx_.OnCountersChanged) ctx_.OnCountersChanged();
  if (settings_.LogOn && !settings_.LogFile.empty()) {
    LogStart(settings_.LogFile, true);
    LogConfiguration(false);
  }
  if (!problem.empty()) ctx_.LogEventAlways(": " + problem);
  if (settings_.PinIsDefault) ctx_.LogEvent(": No SIM PIN is configured: the default PIN is used");
  ApplyConfiguration();
  VZelModem1->MakeExclusive();
  VZelModem1->SetActivity(VZelDECTModemActivity_Active);
  if (auto* net = VZelModem1->FindPerif<VZelModemPerif_Network>()) net->Record().RepeatCSQ = 15000;
  // Setting the port opened it already (the port reconnects by itself): opening it again
  // would close it first, and what the modem said in between (a status report waiting on
  // the line) would go with that first session.
  OpenPort();
  Supervisor->Start(os::GetTickCount());
}

void TFormMain::LanguageChanged() {
  UseLanguageCodePage();
  Supervisor->UpdateStatus();
  if (OnLanguageChanged) OnLanguageChanged();
}

void TFormMain::UseLanguageCodePage() {
  // The core's 8-bit texts are in the current language's code page (0: the process's
  // one), so UCS2 messages convert through that one too.
  SetSmsAnsiCodePage(LanguageCodePage(VZelLanguage1->GetLanguageId()));
  // The files shared with other programs are UTF-8, converted with the same code page.
  ctx_.CodePage = CurrentCodePage();
}

void TFormMain::LogConfiguration(bool Changed) {
  std::string a, b;
  ConfigurationLogLines(settings_, VZelAppInfo2->GetProductVersion(), Changed, a, b);
  LogAppendLine(ctx_.ToFile(a), settings_.LogFile);
  LogAppendLine(ctx_.ToFile(b), settings_.LogFile);
}

unsigned TFormMain::CurrentCodePage() const {
  const unsigned cp = LanguageCodePage(VZelLanguage1->GetLanguageId());
  return cp != 0 ? cp : os::GetAnsiCodePage();
}

void TFormMain::ApplyConfiguration() {
  const bool reopen = RYZComm321->IsOpen() && RYZComm321->CommPort() != settings_.Port;
  if (reopen) RYZComm321->Close();
  RYZComm321->SetCommPort(settings_.Port);
  RYZComm321->SetBaudRateValue(static_cast<std::uint32_t>(std::max<std::int32_t>(settings_.PortSpeed, 0)));
  if (reopen && !RYZComm321->IsOpen()) RYZComm321->Open();
  if (auto* cpin = VZelModem1->FindPerif<VZelModemPerif_CPIN>()) cpin->Record().SetPIN(settings_.Pin);
  if (auto* sms = VZelModem1->FindPerif<VZelModemPerif_SMSs>()) {
    sms->Record().SetWantedCSCA(settings_.Sca);
    // The pause cannot be negative; a negative setting means no pause.
    sms->Record().TimeoutAfterMessage = std::max<std::int32_t>(settings_.ToutAfterMsg, 0);
  }
  send_->SetFileName(settings_.SendFile);
  recv_->SetFileName(settings_.RecvFile);
  send_->Leave = settings_.SendLeave;
  send_->NoConfirm = settings_.NoConfirm;
  send_->ThreeAttempts = settings_.ThreeAttempts;
  send_->ClearAttributeBlock();
  VZelLanguage1->SetLanguageById(StrToIntDef(settings_.Language, 0));
  UseLanguageCodePage();  // also when the language was current already (no change event)
  ctx_.LogOn = settings_.LogOn;
  ctx_.LogFile = settings_.LogFile;
  if (settings_.LogOn && !settings_.LogFile.empty()) {
    LogStart(settings_.LogFile, true);
    LogConfiguration(true);
  }
  const std::int32_t limit = settings_.ThreeAttempts ? 3 : 0;
  for (int i = 0; VZelSMSRecord* r = VZelSMSList1->GetRecord(i); ++i) r->SetSendAttemptLimit(limit);
  VZelModem1->Restart();
}

bool TFormMain::WriteConfiguration() {
  if (!store_) return true;  // never read: nothing to write back
  // Another instance of the program in this folder may have written the file since this
  // one read it: only what this run changed goes over what it holds now.
  TGatewaySettings run = settings_;
  run.Sent = ctx_.SentCount;
  run.Received = ctx_.ReceivedCount;
  bool saved = false;
  const bool ok = WriteBackSettings(*store_, folder_, run, written_, saved);
  // A file broken since the start (not the one the start named already) is news.
  const std::string& problem = store_->LoadProblem();
  if (!problem.empty() && problem != problemTold_) ctx_.LogTrouble(problem);
  problemTold_ = problem;
  if (!saved) {
    // At the next start the file's old values come before the settings mirror's, so the
    // user must learn that this run's settings and counters did not reach it.
    ctx_.LogTrouble("Cannot write " + store_->FileName() + ": " + ErrorReason(store_->SaveError()) +
                    "; the settings and counters of this run are not saved in it");
  }
  return ok;
}

void TFormMain::FilePass() {
  // A message box shown from inside a pass (a log file that cannot be opened) runs a
  // nested loop whose timers must not start a second pass over the same files.
  if (inPass_) return;
  inPass_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inPass_};
  // A port that could not be opened (or went away) is tried again once a second.
  OpenPort();
  recv_->Pass();
  send_->Pass();
}

void TFormMain::OpenPort() {
  if (!RYZComm321->IsOpen() && !RYZComm321->Open()) {
    // Tried every second: the log hears of it once, until the port opens. A port the
    // settings name instead, or a new reason (the device plugged in, but not ours to
    // open), is news to the user and is named again.
    const std::string reason = ErrorReason(RYZComm321->OpenError());
    if (!portFailing_ || failedPort_ != RYZComm321->CommPort() || failedReason_ != reason)
      ctx_.LogTrouble("Cannot open serial port " + RYZComm321->CommPort() + ": " + reason +
                      "; it is tried again every second");
    portFailing_ = true;
    failedPort_ = RYZComm321->CommPort();
    failedReason_ = reason;
  } else if (portFailing_ && RYZComm321->IsOpen()) {
    portFailing_ = false;
    ctx_.LogEventAlways(": Serial port " + RYZComm321->CommPort() + " is open");
  }
}

void TFormMain::ChangedSMS(int Kind, VZelSMSRecord* Record) {
  send_->ChangedSMS(Kind, Record);
  recv_->ChangedSMS(Kind, Record);
}
