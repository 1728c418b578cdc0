// VZelLanguage: every language the program can show and the lookup of its texts.
//
// Languages come from built-in texts (StartupLanguages, StartupAnyLanguages, set by
// the construction code before Loaded) and from "*.lng" files found at start-up, which
// add new languages or are merged into the built-in ones. Full languages (sub-language
// not 0) are offered to the user; "any" languages (0x0000 neutral, 0x0005 Czech, ...)
// supply texts a full language lacks. Every text is looked up by section and key in the
// active language, falling back to its primary "any" language, then to the neutral one,
// then to the caller's default. Registry values under RegistryPath override the files.
//
// Lookups return 8-bit text in the active language's code page, also for languages
// read from UTF-8 files. Texts from language files are never format patterns: format
// them with FormatText (or SafeFormat), which checks the pattern against the arguments.
//
// Construction: with an owner that is loading, the component waits for Loaded (set the
// startup texts, CfgDirectory, RuntimeDirs, RegistryPath first); without one it reads
// its languages at once.
//
// Form translation and the chooser controls live in the forms layer; it connects
// through VZelLanguageFormsLink. Everything runs on the GUI thread.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/component.h"
#include "base/types.h"
#include "language/language_record.h"
#include "language/safe_format.h"

class VZelLanguage;

enum VZelLanguage_TranslateX {
  vzl_tComboBox,
  vzl_tMemo,
  vzl_tRichEdit,
  vzl_tEdit,
  vzl_tListBox,
  vzl_t_Charset,
  vzl_t_FixMenus,
  vzl_t_RichHTML,
};
using VZelLanguage_Translate = std::set<VZelLanguage_TranslateX>;
enum VZelLanguage_PadX { vzl_pGroupBox, vzl_pRadioGroup };
using VZelLanguage_Pad = std::set<VZelLanguage_PadX>;

using VZelLanguageTranslatedEvent =
    std::function<void(VZelLanguage* Sender, TComponent* Component, const std::string& Form)>;
using VZelLanguageTranslateCharsetEvent =
    std::function<void(VZelLanguage* Sender, TComponent* Component, bool& Allow, std::uint8_t Charset)>;

// What the forms layer does for the component: translate every form, rebuild or
// refresh the chooser controls, repaint title bars after a change of language.
class VZelLanguageFormsLink {
 public:
  virtual ~VZelLanguageFormsLink() = default;
  virtual void TranslateAllForms(VZelLanguage& Language) = 0;
  // Rebuild true: fill the chooser anew; false: only its selection.
  virtual void RefreshChooser(VZelLanguage& Language, bool Rebuild) = 0;
  virtual void RepaintCaptions(VZelLanguage& Language) = 0;
};

// One picture of the language image list: a bitmap or icon file's bytes.
struct TLangImage {
  std::string Data;
  bool IsIcon = false;
  std::uint32_t TransparentColor = 0;  // 0x00BBGGRR, for bitmaps
};
struct TLangImageList {
  std::string Name;
  std::vector<TLangImage> Images;
};

// A language list: the text key of each entry stays where it was put; sorting moves
// only the records.
struct TLanguageEntry {
  std::string Key;
  std::unique_ptr<LanguageRecord> Record;
};
using TLanguageList = std::vector<TLanguageEntry>;

class VZelLanguage : public TComponent {
 public:
  explicit VZelLanguage(TComponent* AOwner = nullptr);
  ~VZelLanguage() override;

  // The first instance created (cleared when it is destroyed); used where no instance is given.
  static VZelLanguage* Instance();

  // ---- published properties ----
  const std::string& Version() const { return version_; }
  void SetVersion(const std::string& Value);  // only while loading
  TComponent* LangCombo() const { return langCombo_; }
  void SetLangCombo(TComponent* Value);
  TComponent* LangMenu() const { return langMenu_; }
  void SetLangMenu(TComponent* Value);
  std::vector<std::string> ExceptionList;
  std::string DefaultSection = "Texts";
  VZelLanguage_Translate Translate = {vzl_t_Charset};
  VZelLanguage_Pad Pad = {vzl_pGroupBox, vzl_pRadioGroup};
  const std::string& CfgDirectory() const { return cfgDirectory_; }
  void SetCfgDirectory(const std::string& Value);
  const std::string& DesignCfgDirectory() const { return designCfgDirectory_; }
  void SetDesignCfgDirectory(const std::string& Value);
  TNotifyEvent OnChangingLanguage;
  TNotifyEvent OnChangeLanguage;
  VZelLanguageTranslatedEvent OnTranslated;
  VZelLanguageTranslateCharsetEvent OnTranslateCharset;
  const std::vector<std::string>& ExcludedSections() const { return excludedSections_; }
  void SetExcludedSections(const std::vector<std::string>& Value);
  const std::vector<std::string>& DesignDirs() const { return designDirs_; }
  void SetDesignDirs(const std::vector<std::string>& Value);
  const std::vector<std::string>& RuntimeDirs() const { return runtimeDirs_; }
  void SetRuntimeDirs(const std::vector<std::string>& Value);
  const std::string& LangRoot() const { return langRoot_; }
  void SetLangRoot(const std::string& Value);
  std::vector<std::string> StartupAnyLanguages;
  std::vector<std::string> StartupLanguages;
  std::string RegistryPath;
  const std::string& AllFormsSuffix() const { return allFormsSuffix_; }
  void SetAllFormsSuffix(const std::string& Value);  // a leading '.' is removed

  // Inside the form designer the component searches the designer directories, leaves
  // ExcludedSections out and embeds what it read. Set before Loaded.
  bool Designing() const { return designing_; }
  void SetDesigning(bool Value) { designing_ = Value; }

  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // ---- languages ----
  const TLanguageList& Languages() const { return languages_; }
  const TLanguageList& AnyLanguages() const { return anyLanguages_; }
  int CurrentIndex() const { return currentIndex_; }
  // Sets the index without activating it (the chooser then calls SetLanguage).
  void SetCurrentIndex(int Index) { currentIndex_ = Index; }
  LanguageRecord* CurrentLanguage() const;
  const std::string& ConfigDirInUse() const { return configDirInUse_; }
  const TLangImageList& LangImages() const { return langImages_; }
  const std::vector<std::string>& ImageNames() const { return imageNames_; }
  // The charset of the user's default language after the latest scan (ANSI when none).
  std::uint8_t UserCharset() const { return userCharset_; }

  void ScanLanguages(bool Force);
  void AddDesignDir(const std::string& Dir);
  // Activates the record at CurrentIndex.
  void SetLanguage();
  void SetLanguageById(std::int32_t Id);
  std::int32_t GetLanguageId() const;
  // -1: the current record (the neutral one when there is none); sub-language 0 is
  // searched among the "any" languages.
  LanguageRecord* FindLanguage(std::int32_t LanguageId) const;

  // ---- lookup ----
  // All of these return text in the active language's code page.
  std::string GetText(const std::string& Section, const std::string& Key, const std::string& Default);
  std::string GetTextIndexed(const std::string& Section, const std::string& Key, int Index,
                             const std::string& Default);
  std::string GetDefaultText(const std::string& Key);
  std::string GetTextForForms(const std::string& Section, const std::string& Key, const std::string& Default,
                              std::int32_t LanguageId = -1, int Index = -1);
  // The core lookup; the text as the record stores it (UTF-8 for a UTF-8 record).
  std::string GetTextEx(const std::string& Section, const std::string& Key, const std::string& Default,
                        std::int32_t LanguageId = -1, int Index = -1);
  // Looks a pattern up and formats it; a pattern that does not fit Args is replaced by
  // DefaultPattern (see safe_format.h).
  std::string FormatText(const std::string& Section, const std::string& Key, const std::string& DefaultPattern,
                         std::initializer_list<FormatArg> Args);
  // Key (+ "_" + Index when Index is not -1) in Texts with the fallbacks through the
  // "any" languages, decoded.
  std::string ResolveText(const std::string& Section, const std::string& Key, const TLangTexts& Texts, int Index,
                          const std::string& Default);

  // ---- locale data and code pages ----
  // The charset a language's texts need: from its ANSI code page, overridden by the
  // [General] "LanguageCharset" of Texts (or, without Texts, of the file FileName).
  std::uint8_t LanguageCharsetOf(std::int32_t LanguageId, std::uint8_t DefaultCharset, const std::string& FileName,
                                 const TLangTexts* Texts);
  // 8-bit text in a language's code page and wide text; -1 means the current language.
  static std::u16string StrToWide(const std::string& Text, std::int32_t LanguageId);
  static std::string WideToStr(const std::u16string& Wide, std::int32_t LanguageId);
  std::u16string StrToWide(const std::string& Text) { return StrToWide(Text, GetLanguageId()); }
  std::string WideToStr(const std::u16string& Wide) { return WideToStr(Wide, GetLanguageId()); }

  void SetFormsLink(VZelLanguageFormsLink* Link) { formsLink_ = Link; }
  VZelLanguageFormsLink* FormsLink() const { return formsLink_; }

 private:
  void InitLanguages();
  bool SelectConfigDirectory();
  void UpgradeStoredVersion();
  std::unique_ptr<LanguageRecord> BuildRecord(const std::string& Text);
  void SetRecordIcon(LanguageRecord& Rec);
  void SetNameAndCharset(LanguageRecord& Rec);
  void ScanFile(int Pass, const std::string& Dir, const std::string& Name);
  void MergeFileInto(LanguageRecord& Rec, std::vector<std::string> Lines, bool FileIsUtf8, bool Replace);
  void ClampCurrentIndex();
  void LoadOverrides();
  std::optional<std::string> GetTextExOpt(const std::string& Section, const std::string& Key, std::int32_t LanguageId,
                                          int Index);
  std::optional<std::string> ResolveIn(const std::string& Section, const std::string& Key, const TLangTexts& Texts,
                                       int Depth);
  const LanguageRecord* OwnerOf(const TLangTexts& Texts) const;
  std::string ConvertBetween(const std::string& Text, const LanguageRecord* From, const LanguageRecord* To) const;
  std::optional<std::string> FindOverride(const std::string& Section, const std::string& Key) const;
  std::string LookupInCodePage(const std::string& Section, const std::string& Key, const std::string& Default,
                               std::int32_t LanguageId, int Index);
  void DesignDirsChanged();
  void EmbedScannedFiles();

  std::string version_ = "1.09";  // the stored version before Loaded reads one
  TComponent* langCombo_ = nullptr;
  TComponent* langMenu_ = nullptr;
  std::string cfgDirectory_ = ".";
  std::string designCfgDirectory_ = "Exe";
  std::vector<std::string> excludedSections_;
  std::vector<std::string> designDirs_;
  std::vector<std::string> runtimeDirs_;
  std::string langRoot_;
  std::string allFormsSuffix_;
  bool designing_ = false;

  int currentIndex_ = -1;
  TLanguageList anyLanguages_;
  TLanguageList languages_;
  std::string configDirInUse_;
  TLangImageList langImages_;
  std::vector<std::string> imageNames_;
  std::uint8_t userCharset_ = ANSI_CHARSET;
  // Registry override sources: current language, primary language, common.
  std::vector<std::string> overrideKeys_;
  // (section, key) pairs of the references being resolved, to end reference cycles.
  std::vector<std::pair<std::string, std::string>> referenceChain_;
  VZelLanguageFormsLink* formsLink_ = nullptr;
};

// The language directories' default root inside the designer.
extern const char* const kDefaultLangRoot;
