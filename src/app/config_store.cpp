/*
 * Loads the gateway's settings from an XML document and its per-user mirror, and writes them back
 * to both. TConfigStore loads the document lazily and keeps it until SaveChanges drops it. A read
 * tries the document first and asks the mirror only when the key is absent there. Each write goes
 * to both places, and a failure in either one is reported. ReadSettings and WriteAll translate
 * between TGatewaySettings and the keys. WriteBackSettings runs inside SaveChanges, which holds
 * the lock and has reloaded the file, so the run's changes and counts are merged onto what is on
 * disk at that moment.
 */
#include "app/config_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "base/app_info.h"
#include "base/datetime.h"
#include "platform/os/event_loop.h"
#include "platform/os/file.h"

// Spaces and tabs are trimmed, then an optional sign and a base prefix are read. "$FFFFFFFF" gives
// v 4294967295 in base 16 and returns -1. "-$10" gives -16, and a lone "+" returns Default.
std::int32_t StrToIntDef(const std::string& Text, std::int32_t Default) {
  std::size_t b = 0, e = Text.size();
  while (b < e && (Text[b] == ' ' || Text[b] == '\t')) ++b;
  while (e > b && (Text[e - 1] == ' ' || Text[e - 1] == '\t')) --e;
  bool negative = false;
  if (b < e && (Text[b] == '-' || Text[b] == '+')) negative = Text[b++] == '-';
  int base = 10;
  if (b < e && Text[b] == '$') {
    base = 16;
    ++b;
  } else if (e - b > 2 && Text[b] == '0' && (Text[b + 1] == 'x' || Text[b + 1] == 'X')) {
    base = 16;
    b += 2;
  }
  if (b >= e) return Default;
  std::int64_t v = 0;
  for (std::size_t i = b; i < e; ++i) {
    const char c = Text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return Default;
    v = v * base + d;
    // Stopping once past 2^32 keeps v small enough that v * base cannot overflow the 64-bit
    // accumulator.
    if (v > 0x100000000LL) return Default;
  }
  if (negative) v = -v;
  // Hex may spell the full 32-bit pattern ($FFFFFFFF is -1), decimal only the range.
  if (base == 16 && !negative && v > std::numeric_limits<std::int32_t>::max() && v <= 0xFFFFFFFFLL)
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  // "2147483648" returns Default, while "-2147483648" and "-$80000000" both give INT32_MIN.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return Default;
  return static_cast<std::int32_t>(v);
}

TConfigStore::TConfigStore(VZelAppInfo& AppInfo, std::string FileName)
    : appInfo_(AppInfo), fileName_(std::move(FileName)) {}

// The result is cached in root_. A missing file leaves problem_ empty; only a file that fails to
// parse sets it.
VZelXmlNode& TConfigStore::ConfigRoot() {
  if (root_) return *root_;
  if (os::FileExists(fileName_)) {
    try {
      root_ = VZelXmlNode::LoadFromFile(fileName_);
    } catch (const std::exception& e) {
      // Kept for whoever wants to see what was wrong with it; it holds the PIN too.
      std::string bytes;
      const bool kept = os::ReadWholeFile(fileName_, bytes) && os::WriteFileAtomic(fileName_ + ".bad", bytes, true);
      problem_ = "configuration file " + fileName_ + " cannot be read (" + e.what() + "); " +
                 (kept ? "kept as " + fileName_ + ".bad" : std::string("no copy of it could be kept")) +
                 ", settings taken from the settings mirror or the defaults";
      os::DebugNotice(problem_);
      root_.reset();
    }
  }
  if (!root_) root_ = VZelXmlNode::CreateDocument("Configuration");
  return *root_;
}

VZelXmlNode* TConfigStore::Find(const std::string& Section, const std::string& Key, bool Create) {
  std::string path = Section;
  // Section and key are joined with a backslash, so "Config" and "recv_file" become
  // "Config\recv_file"; a section already ending in one is not doubled.
  if (path.empty() || path.back() != '\\') path += '\\';
  return ConfigRoot().FindPath(path + Key, Create);
}

std::string TConfigStore::ConfigReadString(const std::string& Section, const std::string& Key,
                                           const std::string& Default) {
  // A key present in the document wins even when its text cannot be read: that case returns
  // Default and does not fall through to the mirror.
  if (VZelXmlNode* n = Find(Section, Key, false)) {
    try {
      return n->GetText();
    } catch (const std::exception&) {
      return Default;
    }
  }
  return appInfo_.ReadString(Section, Key, Default);
}

std::int32_t TConfigStore::ConfigReadInteger(const std::string& Section, const std::string& Key,
                                             std::int32_t Default) {
  // Text in the document that does not parse gives Default, not the mirror's value.
  if (VZelXmlNode* n = Find(Section, Key, false)) return StrToIntDef(n->GetText(), Default);
  return appInfo_.ReadInteger(Section, Key, Default);
}

bool TConfigStore::ConfigWriteString(const std::string& Section, const std::string& Key, const std::string& Value) {
  bool ok = true;
  try {
    // This changes only the in-memory document; nothing reaches the disk until Save.
    Find(Section, Key, true)->SetText(Value);
  } catch (const std::exception& e) {
    os::DebugNotice("configuration: " + Key + ": " + e.what());
    ok = false;
  }
  try {
    appInfo_.WriteString(Section, Key, Value);
  } catch (const std::exception& e) {
    os::DebugNotice("settings store: " + Key + ": " + e.what());
    ok = false;
  }
  return ok;
}

bool TConfigStore::ConfigWriteInteger(const std::string& Section, const std::string& Key, std::int32_t Value) {
  bool ok = true;
  try {
    Find(Section, Key, true)->SetText(std::to_string(Value));
  } catch (const std::exception& e) {
    os::DebugNotice("configuration: " + Key + ": " + e.what());
    ok = false;
  }
  try {
    appInfo_.WriteInteger(Section, Key, Value);
  } catch (const std::exception& e) {
    os::DebugNotice("settings store: " + Key + ": " + e.what());
    ok = false;
  }
  return ok;
}

bool TConfigStore::FileHolds(const std::string& Section, const std::string& Key) {
  return Find(Section, Key, false) != nullptr;
}

bool TConfigStore::SaveChanges(const std::function<void()>& Change) {
  // A write holds the lock for the fraction of a second it takes; one held much longer
  // belongs to a program that hangs, and this run's settings are written all the same.
  constexpr auto kWait = std::chrono::seconds(10);
  os::File lock;
  const auto until = std::chrono::steady_clock::now() + kWait;
  // Only a sharing violation is retried, every 2 ms until kWait runs out; any other error gives up
  // at once. The lock object stays in scope until Save has returned.
  while (!lock.Open(fileName_ + ".lock", os::FileAccess::ReadWrite, os::FileShare::None,
                    os::FileDisposition::OpenAlways, true)) {
    // A folder where no lock can be made is one where the file cannot be written
    // either: Save says why.
    if (lock.Error() != os::FileError::SharingViolation || std::chrono::steady_clock::now() >= until) {
      os::DebugNotice("configuration: written without its lock: " + fileName_ + ".lock");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Dropping the cached document makes ConfigRoot parse the file as another instance may have left
  // it. problem_ is cleared so that LoadProblem describes only this reload.
  root_.reset();
  problem_.clear();
  ConfigRoot();
  Change();
  return Save();
}

bool TConfigStore::Save() {
  saveError_ = 0;
  // errno is cleared so that a failure which sets no error leaves SaveError at 0.
  errno = 0;
  if (ConfigRoot().SaveToFile(fileName_, true)) return true;
  saveError_ = errno;
  return false;
}

namespace {
// Only '/' counts as a folder separator.
bool HasFolder(const std::string& Name) { return Name.find('/') != std::string::npos; }
std::string InFolder(const std::string& Folder, const std::string& Name) {
  // With Folder "/opt/gw/", "received.xml" becomes "/opt/gw/received.xml"; "data/r.xml" is kept as
  // it is.
  return HasFolder(Name) ? Name : Folder + Name;
}
}  // namespace

void ReadSettings(TConfigStore& Store, const std::string& Folder, TGatewaySettings& S) {
  // Resetting first makes each missing key fall back to the struct's own default.
  S = TGatewaySettings();
  const std::string c = "Config";
  S.RecvFile = InFolder(Folder, Store.ConfigReadString(c, "recv_file", S.RecvFile));
  S.SendFile = InFolder(Folder, Store.ConfigReadString(c, "send_file", S.SendFile));
  S.SendLeave = Store.ConfigReadInteger(c, "send_leave", 1) != 0;
  S.Port = Store.ConfigReadString(c, "modem_port", S.Port);
  S.PortSpeed = Store.ConfigReadInteger(c, "modem_port_speed", S.PortSpeed);
  {
    // No PIN can hold a NUL: this default says that neither place had one.
    const std::string none(1, '\0');
    // The same sentinel comes back when the file's PIN text cannot be read, so that case also
    // counts as no PIN.
    const std::string pin = Store.ConfigReadString(c, "modem_pin", none);
    S.PinIsDefault = pin == none;
    if (!S.PinIsDefault) S.Pin = pin;
  }
  S.Sca = Store.ConfigReadString(c, "modem_sca", S.Sca);
  S.NoConfirm = Store.ConfigReadInteger(c, "dontRequireConfirm", 0) != 0;
  S.ThreeAttempts = Store.ConfigReadInteger(c, "errorIfCannot", 0) != 0;
  S.LogOn = Store.ConfigReadInteger(c, "log_on", 1) != 0;
  S.LogFile = Store.ConfigReadString(c, "log_file", S.LogFile);
  // An empty log name stays empty and gets no folder.
  if (!S.LogFile.empty()) S.LogFile = InFolder(Folder, S.LogFile);
  S.Sent = Store.ConfigReadInteger("Counters", "sent", 0);
  S.Received = Store.ConfigReadInteger("Counters", "received", 0);
  // Old files kept the pause under a misspelt section; the right one wins, and only it is written.
  const std::int32_t old = Store.ConfigReadInteger("Counfig", "ToutAfterMsg", 5000);
  // If Config holds no pause and Counfig holds 3000, the result is 3000. Once WriteAll has stored
  // the value under Config, the Config value is the one used.
  S.ToutAfterMsg = Store.ConfigReadInteger(c, "ToutAfterMsg", old);
  S.Language = Store.ConfigReadString("Options", "Language", S.Language);
}

namespace {
// CountersOk: whether both counters reached both places.
bool WriteAll(TConfigStore& Store, const TGatewaySettings& S, bool& CountersOk) {
  const std::string c = "Config";
  bool ok = true;
  // "ok &=" still calls every write after an earlier failure. PinIsDefault is not stored, but once
  // modem_pin has been written the next read finds it and reports false.
  ok &= Store.ConfigWriteString(c, "recv_file", S.RecvFile);
  ok &= Store.ConfigWriteString(c, "send_file", S.SendFile);
  ok &= Store.ConfigWriteInteger(c, "send_leave", S.SendLeave ? 1 : 0);
  ok &= Store.ConfigWriteString(c, "modem_port", S.Port);
  ok &= Store.ConfigWriteInteger(c, "modem_port_speed", S.PortSpeed);
  ok &= Store.ConfigWriteString(c, "modem_pin", S.Pin);
  ok &= Store.ConfigWriteString(c, "modem_sca", S.Sca);
  ok &= Store.ConfigWriteInteger(c, "dontRequireConfirm", S.NoConfirm ? 1 : 0);
  ok &= Store.ConfigWriteInteger(c, "errorIfCannot", S.ThreeAttempts ? 1 : 0);
  ok &= Store.ConfigWriteInteger(c, "log_on", S.LogOn ? 1 : 0);
  ok &= Store.ConfigWriteString(c, "log_file", S.LogFile);
  // ConfigWriteInteger is false when either place refused, so CountersOk means that both counters
  // reached both places.
  CountersOk = Store.ConfigWriteInteger("Counters", "sent", S.Sent);
  CountersOk &= Store.ConfigWriteInteger("Counters", "received", S.Received);
  ok &= CountersOk;
  ok &= Store.ConfigWriteInteger(c, "ToutAfterMsg", S.ToutAfterMsg);
  ok &= Store.ConfigWriteString("Options", "Language", S.Language);
  return ok;
}
}  // namespace

bool WriteSettings(TConfigStore& Store, const TGatewaySettings& S) {
  bool counters = false;
  // The values go only into the in-memory document and the mirror; the caller must still call
  // Save.
  return WriteAll(Store, S, counters);
}

TWrittenBack NothingWrittenBack(const TGatewaySettings& Read) {
  // With both bases equal to the counts just read, the first write-back adds only counts made
  // after that read.
  return TWrittenBack{Read, Read.Sent, Read.Received, Read.Sent, Read.Received};
}

bool WriteBackSettings(TConfigStore& Store, const std::string& Folder, const TGatewaySettings& Run, TWrittenBack& Base,
                       bool& Saved) {
  bool ok = true;
  bool mirrored = false;
  TGatewaySettings out = Run;
  // Change is always run by SaveChanges, so ok and mirrored are set before they are used below.
  Saved = Store.SaveChanges([&] {
    TGatewaySettings now;
    ReadSettings(Store, Folder, now);
    const auto keep = [&](auto TGatewaySettings::*Field) {
      // If Base.Port and Run.Port are both "COM1" and the file now says "COM3", "COM3" is kept; if
      // the run set "COM2", "COM2" is written.
      if (Run.*Field == Base.Settings.*Field) out.*Field = now.*Field;
    };
    keep(&TGatewaySettings::LogOn);
    keep(&TGatewaySettings::LogFile);
    keep(&TGatewaySettings::RecvFile);
    keep(&TGatewaySettings::SendFile);
    keep(&TGatewaySettings::SendLeave);
    keep(&TGatewaySettings::Port);
    keep(&TGatewaySettings::PortSpeed);
    keep(&TGatewaySettings::Pin);
    keep(&TGatewaySettings::Sca);
    keep(&TGatewaySettings::NoConfirm);
    keep(&TGatewaySettings::ThreeAttempts);
    keep(&TGatewaySettings::ToutAfterMsg);
    keep(&TGatewaySettings::Language);
    // Both places are given the value that holds every count of this run.
    const auto add = [&](const char* Key, std::int32_t Stored, std::int32_t Count, std::int32_t InFile,
                         std::int32_t InMirror) {
      // The subtracted base matches the place that supplied Stored. For example, file 25, run
      // count 14 and SentInFile 10 give 25 + 14 - 10 = 29. The sum is taken in 64 bits and clamped
      // to the 32-bit range.
      const std::int64_t v =
          std::int64_t{Stored} + Count - (Store.FileHolds("Counters", Key) ? InFile : InMirror);
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
    };
    out.Sent = add("sent", now.Sent, Run.Sent, Base.SentInFile, Base.SentInMirror);
    out.Received = add("received", now.Received, Run.Received, Base.ReceivedInFile, Base.ReceivedInMirror);
    ok = WriteAll(Store, out, mirrored);
  });
  // A value one place refused is written again next time; the counts are taken as
  // given only once the place has them.
  if (mirrored) {
    // These bases move only when both counters reached both places; otherwise the same counts are
    // added again next time.
    Base.SentInMirror = Run.Sent;
    Base.ReceivedInMirror = Run.Received;
  }
  // When the save fails, Base keeps its old values, so the run's changes and file counts are
  // offered again at the next call.
  if (Saved) {
    Base.Settings = Run;
    Base.SentInFile = Run.Sent;
    Base.ReceivedInFile = Run.Received;
  }
  return ok && Saved;
}

std::string MakeRunIdentifier() {
  static std::atomic<std::uint32_t> counter{0};
  // salt is drawn once per process, and counter rises with each call.
  static const std::uint32_t salt = std::random_device{}();
  const TDateTime now = Now();
  std::uint64_t bits = 0;
  // The first 8 bytes of the date-time value are taken as its bit pattern.
  std::memcpy(&bits, &now, sizeof bits);
  // The low 16 bits are far below a millisecond at today's dates.
  const std::uint32_t mix = (salt + counter.fetch_add(1) * 0x9E37u) & 0xFFFFu;
  // Only the lowest 16 bits are replaced, by the salt plus the counter times a constant, cut to 16
  // bits.
  bits = (bits & ~std::uint64_t{0xFFFF}) | mix;
  char buf[24];
  // Two 8-digit hex halves make 16 digits, which fit in buf together with the terminating NUL.
  std::snprintf(buf, sizeof buf, "%08X%08X", static_cast<unsigned>(bits >> 32), static_cast<unsigned>(bits));
  return buf;
}

// The length is kept: "1234" becomes "****", and an empty PIN stays empty.
std::string MaskedPin(const std::string& Pin) { return std::string(Pin.size(), '*'); }

void ConfigurationLogLines(const TGatewaySettings& S, const std::string& Version, bool Changed, std::string& Line1,
                           std::string& Line2) {
  // Booleans are logged as "yes"/"no", and string values are wrapped in double quotes without
  // escaping.
  auto yn = [](bool b) { return std::string(b ? "yes" : "no"); };
  auto q = [](const std::string& v) { return "\"" + v + "\""; };
  Line1 = std::string(Changed ? "Application configuration has been changed" : "Application started-1 with configuration") +
          ": modem_port=" + q(S.Port) + ", modem_port_speed=" + std::to_string(S.PortSpeed) +
          ", modem_pin=" + q(MaskedPin(S.Pin)) + ", modem_sca=" + q(S.Sca) + ", recv_file=" + q(S.RecvFile) +
          ", send_file=" + q(S.SendFile) + ", recv_file=" + q(S.RecvFile) + " language=" + q(S.Language);
  Line2 = std::string(Changed ? "Configuration changed-2" : "Application started-2") + ": version=" + q(Version) +
          ", send_leave=" + q(yn(S.SendLeave)) + ", dontRequireConfirm=" + q(yn(S.NoConfirm)) +
          ", eic=" + q(yn(S.ThreeAttempts)) + ", counters_sent=" + std::to_string(S.Sent) +
          ", counters.recv=" + std::to_string(S.Received) + ", toutAfterMsg=" + std::to_string(S.ToutAfterMsg);
}
