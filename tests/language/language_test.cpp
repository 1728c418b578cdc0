/*
 * Tests how the language component scans language files and looks up texts. LanguageScan builds
 * the component over one configuration folder and one runtime folder with the built-in languages,
 * writes .lng files before each LanguageHolder is built, and checks which languages are offered,
 * in what order and with which texts. LanguageLookup drops the built-ins and passes its own full
 * and any sets through the options. Its tests cover the fallback from a full language to its
 * primary set and the neutral set, references, literals, formatting, the switch events and
 * registry overrides.
 */
#include "language/language.h"

#include <gtest/gtest.h>

#include "lang_fixture.h"
#include "language/format_settings.h"
#include "platform/os/registry.h"

namespace {

// Has the same id as the built-in Czech, so it merges with it: NO_NETWORK is replaced, while
// NEW_KEY and the Extra section are added.
const char* kCzechFileOverride =
    "[General]\r\nLanguageId=0x0405\r\n[Texts]\r\nNO_NETWORK=file text\r\nNEW_KEY=new\r\n[Extra]\r\nK=extra\r\n";
const char* kGermanFile = "[General]\r\nLanguageId=0x0407\r\nLanguageName=Deutsch\r\n[S]\r\nA=full\r\n";
// 0x0007 is the primary language of 0x0407 (0x0407 & 0x3FF), which is the pairing the any-language
// test relies on.
const char* kGermanAnyFile = "[General]\r\nLanguageId=0x0007\r\n[S]\r\nA=any7\r\nB=any7-b\r\n";

// Members are initialised in declaration order. The user default is set before any holder exists,
// and cfg_ and run_ call dir_.Sub, so they must stay declared after dir_.
class LanguageScan : public ::testing::Test {
 protected:
  UserLanguage user_{0x0809};
  TempDir dir_;
  std::string cfg_ = dir_.Sub("cfg");
  std::string run_ = dir_.Sub("run");
  LanguageOptions Options() const {
    LanguageOptions o;
    o.cfgDir = cfg_;
    o.runtimeDirs = {run_};
    return o;
  }
};

}  // namespace

// With no files, only the built-in languages are offered, with the user default first: English
// leads under 0x0809 and Czech under 0x0405. The first entry's key is "1029", the decimal of
// 0x0405, even though its record is English.
TEST_F(LanguageScan, WithoutFilesTheBuiltInLanguagesAreOfferedUserDefaultFirst) {
  {
    LanguageHolder l(Options());
    EXPECT_EQ(LanguageIds(*l), (std::vector<int>{0x0809, 0x0405}));
    EXPECT_EQ(l->CurrentIndex(), 0);
    EXPECT_EQ(l->GetLanguageId(), 0x0809);
    EXPECT_EQ(l->AnyLanguages().size(), 3u);
    EXPECT_EQ(l->Languages()[1].Record->Charset, EASTEUROPE_CHARSET);
    EXPECT_EQ(l->Languages()[1].Record->LanguageName, "\xC8" "e\x9atina");  // "Čeština" in 1250
    EXPECT_GE(l->Languages()[0].Record->IconIndex, 2);
    EXPECT_EQ(l->LangImages().Name, "VZelLanguage1_LangImages");
    // The sort moved the records; the keys stayed.
    EXPECT_EQ(l->Languages()[0].Key, std::to_string(0x0405));
  }
  UserLanguage czech(0x0405);
  LanguageHolder l(Options());
  EXPECT_EQ(LanguageIds(*l), (std::vector<int>{0x0405, 0x0809}));
  EXPECT_EQ(l->GetText("Texts", "SMSQUORIX_READY", "x"), "P\xF8ipraveno");
}

// Read from the configuration folder, the file replaces built-in keys and marks the language
// FromFile with its path. Moved to the runtime folder it can only add keys, so NO_NETWORK returns
// to the built-in text, NEW_KEY remains and FromFile is false.
TEST_F(LanguageScan, CzechFileInTheConfigurationFolderReplacesKeysInARuntimeFolderOnlyAdds) {
  TempDir::Write(cfg_ + "/Czech.lng", kCzechFileOverride);
  {
    LanguageHolder l(Options());
    l->SetLanguageById(0x0405);
    EXPECT_EQ(l->GetText("Texts", "NO_NETWORK", "x"), "file text");
    EXPECT_EQ(l->GetText("Texts", "NEW_KEY", "x"), "new");
    EXPECT_EQ(l->GetText("Extra", "K", "x"), "extra");
    EXPECT_EQ(l->GetText("Texts", "SMSQUORIX_READY", "x"), "P\xF8ipraveno");  // untouched key
    EXPECT_TRUE(l->CurrentLanguage()->FromFile);
    EXPECT_EQ(l->CurrentLanguage()->FilePath, cfg_ + "/Czech.lng");
  }
  std::filesystem::rename(cfg_ + "/Czech.lng", run_ + "/Czech.lng");
  LanguageHolder l(Options());
  l->SetLanguageById(0x0405);
  EXPECT_EQ(l->GetText("Texts", "NO_NETWORK", "x"), "Hled\xE1m s\xED\x9D ...");
  EXPECT_EQ(l->GetText("Texts", "NEW_KEY", "x"), "new");
  EXPECT_FALSE(l->CurrentLanguage()->FromFile);
}

// References are followed only so far: a key that grows through a wildcard on every
// step, or a chain too long to be meant, ends as a missing key (the default text).
TEST_F(LanguageScan, ReferenceChainsAreCutAndGiveTheDefault) {
  // K0 to K39 each refer to the next key and only K40 holds a text. K0 therefore needs 40 steps
  // and is cut, while K36 needs four (K37, K38, K39, K40) and reaches "end".
  std::string chain = "[General]\r\nLanguageId=0x0407\r\n[S]\r\n";
  for (int i = 0; i < 40; ++i)
    chain += "K" + std::to_string(i) + "=@S,K" + std::to_string(i + 1) + "\r\n";
  chain += "K40=\"end\"\r\n";
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"[General]\r\nLanguageId=0x0407\r\n[]\r\n?=@S,XX\r\n", "S", "A", "d"},
      {chain.c_str(), "S", "K0", "d"},
      {chain.c_str(), "S", "K36", "end"},
  };
  UserLanguage german(0x0407);
  for (const Case& c : cases) {
    TempDir::Write(cfg_ + "/German.lng", c.file);
    LanguageHolder l(Options());
    ASSERT_EQ(l->GetLanguageId(), 0x0407);
    EXPECT_EQ(l->GetText(c.section, c.key, "d"), c.want) << c.key;
  }
}

// In the runtime folder the German file has no language to add to, so only the two built-ins are
// offered. In the configuration folder it becomes a third language, named from the file and with
// the ANSI charset.
TEST_F(LanguageScan, NewLanguageComesOnlyFromTheConfigurationFolder) {
  TempDir::Write(run_ + "/German.lng", kGermanFile);
  {
    LanguageHolder l(Options());
    EXPECT_EQ(l->Languages().size(), 2u);
  }
  std::filesystem::rename(run_ + "/German.lng", cfg_ + "/German.lng");
  LanguageHolder l(Options());
  ASSERT_EQ(l->Languages().size(), 3u);
  LanguageRecord* de = l->FindLanguage(0x0407);
  ASSERT_NE(de, nullptr);
  EXPECT_EQ(de->FileName, "German.lng");
  EXPECT_EQ(de->LanguageName, "Deutsch");
  EXPECT_EQ(de->Charset, ANSI_CHARSET);
  EXPECT_TRUE(de->FromFile);
}

// Without the full German file, the 0x0007 set is not admitted. With it, S,A comes from the full
// language and S,B, which the full file lacks, comes from the any-language file.
TEST_F(LanguageScan, AnyLanguageIsTakenOnlyWithAFullLanguageOfItsPrimary) {
  TempDir::Write(cfg_ + "/German-any.lng", kGermanAnyFile);
  {
    LanguageHolder l(Options());
    EXPECT_EQ(l->FindLanguage(0x0007), nullptr);
  }
  // The full language is found in the same folder: pass -2 runs first and admits it.
  TempDir::Write(cfg_ + "/German.lng", kGermanFile);
  LanguageHolder l(Options());
  ASSERT_NE(l->FindLanguage(0x0007), nullptr);
  l->SetLanguageById(0x0407);
  EXPECT_EQ(l->GetText("S", "A", "d"), "full");
  EXPECT_EQ(l->GetText("S", "B", "d"), "any7-b");
  // A neutral text still comes through from the built-in neutral language.
  EXPECT_EQ(l->GetTextIndexed("ZelSMSList", "SMSState", 3, "d"), "Read");
}

// Each file shows one rejection: wrong extension, a trailing .bak, a folder, no LanguageId, an id
// that is not a number, and -1. Only Upper.LNG is taken, so the two built-ins plus 0x0415 make
// three.
TEST_F(LanguageScan, NamesThatAreNotLanguageFilesAreIgnored) {
  TempDir::Write(cfg_ + "/German.lngx", kGermanFile);
  TempDir::Write(cfg_ + "/German.lng.bak", kGermanFile);
  std::filesystem::create_directories(cfg_ + "/Folder.lng");
  TempDir::Write(cfg_ + "/NoId.lng", "[General]\r\nLanguageName=X\r\n");
  TempDir::Write(cfg_ + "/BadId.lng", "[General]\r\nLanguageId=German\r\n");
  TempDir::Write(cfg_ + "/MinusOne.lng", "[General]\r\nLanguageId=-1\r\n");
  TempDir::Write(cfg_ + "/Upper.LNG", "[General]\r\nLanguageId=0x0415\r\n");
  LanguageHolder l(Options());
  EXPECT_EQ(l->FindLanguage(0x0407), nullptr);
  EXPECT_NE(l->FindLanguage(0x0415), nullptr);  // the extension is compared upper-cased
  EXPECT_EQ(l->Languages().size(), 3u);
}

// Name orders languages only within one charset, which is why "Aaa" still follows Czech. The two
// ANSI languages named "Same" (0x0407 and 0x0807) fall back to the identifier, and 0x0413 with the
// DEFAULT charset comes last even though it is also named "Same".
TEST_F(LanguageScan, LanguagesAreOrderedByUserDefaultCharsetNameAndIdentifier) {
  LanguageOptions o = Options();
  o.extraFull = {"[General]\r\nLanguageId=0x0807\r\nLanguageName=Same\r\n",
                 "[General]\r\nLanguageId=0x0419\r\nLanguageName=Aaa\r\n",
                 "[General]\r\nLanguageId=0x0407\r\nLanguageName=Same\r\n",
                 "[General]\r\nLanguageId=0x0413\r\nLanguageName=Same\r\nLanguageCharset=DEFAULT\r\n"};
  LanguageHolder l(o);
  // English is the user's; ANSI names, then East European Czech, Russian, the default charset.
  EXPECT_EQ(LanguageIds(*l), (std::vector<int>{0x0809, 0x0407, 0x0807, 0x0405, 0x0419, 0x0413}));
  EXPECT_EQ(l->UserCharset(), ANSI_CHARSET);
}

// Czech stays a code-page language: the UTF-8 value is converted to Windows-1250 when merged. Keys
// the file does not name, such as NO_CARD, keep their built-in text.
TEST_F(LanguageScan, ByteOrderMarkFileMergedIntoACodePageLanguageIsConvertedFirst) {
  // "Síť ..." in UTF-8 merged into the built-in Czech, which is in Windows-1250.
  TempDir::Write(cfg_ + "/Czech.lng",
                 "\xEF\xBB\xBF[General]\r\nLanguageId=0x0405\r\n[Texts]\r\nNO_NETWORK=S\xC3\xAD\xC5\xA5\r\n");
  LanguageHolder l(Options());
  l->SetLanguageById(0x0405);
  EXPECT_FALSE(l->CurrentLanguage()->IsUtf8);
  EXPECT_EQ(l->GetText("Texts", "NO_NETWORK", "x"), "S\xED\x9D");
  EXPECT_EQ(l->GetText("Texts", "NO_CARD", "x").substr(0, 3), "SIM");
}

// The language itself is UTF-8, yet every text, its name included, comes back in Windows-1250. The
// Windows-1250 runtime file gets its own bytes back for B after the round trip through UTF-8.
// Index 1 of List reads the key List_1, and a default text comes back exactly as passed.
TEST_F(LanguageScan, Utf8LanguageAnswersInItsCodePage) {
  // Polish, from a UTF-8 file: texts come back in Windows-1250, defaults go through.
  TempDir::Write(cfg_ + "/Polish.lng", "\xEF\xBB\xBF[General]\r\nLanguageId=0x0415\r\nLanguageName=Polski \xC5\xBC\r\n"
                                       "[S]\r\nA=\xC5\xBC\xC3\xB3\xC5\x82w\r\nList_1=\xC5\xBC\r\n");
  // A Windows-1250 file merged into the UTF-8 language is converted to UTF-8 first.
  TempDir::Write(run_ + "/Polish-extra.lng", "[General]\r\nLanguageId=0x0415\r\n[S]\r\nB=\xBF\xF3\r\n");
  LanguageHolder l(Options());
  l->SetLanguageById(0x0415);
  ASSERT_TRUE(l->CurrentLanguage()->IsUtf8);
  EXPECT_EQ(l->GetText("S", "B", "x"), "\xBF\xF3");
  EXPECT_EQ(l->CurrentLanguage()->LanguageName, "Polski \xBF");
  EXPECT_EQ(l->GetText("S", "A", "x"), "\xBF\xF3\xB3w");
  EXPECT_EQ(l->GetTextIndexed("S", "List", 1, "x"), "\xBF");
  EXPECT_EQ(l->GetTextForForms("S", "A", "x"), "\xBF\xF3\xB3w");
  EXPECT_EQ(l->GetText("S", "Missing", "d\xBF"), "d\xBF");
  // A text from the built-in neutral language (not UTF-8) arrives unchanged.
  EXPECT_EQ(l->GetTextIndexed("ZelSMSList", "SMSState", 8, "x"), "Sent");
}

TEST_F(LanguageScan, ActivationReadsAChangedFileAgain) {
  TempDir::Write(cfg_ + "/German.lng", kGermanFile);
  LanguageHolder l(Options());
  l->SetLanguageById(0x0407);
  EXPECT_EQ(l->GetText("S", "A", "d"), "full");
  TempDir::Write(cfg_ + "/German.lng", "[General]\r\nLanguageId=0x0407\r\n[S]\r\nA=changed\r\n");
  l->SetLanguageById(0x0809);
  l->SetLanguageById(0x0407);
  EXPECT_EQ(l->GetText("S", "A", "d"), "changed");
}

// ---------------------------------------------------------------- lookup

namespace {

// No built-in texts are used: two full languages (German and English) and two any sets (neutral
// 0x0000 and German primary 0x0007), all given as startup texts. The user default 0x0407 makes
// German current. German's S section holds the references, wildcard, cycles, quoted literal and
// patterns that the tests look up.
class LanguageLookup : public ::testing::Test {
 protected:
  UserLanguage user_{0x0407};
  TempDir dir_;
  LanguageOptions Options() const {
    LanguageOptions o;
    o.cfgDir = dir_.Sub("cfg");
    o.builtins = false;
    o.extraFull = {CrLf({"[General]", "LanguageId=0x0407", "[S]", "A=full", "R=@S,Target", "Target=\"target\"",
                         "Da?=@T,Name", "Loop1=@S,Loop2", "Loop2=@S,Loop1", "Self=@S,Self",
                         "Quoted=\"a\"#13#10\"b\" tail", "ToAny=@\"S\",B", "Pattern=%d items", "Evil=%s%s%n"}),
                   CrLf({"[General]", "LanguageId=0x0409", "[S]", "A=english"})};
    o.extraAny = {CrLf({"[General]", "LanguageId=0x0000", "[S]", "A=neutral", "B=neutral-b", "C=neutral-c",
                        "[T]", "Name1=Mon", "Name2=Tue"}),
                  CrLf({"[General]", "LanguageId=0x0007", "[S]", "A=primary", "B=primary-b"})};
    return o;
  }
};

}  // namespace

// A is in the full language, B only in the primary set, C only in the neutral set, and D nowhere.
// An empty section returns the key itself and an empty key returns the default. GetTextEx reads
// another language without switching, and 0x0408 is not offered, so it gives the default.
TEST_F(LanguageLookup, FullLanguageFallsBackToItsPrimaryThenToTheNeutralSet) {
  LanguageHolder l(Options());
  ASSERT_EQ(l->GetLanguageId(), 0x0407);
  EXPECT_EQ(l->GetText("S", "A", "d"), "full");
  EXPECT_EQ(l->GetText("S", "B", "d"), "primary-b");
  EXPECT_EQ(l->GetText("S", "C", "d"), "neutral-c");
  EXPECT_EQ(l->GetText("S", "D", "d"), "d");
  EXPECT_EQ(l->GetText("", "K", "d"), "K");
  EXPECT_EQ(l->GetText("S", "", "d"), "d");
  EXPECT_EQ(l->GetDefaultText("NO_SUCH_TEXT"), "NO_SUCH_TEXT");
  EXPECT_EQ(l->GetDefaultText(""), "");
  // English has no primary "any" set here: straight to the neutral one.
  l->SetLanguageById(0x0409);
  EXPECT_EQ(l->GetText("S", "B", "d"), "neutral-b");
  // Another language by identifier, and an "any" language by its own.
  EXPECT_EQ(l->GetTextEx("S", "A", "d", 0x0407), "full");
  EXPECT_EQ(l->GetTextEx("S", "A", "d", 0x0007), "primary");
  EXPECT_EQ(l->GetTextEx("S", "A", "d", 0x0408), "d");
}

TEST_F(LanguageLookup, ValuesFollowReferencesLiteralsAndWildcardRemainders) {
  LanguageHolder l(Options());
  EXPECT_EQ(l->GetText("S", "R", "d"), "target");
  EXPECT_EQ(l->GetText("S", "Day1", "d"), "Mon");  // "Da?" takes "Day" and leaves "1" to the reference
  EXPECT_EQ(l->GetText("S", "Quoted", "d"), "a\r\nb");
  EXPECT_EQ(l->GetText("S", "ToAny", "d"), "primary-b");
  // Reference cycles end as a missing key.
  EXPECT_EQ(l->GetText("S", "Loop1", "d"), "d");
  EXPECT_EQ(l->GetText("S", "Self", "d"), "d");
}

// "%d items" formats {3}. "Evil" asks for two strings and a %n with only one argument given, so
// the expected result comes from the default pattern, just as for a missing key.
TEST_F(LanguageLookup, FormattingNeverTrustsTheLanguageText) {
  LanguageHolder l(Options());
  EXPECT_EQ(l->FormatText("S", "Pattern", "%d things", {3}), "3 items");
  EXPECT_EQ(l->FormatText("S", "Evil", "Port %s", {"COM1"}), "Port COM1");
  EXPECT_EQ(l->FormatText("S", "Missing", "Port %s", {"COM1"}), "Port COM1");
}

// The changing event already sees the new language's text, and the changed event passes the
// component as sender. English sets '.' as the decimal separator. Selecting the current id or an
// unknown id fires no event.
TEST_F(LanguageLookup, SwitchingFiresTheEventsAndChangesEveryLookup) {
  LanguageHolder l(Options());
  std::vector<std::string> events;
  l->OnChangingLanguage = [&](TObject* s) { events.push_back("changing " + l->GetText("S", "A", "d")); };
  l->OnChangeLanguage = [&](TObject* s) {
    EXPECT_EQ(s, &*l);
    events.push_back("changed " + l->GetText("S", "A", "d"));
  };
  l->SetLanguageById(0x0409);
  EXPECT_EQ(events, (std::vector<std::string>{"changing english", "changed english"}));
  EXPECT_EQ(l->GetLanguageId(), 0x0409);
  EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
  events.clear();
  l->SetLanguageById(0x0409);  // already current
  l->SetLanguageById(0x0999);  // unknown
  EXPECT_TRUE(events.empty());
  l->SetLanguageById(0x0407);
  EXPECT_EQ(events.back(), "changed full");
}

// ZEL_REGISTRY_FILE points the registry store at a file in a temporary folder. Values sit under
// the path, then the id in four hex digits, then the section, so 0x0007 becomes 0007\S. They win
// over the file texts and follow the same fallback through primary, neutral and parent section,
// and clearing the path brings the files back.
TEST_F(LanguageLookup, RegistryValuesOverrideTheFilesInOrder) {
  TempDir reg;
  const std::string file = reg.Path() + "/registry";
  setenv("ZEL_REGISTRY_FILE", file.c_str(), 1);
  {
    os::RegistryStore w;
    auto put = [&](const std::string& key, const std::string& name, const std::string& value) {
      ASSERT_TRUE(w.OpenKey("\\Software\\Test\\Lang\\" + key, true));
      w.WriteString(name, value);
    };
    put("0407\\S", "A", "reg-full");
    put("0007\\S", "A", "reg-primary");
    put("0007\\S", "B", "reg-primary-b");
    put("0000\\S", "C", "reg-common");
    put("0000\\S", "Idx_2", "reg-indexed");
    put("0000\\T", "Name1", "\"raw\"");
  }
  LanguageOptions o = Options();
  o.registryPath = "Software\\Test\\Lang";
  {
    LanguageHolder l(o);
    EXPECT_EQ(l->GetText("S", "A", "d"), "reg-full");
    EXPECT_EQ(l->GetText("S", "B", "d"), "reg-primary-b");
    EXPECT_EQ(l->GetText("S.Sub", "C", "d"), "reg-common");  // the parent section's subkey
    EXPECT_EQ(l->GetTextIndexed("S", "Idx", 2, "d"), "reg-indexed");
    EXPECT_EQ(l->GetText("T", "Name1", "d"), "\"raw\"");  // as stored, not decoded
    EXPECT_EQ(l->GetText("S", "Target", "d"), "target");
  }
  o.registryPath.clear();
  LanguageHolder l(o);
  EXPECT_EQ(l->GetText("S", "A", "d"), "full");
  unsetenv("ZEL_REGISTRY_FILE");
}
