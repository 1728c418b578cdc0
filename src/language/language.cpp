/*
 * A language component that keeps two lists of language records, full languages and "any"
 * languages, and answers text lookups from them. Records are first built from embedded start-up
 * texts, then .lng files are merged in: files from the configuration directory replace lines,
 * files from the design or runtime directories only add missing ones. Activating a language
 * rereads its file, collects registry override keys, sets the thread locale and format settings,
 * and has the forms link retranslate. A lookup tries the overrides, then the record's texts, then
 * an "any" fallback and "@" references, converting between UTF-8 and code pages on the way.
 * Streamed components run Loaded, then InitLanguages, ScanLanguages and SetLanguage, in that
 * order.
 */
#include "language/language.h"

#include <algorithm>
#include <stdexcept>

#include "base/hex_codec.h"
#include "base/scan.h"
#include "base/string_list.h"
#include "base/xml_escape.h"
#include "language/builtin_texts.h"
#include "language/format_settings.h"
#include "language/locale_support.h"
#include "platform/os/codepage.h"
#include "platform/os/file.h"
#include "platform/os/locale_data.h"
#include "platform/os/paths.h"
#include "platform/os/registry.h"

// Used as the constructor's initial root and whenever SetLangRoot receives a single blank.
const char* const kDefaultLangRoot = "/usr/local/share/zel";

namespace {

// The first component constructed; the static StrToWide and WideToStr read its current language.
// Only that component's destructor clears it.
VZelLanguage* g_instance = nullptr;

// New components store this directly; a streamed value below it triggers the steps in
// UpgradeStoredVersion.
constexpr const char* kCurrentVersion = "1.25";

// Negative puts a first. The user's default language leads, then charset rank relative to the
// user's charset, then name bytes, then the numeric id.
int CompareLanguages(const LanguageRecord& a, const LanguageRecord& b, std::uint8_t userCharset) {
  if (a.IsUserDefault) return -1;
  if (b.IsUserDefault) return 1;
  int r = CharsetRank(a.Charset, userCharset) - CharsetRank(b.Charset, userCharset);
  if (r != 0) return r;
  r = CompareLangBytes(a.LanguageName, b.LanguageName);
  if (r != 0) return r;
  return a.LanguageId < b.LanguageId ? -1 : (a.LanguageId > b.LanguageId ? 1 : 0);
}

// Empty fields are kept, so "a;;b" gives "a", "", "b" and an empty string gives one empty entry;
// callers skip the empty ones.
std::vector<std::string> SplitList(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

// Cuts at the last dot, so "de.lng" becomes "de"; a name with no dot comes back unchanged.
std::string WithoutExtension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// ASCII only, so the extension test below matches ".lng" in any letter case without depending on
// the locale.
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A Windows icon file: reserved 0, type 1, at least one image.
bool LooksLikeIcon(const std::string& b) {
  // Needs the 6-byte header plus one 16-byte directory entry; bytes 4 and 5 hold the image count,
  // which must not be zero.
  return b.size() >= 6 + 16 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0 && (b[4] != 0 || b[5] != 0);
}

// Lines between UTF-8 and a code page, one line at a time.
void RecodeLines(std::vector<std::string>& lines, bool toUtf8, unsigned codePage) {
  // Each line is converted separately through a wide string, so the number of lines never changes.
  for (auto& l : lines)
    l = toUtf8 ? WideToUtf8(os::MultiByteToWide(codePage, l)) : os::WideToMultiByte(codePage, Utf8ToWide(l));
}

// The base library's merge works on string lists; the records keep plain vectors.
bool MergeLines(std::vector<std::string>& target, const std::vector<std::string>& source,
                const std::vector<std::string>* masks, bool replace, bool masksExclude) {
  // Copies each string into a fresh TStringList.
  auto toList = [](const std::vector<std::string>& v) {
    TStringList l;
    for (const auto& s : v) l.Add(s);
    return l;
  };
  TStringList t = toList(target);
  TStringList m = masks ? toList(*masks) : TStringList();
  // On failure the target is left as it was; on success it is replaced by the merged list.
  if (!MergeIniSections(t, toList(source), masks ? &m : nullptr, replace, masksExclude)) return false;
  target.clear();
  for (int i = 0; i < t.Count(); ++i) target.push_back(t[i]);
  return true;
}

// One-string form of RecodeLines.
std::string Recode(const std::string& s, bool toUtf8, unsigned codePage) {
  std::vector<std::string> v{s};
  RecodeLines(v, toUtf8, codePage);
  return v[0];
}

}  // namespace

// ---------------------------------------------------------------- life

VZelLanguage::VZelLanguage(TComponent* AOwner) : TComponent(AOwner) {
  // The design directories use the "$(LangRoot)" placeholder, which ScanLanguages expands against
  // langRoot_ in the designer.
  langRoot_ = kDefaultLangRoot;
  designDirs_ = {"$(LangRoot)/lng/", "$(LangRoot)/lng_flag/", "$(LangRoot)/lng_common/"};
  // Images and imageNames_ must stay in step: SetRecordIcon uses a name's position as the record's
  // icon index.
  langImages_.Images.push_back({BuiltinLanguageBitmap("LANG_WHITEBOARD"), false, 0x808000});
  langImages_.Images.push_back({BuiltinLanguageBitmap("LANG_TWOFLAGS"), false, 0x808000});
  imageNames_ = {"LANG_WHITEBOARD", "LANG_TWOFLAGS"};
  // Later components never replace the first one as the static instance.
  if (!g_instance) g_instance = this;
  // While streaming, setters see Loading() and skip scanning, and version_ waits for its stored
  // value so Loaded can upgrade it.
  if (AOwner && AOwner->Loading()) {
    // Read from the owner's stream: properties come next, then Loaded.
    BeginLoading();
  } else {
    // A fresh component has nothing stored to upgrade.
    version_ = kCurrentVersion;
    InitLanguages();
  }
}

// Clearing combo and menu through their setters removes their free notifications before
// destruction is announced.
VZelLanguage::~VZelLanguage() {
  SetLangCombo(nullptr);
  SetLangMenu(nullptr);
  NotifyDestroying();
  if (g_instance == this) g_instance = nullptr;
}

VZelLanguage* VZelLanguage::Instance() { return g_instance; }

void VZelLanguage::Loaded() {
  // Read before the base call so that upgrade and initialisation run only for a component that was
  // being streamed in.
  const bool wasLoading = Loading();
  TComponent::Loaded();
  if (!wasLoading) return;
  UpgradeStoredVersion();
  InitLanguages();
}

// Parses "major.minor" numerically: "1.12" gives 1 and 12, so below(1,13) and below(1,20) apply
// while below(1,10) and below(1,11) do not. "1.9" counts as minor 9, below 1.10; an unparsable
// version gives 0.0 and every step applies.
void VZelLanguage::UpgradeStoredVersion() {
  std::string v = version_;
  int major = CutInt(v, 0);
  int minor = 0;
  if (CutPrefix(v, ".")) minor = CutInt(v, 0);
  auto below = [&](int ma, int mi) { return major < ma || (major == ma && minor < mi); };
  if (below(1, 10)) Translate.insert(vzl_t_Charset);
  if (below(1, 11)) designDirs_.push_back("$(LangRoot)/lng_common/");
  // A directory stored with the absolute root becomes relative to the placeholder: root "/opt/zel"
  // turns "/opt/zel/lng/" into "$(LangRoot)/lng/".
  if (below(1, 13) && !langRoot_.empty()) {
    for (auto& d : designDirs_)
      if (StartsWith(d, langRoot_)) d = "$(LangRoot)" + d.substr(langRoot_.size());
  }
  if (below(1, 20)) {
    Translate.insert(vzl_tRichEdit);
    Translate.insert(vzl_t_RichHTML);
  }
  // Stored as current so the upgrade steps do not run again.
  version_ = kCurrentVersion;
}

// Builds records from the embedded start-up texts and consumes those lists, then scans once:
// inside SelectConfigDirectory when the configuration directory changed, otherwise here.
// SetLanguage then activates the first language, or none when the list is empty.
void VZelLanguage::InitLanguages() {
  langImages_.Name = Name() + "_LangImages";
  anyLanguages_.clear();
  for (const auto& text : StartupAnyLanguages) {
    auto rec = BuildRecord(text);
    std::string key = std::to_string(rec->LanguageId);
    anyLanguages_.push_back({std::move(key), std::move(rec)});
  }
  StartupAnyLanguages.clear();
  languages_.clear();
  for (const auto& text : StartupLanguages) {
    auto rec = BuildRecord(text);
    std::string key = std::to_string(rec->LanguageId);
    languages_.push_back({std::move(key), std::move(rec)});
  }
  StartupLanguages.clear();
  currentIndex_ = languages_.empty() ? -1 : 0;
  if (!SelectConfigDirectory()) ScanLanguages(true);
  SetLanguage();
}

// The order matters: FileName and LanguageId are read after BOM stripping and line joining, and
// icon, name and charset all need the id. A missing or unparsable id becomes -1.
std::unique_ptr<LanguageRecord> VZelLanguage::BuildRecord(const std::string& text) {
  auto rec = std::make_unique<LanguageRecord>(this);
  std::vector<std::string> lines = SplitLangLines(text);
  rec->IsUtf8 = StripUtf8Bom(lines);
  JoinContinuationLines(lines);
  rec->Texts.Lines = std::move(lines);
  rec->FileName = ResolveText("General", "FileName", rec->Texts, -1, std::string());
  rec->SetLanguageId(ParseLangInteger(ResolveText("General", "LanguageId", rec->Texts, -1, std::string())).value_or(-1));
  SetRecordIcon(*rec);
  SetNameAndCharset(*rec);
  return rec;
}

// The image name is the id in hex. An image already registered under that name is reused,
// searching from the end; otherwise the [General] IconString is decoded from hex and appended. An
// empty or malformed icon leaves IconIndex unchanged.
void VZelLanguage::SetRecordIcon(LanguageRecord& rec) {
  const std::string name = LangIdHex(rec.LanguageId);
  for (std::size_t i = imageNames_.size(); i-- > 0;) {
    if (imageNames_[i] == name) {
      rec.IconIndex = static_cast<std::int32_t>(i);
      return;
    }
  }
  std::string bytes;
  HexToStr(ResolveText("General", "IconString", rec.Texts, -1, std::string()), bytes);
  if (bytes.empty() || !LooksLikeIcon(bytes)) return;
  langImages_.Images.push_back({std::move(bytes), true, 0});
  imageNames_.push_back(name);
  rec.IconIndex = static_cast<std::int32_t>(langImages_.Images.size() - 1);
}

// The platform's native name, with the file name without its extension as a fallback, is the
// default for [General] LanguageName.
void VZelLanguage::SetNameAndCharset(LanguageRecord& rec) {
  const std::string native = NativeLanguageName(rec.LanguageId, WithoutExtension(rec.FileName));
  if (rec.IsUtf8) {
    // The name is kept in the record's code page like every text the program shows.
    const unsigned cp = LanguageCodePage(rec.LanguageId);
    // For a UTF-8 record the default is first converted to UTF-8 so it matches the record's lines,
    // and the chosen name is converted back to the code page.
    rec.LanguageName = Recode(ResolveText("General", "LanguageName", rec.Texts, -1, Recode(native, true, cp)), false, cp);
  } else {
    rec.LanguageName = ResolveText("General", "LanguageName", rec.Texts, -1, native);
  }
  rec.Charset = LanguageCharsetOf(rec.LanguageId, DEFAULT_CHARSET, std::string(), &rec.Texts);
}

// ---------------------------------------------------------------- properties

void VZelLanguage::SetVersion(const std::string& Value) {
  // Accepted only while streaming, so UpgradeStoredVersion sees the stored value; at other times
  // it is ignored.
  if (Loading()) version_ = Value;
}

// The free notification lets Notification clear the pointer when the combo is destroyed; the
// chooser is refreshed with force on.
void VZelLanguage::SetLangCombo(TComponent* Value) {
  if (Value == langCombo_) return;
  if (langCombo_) RemoveFreeNotification(langCombo_);
  langCombo_ = Value;
  if (langCombo_) FreeNotification(langCombo_);
  if (formsLink_ && !Destroying()) formsLink_->RefreshChooser(*this, true);
}

void VZelLanguage::SetLangMenu(TComponent* Value) {
  if (Value == langMenu_) return;
  if (langMenu_) RemoveFreeNotification(langMenu_);
  langMenu_ = Value;
  if (langMenu_) FreeNotification(langMenu_);
  if (formsLink_ && !Destroying()) formsLink_->RefreshChooser(*this, true);
}

// Only forgets a removed combo or menu; no chooser refresh happens here.
void VZelLanguage::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == langCombo_) langCombo_ = nullptr;
  if (AComponent == langMenu_) langMenu_ = nullptr;
}

void VZelLanguage::SetCfgDirectory(const std::string& Value) {
  cfgDirectory_ = Value;
  // Only the directory for the current mode causes a reselection.
  if (!designing_) SelectConfigDirectory();
}

void VZelLanguage::SetDesignCfgDirectory(const std::string& Value) {
  designCfgDirectory_ = Value;
  if (designing_) SelectConfigDirectory();
}

// Returns true only when it actually scanned. While loading, the new directory is recorded but not
// scanned, so InitLanguages later finds no change and scans itself.
bool VZelLanguage::SelectConfigDirectory() {
  const std::string& dir = designing_ ? designCfgDirectory_ : cfgDirectory_;
  if (dir == configDirInUse_) return false;
  configDirInUse_ = dir;
  if (Loading()) return false;
  ScanLanguages(true);
  return true;
}

void VZelLanguage::SetExcludedSections(const std::vector<std::string>& Value) {
  // An identical list does nothing; a changed one rescans without forcing the chooser.
  if (Value == excludedSections_) return;
  excludedSections_ = Value;
  if (!Loading()) ScanLanguages(false);
}

void VZelLanguage::SetDesignDirs(const std::vector<std::string>& Value) {
  // A stored empty list reads back as one blank entry.
  designDirs_ = Value.size() == 1 && Value[0] == " " ? std::vector<std::string>() : Value;
  // Any assignment rescans, even an unchanged list.
  if (!Loading()) ScanLanguages(true);
}

void VZelLanguage::SetRuntimeDirs(const std::vector<std::string>& Value) {
  runtimeDirs_ = Value;
  if (!Loading()) ScanLanguages(true);
}

void VZelLanguage::SetLangRoot(const std::string& Value) {
  // One trailing slash or backslash is dropped unless the value is one character, so "/opt/zel/"
  // becomes "/opt/zel" and "$(LangRoot)/lng/" expands to "/opt/zel/lng/".
  std::string v = Value == " " ? std::string(kDefaultLangRoot) : Value;
  if (v.size() > 1 && (v.back() == '/' || v.back() == '\\')) v.pop_back();
  langRoot_ = v;
  if (!Loading()) ScanLanguages(true);
}

void VZelLanguage::SetAllFormsSuffix(const std::string& Value) {
  // A leading dot is dropped: ".frm" is stored as "frm".
  allFormsSuffix_ = !Value.empty() && Value[0] == '.' ? Value.substr(1) : Value;
}

// Empty and duplicate entries are ignored. A placeholder entry goes after the leading run of "$"
// entries, others at the front: adding "$(LangRoot)/y/" to {"$(LangRoot)/lng/", "/x/"} places it
// before "/x/".
void VZelLanguage::AddDesignDir(const std::string& Dir) {
  if (Dir.empty() || std::find(designDirs_.begin(), designDirs_.end(), Dir) != designDirs_.end()) return;
  auto at = designDirs_.begin();
  if (Dir[0] == '$')
    while (at != designDirs_.end() && !at->empty() && (*at)[0] == '$') ++at;
  designDirs_.insert(at, Dir);
  if (!Loading()) ScanLanguages(false);
}

// ---------------------------------------------------------------- scan

void VZelLanguage::ScanLanguages(bool Force) {
  // In the designer every record is discarded and rebuilt from files only. At runtime existing
  // records, from the start-up texts, are kept and merely marked as not file-backed; an empty slot
  // gets an empty record.
  if (Loading()) return;
  if (designing_) {
    anyLanguages_.clear();
    languages_.clear();
  } else {
    for (TLanguageList* list : {&anyLanguages_, &languages_})
      for (auto& e : *list) {
        if (!e.Record) e.Record = std::make_unique<LanguageRecord>(this);
        e.Record->FromFile = false;
      }
  }
  auto scanDir = [&](int pass, const std::string& dir) {
    // An empty directory means the current one; a trailing slash is ensured because ScanFile joins
    // directory and name directly.
    std::string abs = os::AbsolutePath(dir.empty() ? std::string(".") : dir);
    if (abs.empty() || abs.back() != '/') abs += '/';
    for (const std::string& name : os::ListFiles(abs, ".lng")) {
      std::size_t dot = name.rfind('.');
      // Only names whose last extension is .lng in any letter case are scanned.
      if (dot == std::string::npos || UpperAscii(name.substr(dot)) != ".LNG") continue;
      ScanFile(pass, abs, name);
    }
  };
  // The configuration directory first: pass -2 takes full languages (and so decides
  // which "any" files pass -1 admits), pass -1 the "any" files.
  scanDir(-2, configDirInUse_);
  scanDir(-1, configDirInUse_);
  for (const std::string& entry : designing_ ? designDirs_ : runtimeDirs_) {
    for (const std::string& dir : SplitList(entry, ';')) {
      if (dir.empty()) continue;
      // "$(LangRoot)" is 11 characters; its remainder is appended to each root in the semicolon
      // list, so roots "/a;/b" turn "$(LangRoot)/lng/" into "/a/lng/" and "/b/lng/". Outside the
      // designer the text is used literally.
      if (designing_ && StartsWith(dir, "$(LangRoot)")) {
        for (const std::string& root : SplitList(langRoot_, ';'))
          if (!root.empty()) scanDir(0, root + dir.substr(11));
      } else {
        scanDir(0, dir);
      }
    }
  }
  // Merged files may bring a BOM or continuation lines, so these are handled again and cached tags
  // dropped. Only runtime records are sorted; the designer keeps file order for embedding.
  for (std::size_t i = languages_.size(); i-- > 0;) {
    LanguageRecord& rec = *languages_[i].Record;
    SetRecordIcon(rec);
    if (StripUtf8Bom(rec.Texts.Lines)) {
      rec.IsUtf8 = true;
      rec.Texts.ClearTags();
    }
    if (JoinContinuationLines(rec.Texts.Lines)) rec.Texts.ClearTags();
    if (!designing_) rec.Texts.Sort();
  }
  if (!designing_)
    for (auto& e : anyLanguages_) e.Record->Texts.Sort();
  // Names and charsets are recomputed from the merged lines; the user's default language, if one
  // is present, sets the charset the comparison ranks against.
  userCharset_ = ANSI_CHARSET;
  for (std::size_t i = languages_.size(); i-- > 0;) {
    LanguageRecord& rec = *languages_[i].Record;
    SetNameAndCharset(rec);
    if (rec.IsUserDefault) userCharset_ = rec.Charset;
  }
  // A stable exchange sort: neighbours swap only when the comparison is positive. The
  // records move; the list keys stay where they are.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (std::size_t i = 0; i + 1 < languages_.size(); ++i) {
      if (CompareLanguages(*languages_[i].Record, *languages_[i + 1].Record, userCharset_) > 0) {
        std::swap(languages_[i].Record, languages_[i + 1].Record);
        swapped = true;
      }
    }
  }
  // The index is kept but clamped, so after sorting it may point at a different language.
  ClampCurrentIndex();
  if (formsLink_) formsLink_->RefreshChooser(*this, Force);
  // The start-up texts are used up; in the designer EmbedScannedFiles refills them from the
  // scanned records.
  StartupAnyLanguages.clear();
  StartupLanguages.clear();
  if (designing_) EmbedScannedFiles();
}

// Only [General] LanguageId is read first to decide whether the file matters. A full language is
// skipped in pass -1 and created only in pass -2. An "any" language is skipped in pass -2 and
// created only if its id is 0 or the primary of a known full language. A missing, unparsable or -1
// id skips the file.
void VZelLanguage::ScanFile(int pass, const std::string& dir, const std::string& name) {
  const std::string path = dir + name;
  auto idText = ReadGeneralValueFromFile(path, "LanguageId");
  if (!idText) return;
  auto parsed = ParseLangInteger(*idText);
  if (!parsed || *parsed == -1) return;
  const std::int32_t id = *parsed;
  const bool isAny = IsAnyLanguageId(id);
  LanguageRecord* rec = nullptr;
  bool create = false;
  if (!isAny) {
    if (pass == -1) return;
    for (std::size_t i = languages_.size(); i-- > 0 && !rec;)
      if (languages_[i].Record->LanguageId == id) rec = languages_[i].Record.get();
    if (!rec) {
      if (pass != -2) return;  // a directory file only adds to a known language
      create = true;
    }
  } else {
    if (pass == -2) return;
    for (auto& e : anyLanguages_)
      if (e.Record->LanguageId == id) {
        rec = e.Record.get();
        break;
      }
    if (!rec) {
      const bool wanted = id == 0 || std::any_of(languages_.begin(), languages_.end(), [&](const TLanguageEntry& e) {
                            return LangPrimary(e.Record->LanguageId) == id;
                          });
      if (!wanted) return;
      create = true;
    }
  }
  // The file is read only once it is known to be used; an unreadable file is silently skipped.
  std::string bytes;
  if (!os::ReadWholeFile(path, bytes)) return;
  std::vector<std::string> lines = SplitLangLines(bytes);
  const bool utf8 = StripUtf8Bom(lines);
  JoinContinuationLines(lines);
  // A new record is keyed by the hex id; in the designer the excluded sections are stripped before
  // storing.
  if (create) {
    auto r = std::make_unique<LanguageRecord>(this);
    r->FileName = name;
    r->FilePath = path;
    r->FromFile = true;
    r->IsUtf8 = utf8;
    if (designing_) RemoveSections(lines, excludedSections_);
    r->Texts.Lines = std::move(lines);
    r->SetLanguageId(id);
    (isAny ? anyLanguages_ : languages_).push_back({LangIdHex(id), std::move(r)});
    return;
  }
  // Files in the configuration directory override built-in lines; files in the other
  // directories only add what is missing. The designer never replaces.
  MergeFileInto(*rec, std::move(lines), utf8, pass < 0 && !designing_);
  // Only a configuration-directory full language becomes the record's file, which SetLanguage
  // rereads on activation.
  if (pass == -2) {
    rec->FromFile = true;
    rec->FilePath = path;
  }
}

// In the designer the excluded sections serve as exclusion masks and nothing is replaced; at
// runtime every section merges with the given replace flag. Tags are cleared and lines re-sorted
// only when the merge changed something.
void VZelLanguage::MergeFileInto(LanguageRecord& rec, std::vector<std::string> lines, bool fileIsUtf8, bool replace) {
  // The record's lines keep one encoding: a file in the other one is converted first.
  if (fileIsUtf8 != rec.IsUtf8) RecodeLines(lines, rec.IsUtf8, LanguageCodePage(rec.LanguageId));
  bool changed = designing_ ? MergeLines(rec.Texts.Lines, lines, &excludedSections_, false, true)
                            : MergeLines(rec.Texts.Lines, lines, nullptr, replace, false);
  if (!changed) return;
  rec.Texts.ClearTags();
  if (!designing_) rec.Texts.Sort();
}

// Turns each file-backed record back into text for StartupLanguages or StartupAnyLanguages, the
// lists InitLanguages rebuilds records from.
void VZelLanguage::EmbedScannedFiles() {
  for (TLanguageList* list : {&languages_, &anyLanguages_}) {
    for (auto& e : *list) {
      LanguageRecord& rec = *e.Record;
      if (!rec.FromFile) continue;
      auto& lines = rec.Texts.Lines;
      auto general = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return ClassifyLangLine(l) == lkHeader && LangHeaderName(l) == "General";
      });
      if (general != lines.end()) {
        TLangTexts generalOnly;
        // The [General] block runs from its header to the next header or the end; FileName is
        // looked for only inside it.
        generalOnly.Lines.assign(general, std::find_if(general + 1, lines.end(), [](const std::string& l) {
                                   return ClassifyLangLine(l) == lkHeader;
                                 }));
        if (!FindLangValue("General", "FileName", generalOnly)) {
          // Inserted right after the header so BuildRecord can recover the file name; a record
          // without [General] is embedded without it.
          lines.insert(general + 1, "FileName=" + QuoteLiteral(rec.FileName));
          rec.Texts.ClearTags();
        }
      }
      // UTF-8 records get their byte-order mark back, and lines are joined with CRLF.
      std::string text = rec.IsUtf8 ? "\xEF\xBB\xBF" : "";
      for (const auto& l : lines) text += l + "\r\n";
      (list == &languages_ ? StartupLanguages : StartupAnyLanguages).push_back(std::move(text));
    }
  }
}

// With three languages, index 5 becomes 2 and -1 becomes 0; with none the index is -1.
void VZelLanguage::ClampCurrentIndex() {
  const int n = static_cast<int>(languages_.size());
  if (n == 0) currentIndex_ = -1;
  else if (currentIndex_ >= n) currentIndex_ = n - 1;
  else if (currentIndex_ < 0) currentIndex_ = 0;
}

// ---------------------------------------------------------------- activation

LanguageRecord* VZelLanguage::CurrentLanguage() const {
  if (currentIndex_ < 0 || currentIndex_ >= static_cast<int>(languages_.size())) return nullptr;
  return languages_[static_cast<std::size_t>(currentIndex_)].Record.get();
}

std::int32_t VZelLanguage::GetLanguageId() const {
  LanguageRecord* rec = CurrentLanguage();
  return rec ? rec->LanguageId : 0;
}

// -1 asks for the current language, or the neutral "any" language 0 when none is current. "Any"
// ids are searched only in anyLanguages_, others only in languages_; absence gives null.
LanguageRecord* VZelLanguage::FindLanguage(std::int32_t LanguageId) const {
  if (LanguageId == -1) {
    if (LanguageRecord* cur = CurrentLanguage()) return cur;
    LanguageId = 0;
  }
  const TLanguageList& list = IsAnyLanguageId(LanguageId) ? anyLanguages_ : languages_;
  for (const auto& e : list)
    if (e.Record->LanguageId == LanguageId) return e.Record.get();
  return nullptr;
}

void VZelLanguage::SetLanguageById(std::int32_t Id) {
  // The last record with that id wins; an unknown id is ignored and an unchanged index does not
  // reactivate.
  for (std::size_t i = languages_.size(); i-- > 0;) {
    if (languages_[i].Record->LanguageId != Id) continue;
    if (static_cast<int>(i) != currentIndex_) {
      currentIndex_ = static_cast<int>(i);
      SetLanguage();
    }
    return;
  }
}

// The order matters: chooser refresh, overrides, rereading the file with replacement, thread
// locale and format settings, then OnChangingLanguage before the forms are translated and
// OnChangeLanguage after, with captions repainted last.
void VZelLanguage::SetLanguage() {
  ClampCurrentIndex();
  if (formsLink_) formsLink_->RefreshChooser(*this, false);
  LanguageRecord* rec = CurrentLanguage();
  if (!rec) return;
  LoadOverrides();
  // A language file changed since start-up takes effect now.
  if (!rec->FilePath.empty() && os::FileExists(rec->FilePath)) {
    std::string bytes;
    if (os::ReadWholeFile(rec->FilePath, bytes)) {
      std::vector<std::string> lines = SplitLangLines(bytes);
      const bool utf8 = StripUtf8Bom(lines);
      JoinContinuationLines(lines);
      if (utf8 != rec->IsUtf8) RecodeLines(lines, rec->IsUtf8, LanguageCodePage(rec->LanguageId));
      if (MergeLines(rec->Texts.Lines, lines, nullptr, true, false)) {
        rec->Texts.ClearTags();
        rec->Texts.Sort();
      }
    }
  }
  // A negative id is treated as 0; only the low 16 bits go to the thread locale.
  const std::int32_t id = rec->LanguageId < 0 ? 0 : rec->LanguageId;
  os::SetThreadLocale(static_cast<std::uint16_t>(id & 0xFFFF));
  LoadFormatSettings(id);
  if (OnChangingLanguage) OnChangingLanguage(this);
  if (formsLink_) formsLink_->TranslateAllForms(*this);
  if (OnChangeLanguage) OnChangeLanguage(this);
  if (formsLink_) formsLink_->RepaintCaptions(*this);
}

// Collects override keys in priority order: the exact id, its primary id, then "0000"; only keys
// that exist are kept.
void VZelLanguage::LoadOverrides() {
  overrideKeys_.clear();
  // No registry path, no overrides (never the registry's root).
  if (RegistryPath.empty()) return;
  LanguageRecord* rec = CurrentLanguage();
  if (!rec) return;
  os::RegistryStore reg;
  // The stored path has no leading backslash, so one is added to open it.
  const std::string base = "\\" + RegistryPath;
  if (!reg.OpenKeyReadOnly(base)) return;
  for (const std::string& sub : {LangIdHex(rec->LanguageId), LangIdHex(LangPrimary(rec->LanguageId)), std::string("0000")})
    if (reg.KeyExists(sub)) overrideKeys_.push_back(RegistryPath + "\\" + sub);
}

// Each source is tried in order, shortening the section at its last dot: "Form1.Panel.Button",
// then "Form1.Panel", then "Form1". A broader section in an earlier source beats an exact one in a
// later source.
std::optional<std::string> VZelLanguage::FindOverride(const std::string& Section, const std::string& Key) const {
  if (overrideKeys_.empty()) return std::nullopt;
  os::RegistryStore reg;
  for (const std::string& source : overrideKeys_) {
    std::string section = Section;
    for (;;) {
      if (reg.OpenKeyReadOnly("\\" + source + "\\" + section) && reg.ValueExists(Key)) return reg.ReadString(Key);
      std::size_t dot = section.rfind('.');
      if (dot == std::string::npos) break;
      section.resize(dot);
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- lookup

std::string VZelLanguage::GetTextEx(const std::string& Section, const std::string& Key, const std::string& Default,
                                    std::int32_t LanguageId, int Index) {
  return GetTextExOpt(Section, Key, LanguageId, Index).value_or(Default);
}

std::optional<std::string> VZelLanguage::GetTextExOpt(const std::string& Section, const std::string& Key,
                                                      std::int32_t LanguageId, int Index) {
  // An empty section returns the key itself; an empty key finds nothing.
  if (Section.empty()) return Key;
  if (Key.empty()) return std::nullopt;
  LanguageRecord* rec = FindLanguage(LanguageId);
  if (!rec) return std::nullopt;
  // Overrides are asked for the key actually meant, index included.
  const std::string key = Index != -1 ? Key + "_" + std::to_string(Index) : Key;
  if (auto v = FindOverride(Section, key)) return v;
  return ResolveIn(Section, key, rec->Texts, 0);
}

// Works on any text set, registered or not, and skips the registry overrides.
std::string VZelLanguage::ResolveText(const std::string& Section, const std::string& Key, const TLangTexts& Texts,
                                      int Index, const std::string& Default) {
  const std::string key = Index != -1 ? Key + "_" + std::to_string(Index) : Key;
  return ResolveIn(Section, key, Texts, 0).value_or(Default);
}

// Texts are matched by address, so only a record's own Texts object is recognised.
const LanguageRecord* VZelLanguage::OwnerOf(const TLangTexts& Texts) const {
  for (const TLanguageList* list : {&languages_, &anyLanguages_})
    for (const auto& e : *list)
      if (&e.Record->Texts == &Texts) return e.Record.get();
  return nullptr;
}

std::string VZelLanguage::ConvertBetween(const std::string& Text, const LanguageRecord* From,
                                         const LanguageRecord* To) const {
  // A null record counts as not UTF-8; when both sides agree the text is returned unchanged.
  const bool fromUtf8 = From && From->IsUtf8, toUtf8 = To && To->IsUtf8;
  if (fromUtf8 == toUtf8) return Text;
  // The code page is that of the side that has one.
  const LanguageRecord* cpSide = fromUtf8 ? To : From;
  // With no record on the code-page side, the code page of language 0 is used.
  return Recode(Text, toUtf8, LanguageCodePage(cpSide ? cpSide->LanguageId : 0));
}

std::optional<std::string> VZelLanguage::ResolveIn(const std::string& Section, const std::string& key,
                                                   const TLangTexts& Texts, int depth) {
  std::optional<LangValue> found = FindLangValue(Section, key, Texts);
  const LanguageRecord* owner = OwnerOf(Texts);
  if (!found) {
    // Ends the recursion of the "own word" branch below, which resolves General/LanguageId on
    // these same texts.
    if (Section == "General" && key == "LanguageId") return std::nullopt;
    // The language the text belongs to: the current one's, its record's, or its own word.
    const LanguageRecord* cur = CurrentLanguage();
    std::int32_t lang;
    if (cur && &cur->Texts == &Texts) lang = cur->LanguageId;
    else if (owner) lang = owner->LanguageId;
    else lang = ParseLangInteger(ResolveIn("General", "LanguageId", Texts, depth).value_or("")).value_or(-1);
    // Depth stops the chain full language, primary "any" language, neutral language.
    if (lang == -1 || lang == 0 || depth >= 2) return std::nullopt;
    // A full language falls back to its primary "any" language, an "any" language (or a
    // full one without a primary set) to the neutral one.
    const LanguageRecord* any = nullptr;
    // A full language tries its primary "any" language and then 0; an "any" language goes straight
    // to 0. A text set never falls back to itself.
    for (std::int32_t want : {IsAnyLanguageId(lang) ? 0 : LangPrimary(lang), 0}) {
      for (const auto& e : anyLanguages_)
        if (e.Record->LanguageId == want && &e.Record->Texts != &Texts) {
          any = e.Record.get();
          break;
        }
      if (any || want == 0) break;
    }
    if (!any) return std::nullopt;
    // Its answer is already decoded; only the encoding may differ.
    auto answer = ResolveIn(Section, key, any->Texts, depth + 1);
    if (!answer) return std::nullopt;
    return ConvertBetween(*answer, any, owner);
  }
  const std::string& raw = found->Value;
  // A value not starting with "@" is a literal and is decoded.
  if (raw.empty() || raw[0] != '@') return DecodeLangLiteral(raw);
  // A reference: a section token, its delimiter, then the key; a wildcard match's
  // remainder is appended to the key. A reference back to a key on the chain being
  // resolved is a missing key, and so is one that would make the chain longer than any
  // file means it: a key that grows through a wildcard never repeats.
  std::size_t pos = 0;
  std::string section;
  // pos ends on the delimiter after the section token; the key starts one character later.
  TokenAt(pos, std::string_view(raw).substr(1), section);
  const std::string target = raw.substr(std::min(raw.size(), pos + 1)) + found->Remainder;
  const std::pair<std::string, std::string> here{Section, key}, there{section, target};
  constexpr std::size_t kMaxReferenceChain = 16;
  if (here == there || referenceChain_.size() >= kMaxReferenceChain ||
      std::find(referenceChain_.begin(), referenceChain_.end(), there) != referenceChain_.end())
    return std::nullopt;
  // The guard pops this entry on every exit, an exception included, so the chain holds only
  // resolutions still in progress.
  referenceChain_.push_back(here);
  struct Pop {
    std::vector<std::pair<std::string, std::string>>& chain;
    ~Pop() { chain.pop_back(); }
  } pop{referenceChain_};
  // The reference is resolved in the current language, overrides included, and converted from its
  // encoding to the owner's.
  auto answer = GetTextExOpt(section, target, -1, -1);
  if (!answer) return std::nullopt;
  return ConvertBetween(*answer, CurrentLanguage(), owner);
}

std::string VZelLanguage::LookupInCodePage(const std::string& Section, const std::string& Key,
                                           const std::string& Default, std::int32_t LanguageId, int Index) {
  LanguageRecord* cur = CurrentLanguage();
  // Without a current UTF-8 language the lookup goes straight through.
  if (!cur || !cur->IsUtf8) return GetTextEx(Section, Key, Default, LanguageId, Index);
  // A UTF-8 language: the default goes in as UTF-8, the answer comes back in the
  // language's code page.
  StrToWideCheckOff checkOff;
  std::string answer = GetTextEx(Section, Key, WideToUtf8(StrToWide(Default, -1)), LanguageId, Index);
  return WideToStr(Utf8ToWide(answer), -1);
}

std::string VZelLanguage::GetText(const std::string& Section, const std::string& Key, const std::string& Default) {
  return LookupInCodePage(Section, Key, Default, -1, -1);
}

std::string VZelLanguage::GetTextIndexed(const std::string& Section, const std::string& Key, int Index,
                                         const std::string& Default) {
  return LookupInCodePage(Section, Key, Default, -1, Index);
}

std::string VZelLanguage::GetDefaultText(const std::string& Key) {
  if (Key.empty()) return std::string();
  // The key doubles as its own default, so a missing entry returns the key; an empty key returns
  // empty without a lookup.
  return LookupInCodePage(DefaultSection, Key, Key, -1, -1);
}

std::string VZelLanguage::GetTextForForms(const std::string& Section, const std::string& Key,
                                          const std::string& Default, std::int32_t LanguageId, int Index) {
  return LookupInCodePage(Section, Key, Default, LanguageId, Index);
}

std::string VZelLanguage::FormatText(const std::string& Section, const std::string& Key,
                                     const std::string& DefaultPattern, std::initializer_list<FormatArg> Args) {
  // SafeFormat receives the translated pattern together with the untranslated one.
  return SafeFormat(GetText(Section, Key, DefaultPattern), DefaultPattern, Args);
}

// ---------------------------------------------------------------- code pages

std::uint8_t VZelLanguage::LanguageCharsetOf(std::int32_t LanguageId, std::uint8_t DefaultCharset,
                                             const std::string& FileName, const TLangTexts* Texts) {
  // The platform's default ANSI code page for the locale, "1" when it gives none, picks the first
  // charset; id -1 skips this step. A [General] LanguageCharset from the texts or the file then
  // overrides it, unless blank or unparsable.
  std::uint8_t charset = DefaultCharset;
  if (LanguageId != -1) {
    auto cp = ParseLangInteger(GetLocaleString(LanguageId, os::LOCALE_IDEFAULTANSICODEPAGE, "1"));
    charset = CharsetOfCodePage(cp && *cp >= 0 ? static_cast<unsigned>(*cp) : 1u, DefaultCharset);
  }
  const std::string fallback = std::to_string(charset);
  std::string value = Texts ? ResolveText("General", "LanguageCharset", *Texts, -1, fallback)
                            : ReadGeneralValueFromFile(FileName, "LanguageCharset").value_or(fallback);
  if (TrimCtl(value).empty()) return charset;
  return ParseCharsetName(value).value_or(charset);
}

std::u16string VZelLanguage::StrToWide(const std::string& Text, std::int32_t LanguageId) {
  // Any negative id means the current language, or 0 without an instance.
  if (LanguageId < 0) LanguageId = g_instance ? g_instance->GetLanguageId() : 0;
  std::u16string wide = os::MultiByteToWide(LanguageCodePage(LanguageId), Text);
  // Converts back and compares; a mismatch throws unless the check is off.
  if (!StrToWideCheckOff::Active() && WideToStr(wide, LanguageId) != Text)
    throw std::runtime_error("problem in StrToWide/WideToStr");
  return wide;
}

std::string VZelLanguage::WideToStr(const std::u16string& Wide, std::int32_t LanguageId) {
  // Only -1 means the current language; other negatives, and -1 with no instance, become 0.
  if (LanguageId == -1 && g_instance) LanguageId = g_instance->GetLanguageId();
  if (LanguageId < 0) LanguageId = 0;
  const unsigned cp = LanguageCodePage(LanguageId);
  std::string out = os::WideToMultiByte(cp, Wide);
  // The Mac code pages keep the degree sign at 0xB0, as the program's texts expect.
  if ((cp == 10000 || cp == 10010 || cp == 10079) && out.size() == Wide.size())
    for (std::size_t i = 0; i < Wide.size(); ++i)
      if (Wide[i] == u'\u00B0') out[i] = static_cast<char>(0xB0);
  return out;
}
