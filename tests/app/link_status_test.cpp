// The status display computed from the link's facts: icon, hint and panels for every
// combination of port, presence, SIM and network that leads somewhere different, and
// the texts from the language component (its own, the key itself, a pattern that does
// not fit its argument).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/link_status.h"
#include "base/component.h"
#include "language/builtin_texts.h"
#include "language/language.h"

namespace {

// A language component as construction code builds it, reading no files.
class Language {
 public:
  // Calls BeginLoading on the owner before creating the component and Loaded on the component
  // before the owner, as construction does. With builtins false, only the texts in full are
  // startup languages. The settings directory is a fresh temporary one, so each instance starts
  // empty.
  explicit Language(std::vector<std::string> full, bool builtins = true) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "linkstatus-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    owner_.BeginLoading();
    lang_ = new VZelLanguage(&owner_);
    if (builtins) {
      lang_->StartupLanguages = BuiltinStartupLanguages();
      lang_->StartupAnyLanguages = BuiltinStartupAnyLanguages();
    }
    for (auto& t : full) lang_->StartupLanguages.push_back(t);
    lang_->SetCfgDirectory(dir_);
    lang_->Loaded();
    owner_.Loaded();
  }
  // Uses the error_code overload of remove_all, so a failed removal does not throw from the
  // destructor.
  ~Language() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  VZelLanguage* operator->() const { return lang_; }
  VZelLanguage* get() const { return lang_; }

 private:
  std::string dir_;
  TComponent owner_;
  VZelLanguage* lang_;
};

// The defaults leave presence, SIM and registration unknown, so Facts("COM1", false) describes
// only a port that did not open.
TLinkFacts Facts(std::string port, bool open, Tristate present = TristateUnkn,
                 VZelModemPerifCPINState sim = vzmpCPIN_Unknown,
                 VZelModemPerifNetwork_CREGValue reg = vzmpNetwork_CREGValue_Unknown) {
  TLinkFacts f;
  f.PortName = std::move(port);
  f.PortOpen = open;
  f.Present = present;
  f.SimState = sim;
  f.Registration = reg;
  return f;
}

struct Row {
  TLinkFacts facts;
  int icon;
  std::string hint;
};

const std::string kNoCard = "SIM card is not insterted or is broken.";
const std::string kNoPin = "SIM card requires (another) PIN.";
const std::string kNoNet = "Looking for network ...";
const std::string kNoModem = "Trying connect to modem ...";

// Expected icon and hint for each set of facts. A closed port gives icon 1 for COM1, 2 for COM2
// and 3 for any other name, lower-case com1 included, whatever else is known. An open port whose
// presence is not true gives 4. A known SIM or network problem gives 5. A ready or unknown SIM on
// a registered or roaming network gives 0.
std::vector<Row> Table() {
  const Tristate T = TristateTrue;
  std::vector<Row> rows = {
      {Facts("COM1", false), 1, "Port COM1 can not be opened."},
      {Facts("COM2", false, T, vzmpCPIN_Ready, vzmpNetwork_CREGValueRegist), 2, "Port COM2 can not be opened."},
      {Facts("/dev/ttyUSB0", false), 3, "Port /dev/ttyUSB0 can not be opened."},
      {Facts("com1", false), 3, "Port com1 can not be opened."},
      // A name that looks like a pattern is only an argument.
      {Facts("%s%n", false), 3, "Port %s%n can not be opened."},
      {Facts("COM1", true, TristateUnkn, vzmpCPIN_Ready, vzmpNetwork_CREGValueRegist), 4, kNoModem},
      {Facts("COM1", true, TristateFalse, vzmpCPIN_Ready, vzmpNetwork_CREGValueRegist), 4, kNoModem},
      {Facts("COM1", true, T, vzmpCPIN_NoCard, vzmpNetwork_CREGValueRegist), 5, kNoCard},
      {Facts("COM1", true, T, vzmpCPIN_Blocked), 5, kNoCard},
      {Facts("COM1", true, T, vzmpCPIN_Ready, vzmpNetwork_CREGValueRegist), 0, "Ready"},
      {Facts("COM1", true, T, vzmpCPIN_Ready, vzmpNetwork_CREGValueRoaming), 0, "Ready"},
      // The SIM state not yet known: the network decides.
      {Facts("COM1", true, T, vzmpCPIN_Unknown, vzmpNetwork_CREGValueRoaming), 0, "Ready"},
      {Facts("COM1", true, T, vzmpCPIN_Unknown, vzmpNetwork_CREGValue_Unknown), 5, kNoNet},
  };
  // Each SIM state that asks for a code gives the PIN hint even on a registered network, so the
  // SIM is judged before the network.
  for (VZelModemPerifCPINState s : {vzmpCPIN_SIMPIN, vzmpCPIN_SIMPIN2, vzmpCPIN_SIMPUK, vzmpCPIN_SIMPUK2,
                                    vzmpCPIN_PHSIMPIN})
    rows.push_back({Facts("COM1", true, T, s, vzmpNetwork_CREGValueRegist), 5, kNoPin});
  // Each registration other than registered or roaming gives the network hint.
  for (VZelModemPerifNetwork_CREGValue v : {vzmpNetwork_CREGValueNotSearch, vzmpNetwork_CREGValueWorking,
                                            vzmpNetwork_CREGValueDenied, vzmpNetwork_CREGValueUnknown})
    rows.push_back({Facts("COM1", true, T, vzmpCPIN_Ready, v), 5, kNoNet});
  return rows;
}

TEST(LinkStatus, IconHintAndPanelsForEveryRoad) {
  Language english({});
  english->SetLanguageById(0x0809);
  // The table runs twice, with the English component and with no component (nullptr), and expects
  // the same texts both times.
  for (VZelLanguage* lang : {english.get(), static_cast<VZelLanguage*>(nullptr)}) {
    for (const Row& r : Table()) {
      SCOPED_TRACE(r.facts.PortName + " open=" + std::to_string(r.facts.PortOpen) +
                   " present=" + std::to_string(r.facts.Present) + " sim=" + std::to_string(r.facts.SimState) +
                   " reg=" + std::to_string(r.facts.Registration) + (lang ? " language" : " no language"));
      // The identity and mode colour are set first, so the checks below show that only the
      // no-modem rows reset the identity and that the colour is never touched.
      TLinkStatus s;
      s.Panels[linkPanelIdentity] = "IMEI: 350000000000001";
      s.ModeColor = clLinkLime;
      UpdateLinkStatus(s, r.facts, lang);
      EXPECT_EQ(s.IconIndex, r.icon);
      EXPECT_EQ(s.Hint, r.hint);
      EXPECT_EQ(s.Panels[linkPanelPort], r.facts.PortName);
      EXPECT_EQ(s.Panels[linkPanelState], r.hint);
      // Only a modem that has not answered (on an open port) loses its identity.
      EXPECT_EQ(s.Panels[linkPanelIdentity], r.icon == linkIconNoModem ? "IMEI: ?" : "IMEI: 350000000000001");
      EXPECT_EQ(s.ModeColor, clLinkLime);
    }
  }
}

TEST(LinkStatus, IdentityPanel) {
  TLinkStatus s;
  // An open port with presence unknown is the no-modem case, so the identity becomes "IMEI: ?".
  // The identity set afterwards survives a closed-port update (icon 1).
  UpdateLinkStatus(s, Facts("COM1", true), nullptr);
  EXPECT_EQ(s.Panels[linkPanelIdentity], "IMEI: ?");
  SetLinkIdentity(s, "490154203237518");
  EXPECT_EQ(s.Panels[linkPanelIdentity], "IMEI: 490154203237518");
  UpdateLinkStatus(s, Facts("COM1", false), nullptr);
  EXPECT_EQ(s.Panels[linkPanelIdentity], "IMEI: 490154203237518");
}

TEST(LinkStatus, TextsFollowTheLanguage) {
  Language lang({});
  // 0x0405 selects the built-in Czech texts, so the expected hints are byte strings in that
  // language's code page.
  lang->SetLanguageById(0x0405);
  TLinkStatus s;
  UpdateLinkStatus(s, Facts("COM1", true, TristateTrue, vzmpCPIN_Ready, vzmpNetwork_CREGValueDenied), lang.get());
  EXPECT_EQ(s.Hint, "Hled\xe1m s\xed\x9d ...");  // Windows-1250
  UpdateLinkStatus(s, Facts("COM3", false), lang.get());
  EXPECT_EQ(s.Hint, "Port COM3 nelze otev\xf8\xedt.");
}

// A language of its own that lacks most texts and whose port pattern asks for a
// number: the port hint keeps the English pattern, a missing text shows its key.
TEST(LinkStatus, MissingTextsAndUnfitPatterns) {
  // Builds a language file with id 0x0407 that has only the port pattern and NO_CARD, so NO_PIN
  // has no text.
  auto language = [](const std::string& portPattern) {
    return "[General]\r\nLanguageId=0x0407\r\nLanguageName=Test\r\n[Texts]\r\nCANNOT_OPEN_PORT=" + portPattern +
           "\r\nNO_CARD=Keine Karte\r\n";
  };
  struct Case {
    std::string pattern;
    std::string hint;
  };
  // "%s" fits the single string argument and is filled in. A "%d" pattern, or one with two "%s",
  // falls back to the English pattern. A pattern with no placeholder is shown as it stands.
  for (const Case& c : std::vector<Case>{
           {"Anschluss %s geht nicht", "Anschluss COM2 geht nicht"},
           {"Anschluss %d geht nicht", "Port COM2 can not be opened."},
           {"Anschluss %s %s", "Port COM2 can not be opened."},
           {"Anschluss ohne Namen", "Anschluss ohne Namen"},
       }) {
    SCOPED_TRACE(c.pattern);
    // With the built-in languages left out, this test language is the only one, so the missing
    // NO_PIN text cannot come from another language's texts.
    Language lang({language(c.pattern)}, false);
    lang->SetLanguageById(0x0407);
    TLinkStatus s;
    UpdateLinkStatus(s, Facts("COM2", false), lang.get());
    // The COM2 icon depends only on the port name, not on the language or pattern.
    EXPECT_EQ(s.IconIndex, 2);
    EXPECT_EQ(s.Hint, c.hint);
    UpdateLinkStatus(s, Facts("COM2", true, TristateTrue, vzmpCPIN_NoCard), lang.get());
    EXPECT_EQ(s.Hint, "Keine Karte");
    UpdateLinkStatus(s, Facts("COM2", true, TristateTrue, vzmpCPIN_SIMPUK), lang.get());
    // The missing text shows its key both as the hint and in the state panel.
    EXPECT_EQ(s.Hint, "NO_PIN");
    EXPECT_EQ(s.Panels[linkPanelState], "NO_PIN");
  }
}

}  // namespace
