// gsm-sim: the simulated GSM modem as a program of its own, to try the gateway
// (or any SMS client) without hardware. It opens a pseudo-terminal, prints the
// path clients should open as its first output line, and serves until it gets
// "quit", end of input, SIGINT or SIGTERM. Control commands are read from
// standard input and, with --control, from a FIFO; "help" lists them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_modem.h"

namespace {

// Set only by the signal handler and checked once per pass of the main loop, so a SIGINT or
// SIGTERM ends the program within one poll wait of at most 200 ms.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Printed to standard error after a bad or incomplete option, and to standard output by -h or
// --help.
const char kUsage[] =
    "usage: gsm-sim [options]\n"
    "  --link PATH          make a symbolic link to the pty at PATH\n"
    "  --profile MAKER[:MODEL]  SIEMENS:ME45, SIEMENS:MC35, SIEMENS:S35i, SIEMENS:M1,\n"
    "                       ERICSSON:T39, ERICSSON:T68, WAVECOM (default: generic)\n"
    "  --pin CODE           the SIM asks for this PIN at power-on\n"
    "  --puk CODE           the PUK (default 12345678)\n"
    "  --no-sim             no SIM card inserted\n"
    "  --cmee N             error reporting at power-on (0, 1, 2)\n"
    "  --echo 0|1           echo at power-on (default 1)\n"
    "  --baud N             pace both directions as a line at N bit/s (default: no delay)\n"
    "  --seed N             seed of the random pieces the output is cut into\n"
    "                       (default: ZEL_SIM_SEED, else random; printed on standard error)\n"
    "  --whole              write every answer whole instead of in random pieces\n"
    "  --delay CMD=MS       answer commands starting with CMD MS ms late (repeatable),\n"
    "                       e.g. --delay 'AT+CPIN?=1500'\n"
    "  --refuse-cpms        answer \"AT+CPMS?\" with ERROR\n"
    "  --empty-list-error   answer a +CMGL that lists nothing with +CMS ERROR: 321\n"
    "  --startup LINE       a line the modem sends after each reset, e.g. RDY (repeatable)\n"
    "  --bare-prompt        prompt \"> \" instead of \"\\r\\n> \"\n"
    "  --no-alpha           +CMGL/+CMGR without the empty alpha field\n"
    "  --status-reports MS  a delivery report MS ms after each send that asks for one\n"
    "  --sm N, --me N       capacities of the SM and ME stores\n"
    "  --no-operator-name   registered, but +COPS? names no operator (+COPS: 0,0,\"\")\n"
    "  --cops-formats LIST  +COPS=3,<f> formats honoured (default 012); others are answered\n"
    "                       OK but +COPS? keeps naming the operator as before, e.g. 0\n"
    "  --creg-act           unsolicited +CREG/+CGREG with location also give the access\n"
    "                       technology: +CREG: 1,\"00A1\",\"00001B2C\",7\n"
    "  --ccid bare|iccid    +CCID answered with the bare ICCID, or +ICCID: <iccid>\n"
    "  --cimi-prefixed      +CIMI answered +CIMI: <imsi>\n"
    "  --text-error CMD=TEXT  answer commands starting with CMD with the line TEXT and then\n"
    "                       ERROR (repeatable), e.g. --text-error 'AT+CCID=SIM FAILURE'\n"
    "  --cops-unnamed N     the first N +COPS? answered +COPS: 0 (no operator named yet,\n"
    "                       as modems answer for a while after registering)\n"
    "  --no-clcc            no +CLCC (ERROR): calls are listed with ^SCNI (SIEMENS) or +CPAS\n"
    "  --control FIFO       also read control commands from this FIFO (created if missing)\n"
    "  --transcript FILE    write the byte transcript to FILE when stopping\n";

// Printed by the "help" control command and, after kUsage, by --help.
const char kCommands[] =
    "commands:\n"
    "  sms SENDER TEXT       incoming message (GSM 7-bit when it fits, else UCS2; long ones concatenated)\n"
    "  sms8 SENDER TEXT      incoming message as 8-bit data\n"
    "  ucs2 SENDER TEXT      incoming message in UCS2\n"
    "  pdu HEX               incoming SMS-DELIVER TPDU (no service-centre part)\n"
    "  store SM|ME HEX       put a TPDU into a store without announcing it\n"
    "  report MR [STATUS]    status report for a sent reference\n"
    "  urc TEXT              send an unsolicited line now\n"
    "  creg STAT             change the registration state (reported when enabled)\n"
    "  ring | hangup         incoming data call / remote hang-up of every call\n"
    "  call NUMBER           incoming voice call from NUMBER (RING, +CLIP when enabled)\n"
    "  answer                the far end of a dialled voice call answers\n"
    "  busy on|off           the far end of the next voice dials is busy\n"
    "  calls                 list the calls\n"
    "  obex NAME TEXT        an object the OBEX server serves (ERICSSON profiles)\n"
    "  pb STORAGE INDEX NUMBER [TEXT]  a phonebook entry (SM, ME, FD)\n"
    "  bar FACILITY CLASSES  barred classes of a call barring (AO, OI, AI...; 1 voice, 2 data, 4 fax)\n"
    "  data TEXT             the far end of a data call sends TEXT and CR LF\n"
    "  pin ready|pin|puk|none  SIM state\n"
    "  silent on|off         stop / resume answering\n"
    "  reset                 back to the power-on state (then the start-up lines)\n"
    "  unplug | replug       pull the modem off the port / plug it in again\n"
    "  sent | list | transcript   show sent messages / store contents / the byte log\n"
    "  quit\n";

// Every byte below 0x20 becomes '.', so a message text with line breaks still prints as one line:
// "a\r\nb" gives "a..b". Bytes at or above 0x80 pass unchanged.
std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) out += (static_cast<unsigned char>(c) < 0x20) ? '.' : c;
  return out;
}

// Prints one line per sent message, with " report" only when the submit asked for a status report.
// Used by the "sent" command and by the main loop, which prints each new message once.
void PrintSent(const sim::SentMessage& m) {
  std::printf("sent mr=%d to=%s via=%s%s text=%s\n", m.mr, m.submit.destination.c_str(), m.via.c_str(),
              m.submit.statusReportRequest ? " report" : "", Printable(m.submit.text).c_str());
}

// One control command; returns false on "quit".
bool Control(sim::SimModem& modem, const std::string& line) {
  // The first word is the command, and rest is everything after it with leading blanks skipped:
  // "sms +4912 hi there" gives cmd "sms" and rest "+4912 hi there".
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::string rest;
  std::getline(in >> std::ws, rest);
  // Cuts rest at its first space, so only the second part may hold spaces: "+4912 hi there" gives
  // "+4912" and "hi there". Without a space the second part is "".
  auto split = [&](std::string& first, std::string& second) {
    size_t sp = rest.find(' ');
    first = rest.substr(0, sp);
    second = sp == std::string::npos ? "" : rest.substr(sp + 1);
  };
  std::string a, b;
  // A blank or all-whitespace line does nothing and keeps the program running.
  if (cmd.empty()) return true;
  // "exit" is accepted like "quit", though help does not list it.
  if (cmd == "quit" || cmd == "exit") return false;
  if (cmd == "help") {
    std::fputs(kCommands, stdout);
  } else if (cmd == "sms" || cmd == "sms8" || cmd == "ucs2") {
    split(a, b);
    // For "sms" alpha stays empty and ReceiveText picks the alphabet itself. A false result is
    // reported as a full store.
    std::optional<sim::Alphabet> alpha;
    if (cmd == "sms8") alpha = sim::Alphabet::Eight;
    if (cmd == "ucs2") alpha = sim::Alphabet::Ucs2;
    std::printf(modem.ReceiveText(a, b, alpha) ? "ok\n" : "error: store full\n");
  } else if (cmd == "pdu") {
    std::printf(modem.ReceivePduHex(rest) ? "ok\n" : "error\n");
  } else if (cmd == "store") {
    split(a, b);
    // Invalid hex gives an empty optional, so StoreMessage is not called and index stays -1.
    auto pdu = sim::HexToBytes(b);
    int index = pdu ? modem.StoreMessage(a, 0, *pdu) : -1;
    // Only an index above zero counts as stored. On failure the format has no conversion, so the
    // extra argument is ignored.
    std::printf(index > 0 ? "ok index %d\n" : "error\n", index);
  } else if (cmd == "report") {
    split(a, b);
    // atoi turns a non-numeric reference into 0. A missing STATUS also becomes 0.
    modem.QueueStatusReport(std::atoi(a.c_str()), 0, b.empty() ? 0 : std::atoi(b.c_str()));
    std::printf("ok\n");
  } else if (cmd == "urc") {
    modem.Inject(rest);
    std::printf("ok\n");
  } else if (cmd == "creg") {
    // A non-numeric state also becomes 0 through atoi.
    int stat = std::atoi(rest.c_str());
    modem.With([stat](sim::Engine& e) { e.SetRegistration(stat); });
    std::printf("ok\n");
  } else if (cmd == "ring") {
    modem.With([](sim::Engine& e) { e.Ring(); });
    std::printf("ok\n");
  } else if (cmd == "data") {
    // CR LF is added here, so the far end sends exactly one line per command.
    modem.With([&](sim::Engine& e) { e.RemoteData(rest + "\r\n"); });
    std::printf("ok\n");
  } else if (cmd == "hangup") {
    modem.With([](sim::Engine& e) { e.RemoteHangUp(); });
    std::printf("ok\n");
  } else if (cmd == "call") {
    modem.With([&](sim::Engine& e) { e.IncomingCall(rest); });
    std::printf("ok\n");
  } else if (cmd == "answer") {
    modem.With([](sim::Engine& e) { e.RemoteAnswer(); });
    std::printf("ok\n");
  } else if (cmd == "busy") {
    // Any word but "off", an empty one included, makes the far end busy.
    modem.With([&](sim::Engine& e) { e.settings().remoteBusy = rest != "off"; });
    std::printf("ok\n");
  } else if (cmd == "calls") {
    modem.With([](sim::Engine& e) {
      for (const auto& c : e.calls())
        std::printf("call %d dir=%d stat=%d mode=%d %s\n", c.id, c.dir, c.stat, c.mode, c.number.c_str());
    });
  } else if (cmd == "obex") {
    split(a, b);
    modem.With([&](sim::Engine& e) { e.SetObexObject(a, b); });
    std::printf("ok\n");
  } else if (cmd == "pb") {
    // If INDEX is not a number the read fails and leaves index 0 and number empty, so the check
    // below rejects the line. TEXT takes the rest of the line and may contain spaces or be empty.
    std::istringstream words(rest);
    std::string storage, number, text;
    int index = 0;
    words >> storage >> index >> number;
    std::getline(words >> std::ws, text);
    if (storage.empty() || index <= 0 || number.empty()) {
      std::printf("error: pb STORAGE INDEX NUMBER [TEXT]\n");
    } else {
      modem.With([&](sim::Engine& e) { e.SetPhonebookEntry(storage, index, number, text); });
      std::printf("ok\n");
    }
  } else if (cmd == "bar") {
    split(a, b);
    modem.With([&](sim::Engine& e) { e.SetBarring(a, std::atoi(b.c_str())); });
    std::printf("ok\n");
  } else if (cmd == "pin") {
    // Any word not matched here, "ready" or a typo alike, sets the SIM ready.
    sim::PinState s = rest == "pin"    ? sim::PinState::SimPin
                      : rest == "puk"  ? sim::PinState::SimPuk
                      : rest == "none" ? sim::PinState::NotInserted
                                       : sim::PinState::Ready;
    modem.SetPinState(s);
    std::printf("ok\n");
  } else if (cmd == "silent") {
    // As with busy, anything but "off" turns silence on.
    modem.SetSilent(rest != "off");
    std::printf("ok\n");
  } else if (cmd == "reset") {
    modem.Reset();
    std::printf("ok\n");
  } else if (cmd == "unplug") {
    modem.Unplug();
    std::printf("ok\n");
  } else if (cmd == "replug") {
    // A failed replug is reported as an error line instead of ending the program. On success the
    // returned text follows "ok".
    try {
      std::printf("ok %s\n", modem.Replug().c_str());
    } catch (const std::exception& e) {
      std::printf("error: %s\n", e.what());
    }
  } else if (cmd == "sent") {
    for (const auto& m : modem.Sent()) PrintSent(m);
  } else if (cmd == "list") {
    for (const auto& m : modem.Stored())
      std::printf("%s %d stat=%d %s\n", m.store.c_str(), m.index, m.stat, sim::ToHex(m.tpdu).c_str());
  } else if (cmd == "transcript") {
    std::fputs(modem.TranscriptText().c_str(), stdout);
  } else {
    std::printf("error: unknown command (try help)\n");
  }
  return true;
}

// Reads what is available on fd and runs every complete line.
bool Drain(sim::SimModem& modem, int fd, std::string& buf, bool& eof) {
  // Reads at most 1024 bytes per call, so a long burst of commands is handled over several passes
  // of the main loop.
  char b[1024];
  ssize_t n = read(fd, b, sizeof b);
  // A read of 0 marks end of input. A negative result, such as no data yet on the non-blocking
  // FIFO, is ignored and leaves the program running.
  if (n == 0) eof = true;
  if (n <= 0) return true;
  buf.append(b, static_cast<size_t>(n));
  size_t nl;
  // A line without its newline stays in buf until a later read completes it, so a command may
  // arrive in pieces.
  while ((nl = buf.find('\n')) != std::string::npos) {
    std::string line = buf.substr(0, nl);
    buf.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool go = Control(modem, line);
    // Flushed after each command so that a client reading through a pipe sees each answer at once.
    std::fflush(stdout);
    // On "quit" any later lines still in buf are left unrun.
    if (!go) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimModem modem;
  modem.SetAnnounceSeed(false);  // said after the path, which must be the first line
  std::string link, control, transcript;
  std::vector<std::string> startup;
  // Identity answer forms: applied after every option, so that --profile keeps them.
  std::string ccid;
  bool cimiPrefixed = false;
  // Takes the option's value and moves i past it. A missing value prints the usage and exits with
  // status 2.
  auto need = [&](int& i) -> std::string {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n%s", argv[i], kUsage);
      std::exit(2);
    }
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string o = argv[i];
    if (o == "--link") {
      link = need(i);
    } else if (o == "--profile") {
      std::string p = need(i);
      // Splits at the first colon: "SIEMENS:ME45" gives maker SIEMENS and model ME45, while
      // "WAVECOM" gives an empty model.
      size_t c = p.find(':');
      modem.SetProfile(p.substr(0, c), c == std::string::npos ? "" : p.substr(c + 1));
    } else if (o == "--pin") {
      modem.SetPinRequired(true, need(i));
    } else if (o == "--puk") {
      std::string v = need(i);
      modem.With([&](sim::Engine& e) { e.settings().puk = v; });
    } else if (o == "--no-sim") {
      // Reset after the change so the power-on state reflects the missing SIM.
      modem.With([](sim::Engine& e) {
        e.settings().simInserted = false;
        e.Reset();
      });
    } else if (o == "--cmee") {
      modem.SetCmee(std::atoi(need(i).c_str()));
    } else if (o == "--echo") {
      modem.SetEcho(need(i) != "0");
    } else if (o == "--baud") {
      modem.SetBaud(std::atoi(need(i).c_str()));
    } else if (o == "--seed") {
      modem.SetPieces(static_cast<uint32_t>(std::strtoul(need(i).c_str(), nullptr, 10)));
    } else if (o == "--whole") {
      modem.SetWholeAnswers();
    } else if (o == "--delay") {
      std::string d = need(i);
      // rfind lets the command itself contain '=': "AT+CPIN?=1500" splits at byte 8 into
      // "AT+CPIN?" and 1500. Without '=', end stays null and the check below fails.
      size_t eq = d.rfind('=');
      char* end = nullptr;
      long ms = eq == std::string::npos ? -1 : std::strtol(d.c_str() + eq + 1, &end, 10);
      // Rejects an empty command, a negative delay and anything after the digits.
      if (eq == 0 || ms < 0 || end == nullptr || *end != '\0') {
        std::fprintf(stderr, "--delay needs COMMAND=MS, e.g. 'AT+CPIN?=1500'\n");
        return 2;
      }
      modem.SetDelay(d.substr(0, eq), ms);
    } else if (o == "--refuse-cpms") {
      modem.RefuseStoreQuery(true);
    } else if (o == "--empty-list-error") {
      modem.SetEmptyListError(true);
    } else if (o == "--startup") {
      startup.push_back(need(i));
      // The whole list is set again each time, so a repeated --startup adds a line instead of
      // replacing the earlier ones.
      modem.SetStartupLines(startup);
    } else if (o == "--bare-prompt") {
      modem.With([](sim::Engine& e) { e.settings().prompt = "> "; });
    } else if (o == "--no-alpha") {
      modem.With([](sim::Engine& e) { e.settings().alpha = sim::AlphaField::Omitted; });
    } else if (o == "--status-reports") {
      modem.SetStatusReports(std::atoi(need(i).c_str()));
    } else if (o == "--sm" || o == "--me") {
      int n = std::atoi(need(i).c_str());
      bool sm = o == "--sm";
      // Reset after changing the capacity so the stores are rebuilt at the new size.
      modem.With([&](sim::Engine& e) {
        (sm ? e.settings().smCapacity : e.settings().meCapacity) = n;
        e.Reset();
      });
    } else if (o == "--no-clcc") {
      modem.With([](sim::Engine& e) { e.settings().clccUnsupported = true; });
    } else if (o == "--no-operator-name") {
      modem.With([](sim::Engine& e) { e.settings().noOperatorName = true; });
    } else if (o == "--cops-formats") {
      std::string f = need(i);
      // Any character but 0, 1 or 2 ends the program with status 2.
      if (f.find_first_not_of("012") != std::string::npos) {
        std::fprintf(stderr, "--cops-formats takes digits 0, 1 and 2, e.g. 0\n");
        return 2;
      }
      modem.With([&](sim::Engine& e) { e.settings().copsFormats = f; });
    } else if (o == "--creg-act") {
      modem.With([](sim::Engine& e) { e.settings().cregAccessTech = true; });
    } else if (o == "--ccid") {
      ccid = need(i);
      if (ccid != "bare" && ccid != "iccid") {
        std::fprintf(stderr, "--ccid takes bare or iccid\n");
        return 2;
      }
    } else if (o == "--cimi-prefixed") {
      cimiPrefixed = true;
    } else if (o == "--text-error") {
      std::string d = need(i);
      // Unlike --delay this splits at the first '=', so the text may contain '=': "AT+CCID=SIM
      // FAILURE" gives "AT+CCID" and "SIM FAILURE".
      size_t eq = d.find('=');
      if (eq == 0 || eq == std::string::npos) {
        std::fprintf(stderr, "--text-error needs COMMAND=TEXT, e.g. 'AT+CCID=SIM FAILURE'\n");
        return 2;
      }
      modem.With([&](sim::Engine& e) {
        e.Script(d.substr(0, eq), sim::Scripted::Answer({d.substr(eq + 1)}, "ERROR"));
      });
    } else if (o == "--cops-unnamed") {
      char* end = nullptr;
      std::string v = need(i);
      long n = std::strtol(v.c_str(), &end, 10);
      // Rejects an empty value, trailing characters and counts below 1.
      if (v.empty() || *end != '\0' || n < 1) {
        std::fprintf(stderr, "--cops-unnamed takes a count, e.g. 1\n");
        return 2;
      }
      // The canned "+COPS: 0" answer is scripted for the first n queries only.
      modem.With([&](sim::Engine& e) { e.Script("+COPS?", sim::Scripted::Answer({"+COPS: 0"}), static_cast<int>(n)); });
    } else if (o == "--control") {
      control = need(i);
    } else if (o == "--transcript") {
      transcript = need(i);
    } else if (o == "-h" || o == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kCommands, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "unknown option %s\n%s", o.c_str(), kUsage);
      return 2;
    }
  }
  // Run after all options, so a --profile given later on the command line cannot undo --ccid or
  // --cimi-prefixed. The OR keeps a prefix that the profile itself asks for.
  modem.With([&](sim::Engine& e) {
    sim::Profile& p = e.settings().profile;
    if (ccid == "bare") p.ccidAnswer = sim::Profile::CcidAnswer::Bare;
    if (ccid == "iccid") p.ccidAnswer = sim::Profile::CcidAnswer::Iccid;
    p.cimiPrefixed = p.cimiPrefixed || cimiPrefixed;
  });
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  // With SIGPIPE ignored, a write to a peer that has gone away fails with an error instead of
  // killing the process.
  signal(SIGPIPE, SIG_IGN);
  std::string path;
  try {
    // Start throws on failure, and the program exits with status 1 before printing anything on
    // standard output.
    path = modem.Start(link);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gsm-sim: %s\n", e.what());
    return 1;
  }
  // The path must be the first line, and it is flushed so a parent reading a pipe gets it before
  // any command runs.
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  // The seed goes to standard error, and only when output is cut into pieces, so standard output
  // keeps the path as its first line.
  if (modem.pieces())
    std::fprintf(stderr, "gsm-sim: output in random pieces, seed %u (--seed %u or ZEL_SIM_SEED=%u replays it)\n",
                 modem.seed(), modem.seed(), modem.seed());

  int fifo = -1;
  if (!control.empty()) {
    // An existing FIFO (EEXIST) is reused instead of failing.
    if (mkfifo(control.c_str(), 0600) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "gsm-sim: cannot create %s\n", control.c_str());
      return 1;
    }
    fifo = open(control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // O_RDWR: no EOF between writers
  }
  std::string inBuf, fifoBuf;
  bool stdinEof = false, fifoEof = false, go = true;
  // Counts the sent messages already printed, so each one is printed once.
  size_t shown = 0;
  while (go && !g_stop) {
    // A descriptor of -1 makes poll skip that entry. Standard input is dropped after its end so
    // poll does not return at once for it on every pass.
    pollfd p[2] = {{stdinEof ? -1 : 0, POLLIN, 0}, {fifo, POLLIN, 0}};
    if (stdinEof && fifo < 0) p[0].fd = -1;
    // The 200 ms timeout bounds how late a signal or a newly sent message is noticed when no input
    // arrives.
    poll(p, 2, 200);
    // POLLHUP is included so that the read returning 0 on a closed pipe is seen and marks end of
    // input.
    if (p[0].revents & (POLLIN | POLLHUP)) go = Drain(modem, 0, inBuf, stdinEof);
    if (go && (p[1].revents & POLLIN)) go = Drain(modem, fifo, fifoBuf, fifoEof);
    // End of standard input ends the program only when there is no FIFO to
    // listen to and it was not started in the background with stdin closed.
    if (stdinEof && fifo < 0 && !isatty(0)) {
      struct stat st{};
      // Only a pipe on standard input ends the program. With /dev/null or a regular file it keeps
      // serving until a signal or a quit.
      if (fstat(0, &st) == 0 && S_ISFIFO(st.st_mode)) go = false;
    }
    auto sent = modem.Sent();
    // Prints only messages sent since the last pass: with three sent and shown at 1, two lines are
    // printed and shown becomes 3.
    for (; shown < sent.size(); ++shown) PrintSent(sent[shown]);
    std::fflush(stdout);
  }
  if (!transcript.empty()) {
    // Written before Stop. If the file cannot be opened the transcript is skipped without a
    // message.
    if (FILE* f = std::fopen(transcript.c_str(), "w")) {
      std::fputs(modem.TranscriptText().c_str(), f);
      std::fclose(f);
    }
  }
  modem.Stop();
  if (fifo >= 0) close(fifo);
  return 0;
}
