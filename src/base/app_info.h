// The application-information component: who the program is and a few services that
// go with it. It names the application (AppName) and the registry path its settings
// live under, reads and writes single settings in the per-user settings store, shows
// message boxes that hold off the application-running notification while they are
// open, and gives the product version from the version block embedded in the
// executable at build time (TFileVersionInfo).
//
// Settings key: RegistryPath (always ending in '\') + AppName + '\' + Section, value
// name Ident, values directly in that key. A store object is made for each call and
// dropped after it, so two instances (or two processes) see each other's writes.
// Reads never raise: a missing key or value gives the default. Writes raise
// os::RegistryError when the key cannot be created or the store cannot be saved.
//
// Message boxes go through the program's one message-box seam (base/message_box.h),
// which tests answer and which never blocks when nobody can answer.
//
// Version block: the build writes a table of "name=value" entries, each ended by a NUL,
// into the executable behind a marker, the table ended by an empty entry. The entry
// "VarFileInfo\Translation" holds the language and code page as 8 hex digits (4 + 4);
// the string values are under "StringFileInfo\<those 8 digits>\<name>". A file without
// the block has every value empty.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/component.h"
#include "base/types.h"
#include "platform/os/event_loop.h"

// The marker that opens the version block, as the build writes it. Callers that write
// a block (the build, tests) put these bytes, then the entries.
std::string VersionBlockMarker();

class TFileVersionInfo : public TComponent {
 public:
  explicit TFileVersionInfo(TComponent* AOwner = nullptr);

  // The file whose block is read; the program's own executable at creation. Setting
  // it reads the block again (lazily, at the first value asked for).
  const std::string& ExecutableFile() const { return executableFile_; }
  void SetExecutableFile(const std::string& FileName);

  // The ten standard values, in the block's order, and the translation text.
  const std::string& CompanyName() { return Value(0); }
  const std::string& FileDescription() { return Value(1); }
  const std::string& FileVersion() { return Value(2); }
  const std::string& InternalName() { return Value(3); }
  const std::string& LegalCopyright() { return Value(4); }
  const std::string& LegalTradeMarks() { return Value(5); }
  const std::string& OriginalFilename() { return Value(6); }
  const std::string& ProductName() { return Value(7); }
  const std::string& ProductVersion() { return Value(8); }
  const std::string& Comments() { return Value(9); }
  // Language and code page as 8 upper-case hex digits; empty without a block.
  const std::string& Translation();

  // The names of the ten values as they stand in the block.
  static const char* const ValueNames[10];

 private:
  const std::string& Value(int Index);
  void ReadBlock();

  std::string executableFile_;
  bool read_ = false;
  std::string translation_;
  std::string values_[10];
};

class VZelAppInfo;

// What the forms layer does for the component: make, show and free the splash form
// of a registered form class, show or hide the component's owner form, and tell the
// component when its owner form is shown.
class VZelAppInfoForms {
 public:
  virtual ~VZelAppInfoForms() = default;
  // False when no form class of that name is registered.
  virtual bool CreateSplash(VZelAppInfo& Info, const std::string& ClassName) = 0;
  virtual void ShowSplash(VZelAppInfo& Info) = 0;
  virtual void FreeSplash(VZelAppInfo& Info) = 0;
  virtual void SetOwnerVisible(VZelAppInfo& Info, bool Visible) = 0;
  // When the owner is a form: calls Info.OwnerShown() the first time it is shown,
  // before the form's own show handling. Nothing for an owner that is no form.
  virtual void HookOwnerShow(VZelAppInfo& Info) = 0;
  // Info goes away: the layer forgets it (its splash form and its owner's hook).
  virtual void Release(VZelAppInfo& Info) = 0;
};

class VZelAppInfo : public TComponent {
 public:
  explicit VZelAppInfo(TComponent* AOwner = nullptr);
  ~VZelAppInfo() override;

  // ---- published properties ----
  std::string AppName = "[Unknown]";
  const std::string& RegistryPath() const { return registryPath_; }
  // Appends a '\' when Value does not end with one.
  void SetRegistryPath(const std::string& Value);
  // While true, OnApplRunning is held back (a message box sets it while it is open).
  bool InhibitApplRunning = false;
  bool ResizeNonresizeable = false;
  bool MainVisible = true;
  // A registered form class shown from Loaded until SplashMinTime ms have passed and
  // the application runs; the owner form then gets Visible := MainVisible. Loaded
  // raises std::runtime_error when the class is not registered.
  std::string SplashFormClass;
  bool SplashVisible = true;
  std::uint32_t SplashMinTime = 0;
  std::vector<std::string> ExceptionList;
  TDateTime SourceLastModified = 0;
  // Fired once, from the loop, the first time the component finds the application
  // running with InhibitApplRunning false.
  TNotifyEvent OnApplRunning;
  // Fired by the forms layer (OwnerShown) the first time the owner form is shown.
  TNotifyEvent OnOwnerFirstShow;

  // Hooks the owner form's first show (through the forms layer), makes the splash
  // form, and starts the application-running check on the current event loop (when
  // there is one).
  void Loaded() override;
  // The forms layer calls this when the owner form is shown; the first call fires
  // OnOwnerFirstShow.
  void OwnerShown();

  // ---- forms ----
  // The forms the component knows of; a form leaves the list when it is freed.
  void AddForm(TComponent* Form);
  void RemoveForm(TComponent* Form);
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TComponent* Forms(int Index) const { return forms_.at(static_cast<std::size_t>(Index)); }
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // ---- settings ----
  std::int32_t ReadInteger(const std::string& Section, const std::string& Ident, std::int32_t Default);
  void WriteInteger(const std::string& Section, const std::string& Ident, std::int32_t Value);
  // An integer value gives its decimal text.
  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default);
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  // The full key path of a section (without a leading '\').
  std::string SectionKey(const std::string& Section) const;

  // ---- message boxes ----
  // Shows the box with Flags + MB_SETFOREGROUND, holding OnApplRunning off meanwhile.
  int MessageBox(const std::string& Caption, const std::string& Text, std::uint32_t Flags);
  // MessageBox with AppName as the caption.
  int AppMessageBox(const std::string& Text, std::uint32_t Flags);

  // The forms layer (none: no splash form is ever made). Set before Loaded.
  static void SetFormsLayer(VZelAppInfoForms* Layer);
  bool HasSplash() const { return hasSplash_; }

  // ---- version ----
  TFileVersionInfo& VersionInfo() { return *versionInfo_; }
  std::string GetProductVersion() { return versionInfo_->ProductVersion(); }

 private:
  void CheckApplRunning();
  void StopTimer();

  std::string registryPath_ = "Software\\ZEL s.r.o.\\";
  TFileVersionInfo* versionInfo_;  // owned through the component tree
  os::EventLoop* timerLoop_ = nullptr;
  os::TimerId timer_ = 0;
  bool applRunningFired_ = false;
  bool hasSplash_ = false;
  std::uint32_t splashStart_ = 0;
  bool ownerShown_ = false;
  std::vector<TComponent*> forms_;
};
