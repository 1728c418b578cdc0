// The simulated GSM modem's dialogue: a byte-stream state machine that speaks
// the AT command set of GSM 07.07 and 07.05 (PDU mode) the way real modems do.
//
// The engine knows nothing of file descriptors or threads: it is fed the bytes
// a client writes (Feed), told the time (a clock function), and hands out the
// bytes to send back when they are due (TakeOutput), paced at a line rate when
// one is set. sim::SimModem (sim_modem.h) runs it on a pseudo-terminal; unit
// tests drive it directly with a fake clock. Not thread-safe by itself: the
// owner serialises every call.
//
// Input is parsed one byte at a time, because clients write commands a
// character at a time or send the PDU and its Ctrl-Z in separate writes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_pdu.h"

namespace sim {

using Ms = int64_t;  // milliseconds on the simulator's clock

enum class PinState { Ready, SimPin, SimPuk, SimPin2, SimPuk2, PhSimPin, NotInserted, Blocked };

// Manufacturer and model with the vendor's quirks, as data.
struct Profile {
  std::string manufacturer = "SIMULATED";
  std::string model = "GSM SIM 1";
  std::string revision = "1.0";
  std::string imei = "350000000000001";
  std::string imsi = "230010000000001";
  std::string ccid = "8942001000000000001";
  bool smscInPdu = true;        // PDUs carry the service-centre part
  bool swapLacCi = false;       // location and cell are shown with their bytes swapped
  std::set<std::string> extra;  // vendor commands answered: "^SCID", "^SBC", "^SMSO", "+CXXCID", "+CCID"
  // How "+CCID" answers: "+CCID: <iccid>", the bare ICCID, or "+ICCID: <iccid>", as
  // modems variously do.
  enum class CcidAnswer { Prefixed, Bare, Iccid };
  CcidAnswer ccidAnswer = CcidAnswer::Prefixed;
  // "+CIMI" answered "+CIMI: <imsi>" instead of the bare IMSI.
  bool cimiPrefixed = false;
};

// Known profiles: "" (generic), "SIEMENS" with "ME45", "MC35", "S35i", "M1";
// "ERICSSON" with "T39", "T68"; "WAVECOM" (any model). Unknown pairs give the
// generic quirks with the names given.
Profile MakeProfile(std::string_view manufacturer, std::string_view model);

// A scripted answer for commands whose text starts with a prefix.
struct Scripted {
  enum class Kind { Error, CmeError, CmsError, Final, Lines, Delay, NoAnswer };
  Kind kind = Kind::Error;
  int code = 0;                     // for CmeError / CmsError
  std::string text;                 // Final: the verbatim final line ("BUSY", "+CME ERROR: SIM BUSY")
  std::vector<std::string> lines;   // Lines: information lines, then `text` (default "OK")
  Ms delay = 0;                     // Delay: the normal answer, this much later
  bool beforePrompt = false;        // +CMGS/+CMGW: answer instead of the prompt, not after the PDU

  static Scripted Error() { return {}; }
  static Scripted Cme(int n) { return {Kind::CmeError, n, {}, {}, 0, false}; }
  static Scripted Cms(int n) { return {Kind::CmsError, n, {}, {}, 0, false}; }
  static Scripted FinalText(std::string t) { return {Kind::Final, 0, std::move(t), {}, 0, false}; }
  static Scripted Answer(std::vector<std::string> l, std::string final = "OK") {
    return {Kind::Lines, 0, std::move(final), std::move(l), 0, false};
  }
  static Scripted DelayBy(Ms ms) { return {Kind::Delay, 0, {}, {}, ms, false}; }
  // The normal answer, held until Engine::ReleaseHeld (a day at most).
  static constexpr Ms kHeldMs = 24 * 3600 * 1000;
  static Scripted Held() { return DelayBy(kHeldMs); }
  static Scripted Silence() { return {Kind::NoAnswer, 0, {}, {}, 0, false}; }
};

// How +CMGL/+CMGR show the alpha field.
enum class AlphaField { Empty, Omitted };

// Settings read at power-on (Reset) or used throughout; change them through
// Engine::settings() and call Reset() when a power-on value changed.
struct Settings {
  Profile profile;
  bool echoDefault = true;
  int cmeeDefault = 0;
  bool pinRequired = false;      // power-on state SIM PIN instead of READY
  bool simInserted = true;
  std::string pin = "1234", puk = "12345678", pin2 = "4321", puk2 = "87654321";
  std::string prompt = "\r\n> ";  // or "> "
  AlphaField alpha = AlphaField::Empty;
  bool cregFourFields = true;    // +CREG? with n=2 shows location and cell
  int smCapacity = 15, meCapacity = 25;
  std::string smsc = "+420603052000";
  std::string operatorLong = "SIM Mobile", operatorShort = "SIMM", operatorNumeric = "23001";
  // Registered, but "+COPS?" names no operator ("+COPS: 0,0,\"\""), as some modems do
  // until a format is set or for a while after registering.
  bool noOperatorName = false;
  // The "+COPS=3,<f>" formats the device honours ("012": all). Another one is answered
  // OK, but "+COPS?" goes on naming the operator in the format it had, as modems do
  // that keep the long name whatever is asked.
  std::string copsFormats = "012";
  // Unsolicited registration reports with location carry the access technology as a
  // further item and the cell id in eight digits ("+CREG: 1,\"00A1\",\"00001B2C\",7"),
  // as 3GPP 27.007 modems send them.
  bool cregAccessTech = false;
  int rssi = 20, ber = 99;
  int batteryLevel = 80;
  // The level range the battery's test form names ("+CBC=?", "^SBC=?"); empty: only
  // the status list, as a device answers before it has measured its battery.
  std::string batteryLevels = "(0-100)";
  Ms copsScanMs = 1500;          // +COPS=? takes this long
  Ms connectMs = 300;            // dial to CONNECT
  Ms statusReportMs = -1;        // automatic status report this long after a send that asked for one; -1 none
  int statusReportStatus = 0;    // TP-ST of automatic reports (0 delivered)
  int connectBaud = 9600;
  // Refusals some modems make (see the README): "+CPMS?" answered ERROR, and an
  // empty "+CMGL" list answered "+CMS ERROR: 321" instead of a bare OK.
  bool cpmsQueryRefused = false;
  bool emptyListError = false;
  // Lines a modem sends by itself once it has restarted ("RDY", "^SYSSTART").
  std::vector<std::string> startupLines;
  // Voice calls (sim_calls.cpp): a dialled number rings at the far end after alertMs
  // and answers remoteAnswerMs later (-1: never); a busy far end answers BUSY.
  Ms alertMs = 100;
  Ms remoteAnswerMs = 300;
  bool remoteBusy = false;
  // A device without +CLCC (it answers ERROR): calls are followed with ^SCNI on a
  // SIEMENS, else with +CPAS.
  bool clccUnsupported = false;
  // OBEX: the maximum packet length the phone announces in its CONNECT response; a
  // longer request is refused (0xCD, too large).
  std::size_t obexMaxPacket = 0x400;
};

// One call as +CLCC lists it: direction 0 outgoing, 1 incoming; stat 0 active,
// 1 held, 2 dialling, 3 alerting, 4 incoming, 5 waiting; mode 0 voice, 1 data.
struct SimCall {
  int id = 0;
  int dir = 0;
  int stat = 0;
  int mode = 0;
  std::string number;
};

// One phonebook entry.
struct PhonebookEntry {
  std::string number;
  int type = 129;
  std::string text;
};

// One command sent with +CMGS or +CMSS, as the simulator's own reader saw it.
struct SentMessage {
  int mr = 0;                    // the reference the modem answered
  Submit submit;                 // decoded SUBMIT
  std::string pduHex;            // the TPDU as received
  std::string via;               // "+CMGS" or "+CMSS"
  Ms at = 0;
};

// A message in one of the simulated stores.
struct StoredMessage {
  std::string store;   // "SM" or "ME"
  int index = 0;       // 1-based
  int stat = 0;        // 0 received unread, 1 received read, 2 stored unsent, 3 stored sent
  Bytes smsc;          // service-centre part (length octet first)
  Bytes tpdu;
};

struct TranscriptEntry {
  Ms at = 0;
  bool fromModem = false;  // false: written by the client
  std::string bytes;
};

class Engine {
 public:
  using Clock = std::function<Ms()>;
  explicit Engine(Clock clock);

  Settings& settings() { return settings_; }

  // Power-on state: echo and CMEE from the defaults, PIN asked when required,
  // indications off, stores kept (they live on the SIM and in the phone).
  void Reset();
  // A restart of the device: queued output dropped, the power-on state, then the
  // start-up lines of the settings.
  void Restart();

  // Bytes written by the client.
  void Feed(std::string_view bytes);
  // Runs timers that are due (status reports, the end of a "+++" guard time...).
  void Tick();
  // The bytes due to be sent now; at a line rate only as many as the line carried.
  std::string TakeOutput();
  // When Tick or TakeOutput next has something to do; nullopt when nothing waits.
  std::optional<Ms> NextWakeup() const;
  // Discards queued output (the line was closed on the client's side).
  void DropOutput();

  // Line rate in bit/s (10 bits a byte), both ways: the client's bytes reach the
  // dialogue and the modem's bytes leave only as fast as the line carries them.
  // 0 = zero latency.
  void SetBaud(int baud);
  // Output in random pieces, as USB modems and serial adapters deliver it: each
  // piece is 1 to 16 bytes, a CR is often delivered apart from its LF, and the
  // pieces leave 1-2 ms apart (or as the line rate carries them). The seed makes a
  // run repeatable. SetWholeAnswers goes back to writing whatever is due at once.
  void SetPieces(uint32_t seed);
  void SetWholeAnswers();
  bool pieces() const { return pieces_; }

  // Scripting.
  void SetPinState(PinState s);
  void SetEcho(bool on) { echo_ = on; }
  void SetCmee(int mode) { cmee_ = mode; }
  PinState pinState() const { return pin_; }
  void Script(std::string prefix, Scripted answer, int times = -1);  // times -1: always
  // The information lines of the answer to commands starting with prefix, scripted or
  // not, pass through `rewrite` before they leave (a device that words its answers its
  // own way); the final result stays. times -1: always.
  void Rewrite(std::string prefix, std::function<void(std::vector<std::string>&)> rewrite, int times = -1);
  void ClearScripts();  // the rewrites too
  void InjectLine(std::string_view line);            // "\r\n" line "\r\n" now
  void InjectBeforeNextPrompt(std::string_view line);
  // Everything queued to be sent goes now: answers held back (Scripted::Held) and
  // whatever was queued behind them.
  void ReleaseHeld();
  void SetSilent(bool silent);
  bool silent() const { return silent_; }
  void SetRegistration(int stat, int lac = 0x00A1, int ci = 0x1B2C);  // +CREG, reported when enabled
  void SetGprsRegistration(int stat);
  void Ring();                                       // "RING"; ATA then connects
  void RemoteHangUp();                               // ends every call: NO CARRIER
  void RemoteData(std::string_view bytes);           // the far end sends data (data mode only)
  std::string dataReceived() const { return data_; } // what the client sent in data mode
  // Calls (sim_calls.cpp).
  void IncomingCall(std::string_view number, bool voice = true);  // RING / +CRING, +CLIP
  void RemoteAnswer();                               // the far end of a dialled call answers
  std::vector<SimCall> calls() const { return calls_; }
  // OBEX (sim_obex.cpp), for profiles that answer AT*EOBEX: the objects served by
  // name; a GET of any other name is answered 0xC4 (not found).
  void SetObexObject(std::string name, std::string content);
  bool inObexMode() const { return state_ == State::Obex; }
  // Phonebook (sim_phonebook.cpp): storages "SM" (1-100) and "ME" (1-50), and "FD"
  // (1-10) that refuses selection without PIN2.
  void SetPhonebookEntry(std::string_view storage, int index, std::string number, std::string text);
  std::optional<PhonebookEntry> phonebookEntry(std::string_view storage, int index) const;
  std::string currentPhonebook() const { return cpbs_; }
  // Facility locks (sim_locks.cpp): the classes (1 voice, 2 data, 4 fax, 8 SMS) a
  // barring facility ("AO", "OI", "AI", ...) bars; "SC" follows the PIN request.
  void SetBarring(std::string_view facility, int classes);
  int barring(std::string_view facility) const;
  std::string barringPassword() const { return barringPassword_; }

  // Messages. Incoming messages go where +CNMI routes them: stored in the
  // receive store and announced with +CMTI, or shown with "+CMT: ,len".
  // Returns false when the store is full (known only for delay 0; a delayed
  // message that finds the store full is dropped).
  bool ReceiveText(const DeliverParams& msg, Ms delay = 0);
  bool ReceivePdu(const Bytes& tpdu, Ms delay = 0);
  // Puts a message into a store without announcing it; returns its index or -1.
  int StoreMessage(std::string_view store, int stat, const Bytes& tpdu);
  // A status report for a sent reference, routed by +CNMI's ds value.
  // The recipient is that of the last message sent with reference mr unless given
  // (a late report for an earlier message whose reference came round again).
  void QueueStatusReport(int mr, Ms delay, int status = 0, std::string recipient = "");

  std::vector<SentMessage> sent() const { return sent_; }
  std::vector<StoredMessage> stored() const;
  std::vector<StoredMessage> stored(std::string_view store) const;
  void SetNextReference(int mr) { nextMr_ = mr & 0xFF; }
  int nextReference() const { return nextMr_; }

  // Transcript of every byte each way with its time.
  std::vector<TranscriptEntry> transcript() const { return transcript_; }
  // A readable transcript: "<ms> > text" for the client, "<ms> < text" for the modem;
  // control characters as <CR>, <LF>, <1A>...
  std::string TranscriptText() const;

  // State queries for tests.
  bool echo() const { return echo_; }
  int cmee() const { return cmee_; }
  bool inDataMode() const { return state_ == State::Data; }
  bool atPrompt() const { return state_ == State::Prompt; }
  std::string currentStore(int which) const { return mem_[which]; }

 private:
  enum class State { Idle, GotA, Line, Prompt, Data, Obex };
  enum class Fin { Ok, Error, Cme, Cms, Text, Prompt, None, Async };
  struct Result {
    Result(std::vector<std::string> l = {}, Fin f = Fin::Ok, int c = 0, std::string t = {}, Ms d = 0)
        : lines(std::move(l)), fin(f), code(c), text(std::move(t)), delay(d) {}
    std::vector<std::string> lines;
    Fin fin;
    int code;
    std::string text;
    Ms delay;  // the answer leaves this much later
  };
  struct Slot {
    int stat = 0;
    Bytes smsc, tpdu;
  };
  struct Rule {
    std::string prefix;
    Scripted answer;
    int times;
  };
  struct Rewriter {
    std::string prefix;
    std::function<void(std::vector<std::string>&)> rewrite;
    int times;
  };
  struct Timer {
    Ms due;
    std::function<void()> fn;
  };

  void FeedByte(char c);
  void FeedPrompt(char c);
  void FeedData(char c);
  void ExecuteLine(const std::string& body);
  Result Execute(const std::string& cmd);
  Result ExecuteExtended(const std::string& name, const std::string& rest);
  Result ExecuteBasic(const std::string& cmd);
  Result Sms(const std::string& name, const std::string& rest);
  Result Cpin(const std::string& rest, bool second);
  // The commands of calls, OBEX, phonebook and locks; nullopt for any other.
  std::optional<Result> PhoneCommand(const std::string& name, const std::string& rest);
  std::optional<Result> CallCommand(const std::string& name, const std::string& rest);
  // ^SCNI (SIEMENS) and *ECAM (ERICSSON); nullopt for any other command.
  std::optional<Result> VendorCallCommand(const std::string& name, const std::string& rest);
  // +CHLD=<v>.
  Result HoldCommand(int v);
  // With *ECAM=1, a *ECAV line for every call that changed since `before`.
  void CallEvents(const std::vector<SimCall>& before);
  std::optional<Result> PhonebookCommand(const std::string& name, const std::string& rest);
  std::optional<Result> LockCommand(const std::string& name, const std::string& rest);
  Result DialCmd(const std::string& arg);
  Result AnswerCmd();
  Result HangUpCmd();
  SimCall* FindCall(int id);
  void FeedObex(char c);
  void ObexPacket(const std::string& packet);
  void EnsurePhonebook();
  // Power-on state of calls, OBEX and phonebook selection (entries and locks stay).
  void ResetPhone();
  Result Creg(const std::string& rest, bool gprs);
  Result FinishSubmit();
  Result CmeFor(int code) const;
  Result CmsFor(int code) const;
  std::optional<Result> SimNotReady(bool sms) const;
  std::string Frame(const Result& r) const;
  std::string Line(std::string_view s) const;
  std::string Lines(const std::vector<std::string>& lines) const;
  const Rule* MatchRule(const std::string& cmd);
  Result ScriptedResult(const Scripted& s, bool sms) const;
  void Emit(std::string bytes, Ms delay = 0);
  void Unsolicited(std::string text);  // buffered while in data mode
  void After(Ms delay, std::function<void()> fn);
  void Record(bool fromModem, std::string_view bytes);
  void DeliverIncoming(const Bytes& smsc, const Bytes& tpdu);
  void DeliverStatusReport(const Bytes& tpdu);
  int Store(const std::string& store, int stat, const Bytes& smsc, const Bytes& tpdu);
  std::vector<std::optional<Slot>>& StoreRef(const std::string& name);
  bool KnownStore(const std::string& name) const;
  std::string PduText(const Slot& s) const;
  std::string RegLine(const char* prefix, int n, int stat, bool query) const;
  int TakeReference();

  Clock clock_;
  Settings settings_;
  // Dialogue state.
  State state_ = State::Idle;
  std::string line_;
  std::string lastLine_;
  bool echo_ = true, verbose_ = true, quiet_ = false;
  int cmee_ = 0;
  bool silent_ = false;
  std::map<int, int> sregs_;
  std::vector<Rule> rules_;
  std::vector<Rewriter> rewriters_;
  std::vector<std::string> beforePrompt_;
  // Output.
  struct Chunk {
    Ms due;
    std::string bytes;
  };
  std::deque<Chunk> out_;
  int baud_ = 0;
  int64_t lineFreeUs_ = 0;
  // The client's bytes on a paced line: each with the time it has fully arrived.
  struct InByte {
    int64_t doneUs;
    char c;
  };
  std::deque<InByte> in_;
  int64_t inFreeUs_ = 0;
  // Random pieces.
  bool pieces_ = false;
  std::mt19937 rng_;
  size_t pieceLen_ = 0;       // length of the piece being gathered
  std::string lineBuf_;       // bytes that crossed a paced line, not yet delivered
  Ms nextPieceAt_ = 0;        // unpaced: the next piece leaves no earlier
  void NewPieceLength();
  std::string TakePiece(std::string& from);
  void FeedDue();
  std::vector<Timer> timers_;
  std::vector<TranscriptEntry> transcript_;
  std::vector<std::string> heldUnsolicited_;
  // SIM and network.
  PinState pin_ = PinState::Ready;
  int pinTries_ = 3, pukTries_ = 10, pin2Tries_ = 3, puk2Tries_ = 10;
  int cfun_ = 1;
  int64_t clockOffsetS_ = 0;
  int cregN_ = 0, cregStat_ = 1, lac_ = 0x00A1, ci_ = 0x1B2C;
  int cgregN_ = 0, cgregStat_ = 1;
  int copsFormat_ = 0;
  bool registered() const { return cregStat_ == 1 || cregStat_ == 5; }
  std::string cscs_ = "IRA";
  std::string cbst_ = "7,0,1";
  int cgatt_ = 1;
  // Calls and data mode.
  bool callActive_ = false, ringing_ = false;
  std::vector<SimCall> calls_;
  int crc_ = 0, clip_ = 0, ecam_ = 0;
  // OBEX.
  std::map<std::string, std::string> obexObjects_;
  std::string obexIn_;
  std::string obexBody_;     // what is left of the object being sent
  std::size_t obexPeerMax_ = 255;
  // Phonebook.
  struct Phonebook {
    int first = 1, last = 100;
    int numberLength = 20, textLength = 14;
    int refuse = 0;  // +CME ERROR code of a selection, 0 none
    std::map<int, PhonebookEntry> entries;
  };
  std::map<std::string, Phonebook> books_;
  std::string cpbs_ = "SM";
  // Facility locks.
  std::map<std::string, int> barred_;
  std::string barringPassword_ = "0000";
  Ms lastDataByte_ = 0;
  int plusCount_ = 0;
  uint64_t dataGeneration_ = 0;
  std::string data_;
  // SMS.
  std::map<std::string, std::vector<std::optional<Slot>>> stores_;
  std::string mem_[3] = {"SM", "SM", "SM"};
  int cnmi_[5] = {0, 0, 0, 0, 0};
  std::vector<std::string> heldIndications_;
  int csms_ = 0;
  std::string smsc_;
  int nextMr_ = 0;
  int concatRef_ = 1;
  std::vector<SentMessage> sent_;
  // The command waiting for its PDU after the prompt.
  struct PendingPdu {
    bool write = false;  // +CMGW instead of +CMGS
    int length = 0;
    int stat = 2;
    std::string hex;
    bool overflow = false;
    std::optional<Scripted> scripted;  // a scripted answer that replaces the normal one
    Ms delay = 0;
  } pending_;
};

}  // namespace sim
