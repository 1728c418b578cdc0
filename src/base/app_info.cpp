#include "base/app_info.h"

#include <cctype>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/message_box.h"
#include "base/timing.h"
#include "platform/os/tick.h"
#include "platform/os/file.h"
#include "platform/os/registry.h"

std::string VersionBlockMarker() {
  // Put together at run time, so the reader's own code never holds the marker as one
  // run of bytes and only a real block matches it.
  std::string m = "\x01ZEL";
  m += "VERSIONBLOCK";
  m += '\x02';
  return m;
}

const char* const TFileVersionInfo::ValueNames[10] = {
    "CompanyName",      "FileDescription", "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTradeMarks",  "OriginalFilename", "ProductName", "ProductVersion", "Comments"};

namespace {

// The running program's own file, as the system names it for every process.
std::string OwnExecutable() { return "/proc/self/exe"; }

bool IsHex8(const std::string& s) {
  if (s.size() != 8) return false;
  for (unsigned char c : s)
    if (!std::isxdigit(c)) return false;
  return true;
}

}  // namespace

TFileVersionInfo::TFileVersionInfo(TComponent* AOwner) : TComponent(AOwner), executableFile_(OwnExecutable()) {}

void TFileVersionInfo::SetExecutableFile(const std::string& FileName) {
  executableFile_ = FileName;
  read_ = false;
}

const std::string& TFileVersionInfo::Translation() {
  ReadBlock();
  return translation_;
}

const std::string& TFileVersionInfo::Value(int Index) {
  ReadBlock();
  return values_[Index];
}

void TFileVersionInfo::ReadBlock() {
  if (read_) return;
  read_ = true;
  translation_.clear();
  for (auto& v : values_) v.clear();

  // The file is scanned a piece at a time (an executable can be large); once the
  // marker is found, what follows it is read on until the block can end.
  if (executableFile_.empty()) return;
  os::File file;
  if (!file.Open(executableFile_, os::FileAccess::Read, os::FileShare::ReadWrite, os::FileDisposition::OpenExisting))
    return;
  const std::string marker = VersionBlockMarker();
  constexpr std::size_t kChunk = 1 << 20, kBlockMax = 1 << 16;
  std::string bytes;
  std::size_t at = std::string::npos;
  for (;;) {
    const std::int64_t n = file.Read(bytes, kChunk);
    if (n < 0) return;
    at = bytes.find(marker);
    if (at != std::string::npos || n == 0) break;
    // Keep enough of the end for a marker cut in two by the chunk boundary.
    bytes.erase(0, bytes.size() - std::min(bytes.size(), marker.size() - 1));
  }
  if (at == std::string::npos) return;
  if (bytes.size() - at < marker.size() + kBlockMax && file.Read(bytes, kBlockMax) < 0) return;

  // The entries up to the first empty one (or the end of the file).
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t p = at + marker.size();
  while (p < bytes.size()) {
    std::size_t end = bytes.find('\0', p);
    if (end == std::string::npos) break;  // an entry cut off by the end of the file
    if (end == p) break;                  // the empty entry ends the table
    std::string entry = bytes.substr(p, end - p);
    p = end + 1;
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    entries.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  auto query = [&](const std::string& name) -> const std::string* {
    for (const auto& e : entries)
      if (e.first == name) return &e.second;
    return nullptr;
  };
  const std::string* tr = query("VarFileInfo\\Translation");
  if (!tr || !IsHex8(*tr)) return;
  for (char c : *tr) translation_ += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int i = 0; i < 10; ++i)
    if (const std::string* v = query("StringFileInfo\\" + translation_ + "\\" + ValueNames[i])) values_[i] = *v;
}

// ---------------------------------------------------------------------------------

VZelAppInfo::VZelAppInfo(TComponent* AOwner) : TComponent(AOwner), versionInfo_(new TFileVersionInfo(this)) {}

namespace {
VZelAppInfoForms* g_formsLayer = nullptr;
}

void VZelAppInfo::SetFormsLayer(VZelAppInfoForms* Layer) { g_formsLayer = Layer; }

VZelAppInfo::~VZelAppInfo() {
  StopTimer();
  if (g_formsLayer) g_formsLayer->Release(*this);
}

void VZelAppInfo::SetRegistryPath(const std::string& Value) {
  registryPath_ = Value;
  if (registryPath_.empty() || registryPath_.back() != '\\') registryPath_ += '\\';
}

void VZelAppInfo::Loaded() {
  TComponent::Loaded();
  if (g_formsLayer && !ownerShown_) g_formsLayer->HookOwnerShow(*this);
  if (!SplashFormClass.empty() && g_formsLayer && !hasSplash_) {
    if (!g_formsLayer->CreateSplash(*this, SplashFormClass))
      throw std::runtime_error("Please add the following statement:\r\nRegisterClass(__classid(" + SplashFormClass +
                               ")); or RegisterClass(" + SplashFormClass +
                               ") {unit Classes}\r\nafter Application->Initialize");
    hasSplash_ = true;
    splashStart_ = os::GetTickCount();
    g_formsLayer->SetOwnerVisible(*this, false);
    if (SplashVisible) g_formsLayer->ShowSplash(*this);
  }
  os::EventLoop* loop = os::CurrentLoop();
  if (!loop || applRunningFired_ || timer_ != 0) return;
  timerLoop_ = loop;
  timer_ = loop->StartTimer(1, [this] { os::RunGuarded([this] { CheckApplRunning(); }, "VZelAppInfo timer"); });
}

void VZelAppInfo::CheckApplRunning() {
  if (InhibitApplRunning) return;
  if (!hasSplash_) {
    StopTimer();
  } else if (!SplashVisible || TimeoutElapsed(splashStart_, SplashMinTime, os::GetTickCount())) {
    // The splash has been seen long enough (or was never to be seen): the owner form
    // takes its place, so a hidden splash never leaves the program without a window.
    StopTimer();
    hasSplash_ = false;
    if (g_formsLayer) {
      g_formsLayer->FreeSplash(*this);
      g_formsLayer->SetOwnerVisible(*this, MainVisible);
    }
  }
  if (applRunningFired_) return;
  applRunningFired_ = true;
  if (OnApplRunning) OnApplRunning(this);
}

void VZelAppInfo::StopTimer() {
  if (timer_ == 0) return;
  // The loop may already be gone at the end of the program; it is then no longer current.
  if (timerLoop_ && os::CurrentLoop() == timerLoop_) timerLoop_->StopTimer(timer_);
  timer_ = 0;
  timerLoop_ = nullptr;
}

void VZelAppInfo::OwnerShown() {
  if (ownerShown_) return;
  ownerShown_ = true;
  if (OnOwnerFirstShow) OnOwnerFirstShow(this);
}

void VZelAppInfo::AddForm(TComponent* Form) {
  if (!Form || std::find(forms_.begin(), forms_.end(), Form) != forms_.end()) return;
  forms_.push_back(Form);
  FreeNotification(Form);
}

void VZelAppInfo::RemoveForm(TComponent* Form) {
  auto it = std::find(forms_.begin(), forms_.end(), Form);
  if (it == forms_.end()) return;
  forms_.erase(it);
  RemoveFreeNotification(Form);
}

void VZelAppInfo::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove) forms_.erase(std::remove(forms_.begin(), forms_.end(), AComponent), forms_.end());
}

std::string VZelAppInfo::SectionKey(const std::string& Section) const {
  return registryPath_ + AppName + "\\" + Section;
}

std::int32_t VZelAppInfo::ReadInteger(const std::string& Section, const std::string& Ident, std::int32_t Default) {
  os::RegistryStore reg;
  if (!reg.OpenKeyReadOnly("\\" + SectionKey(Section))) return Default;
  return reg.ReadInteger(Ident, Default);
}

void VZelAppInfo::WriteInteger(const std::string& Section, const std::string& Ident, std::int32_t Value) {
  os::RegistryStore reg;
  if (!reg.OpenKey("\\" + SectionKey(Section), true)) throw os::RegistryError("Cannot create key " + SectionKey(Section));
  reg.WriteInteger(Ident, Value);
}

std::string VZelAppInfo::ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) {
  os::RegistryStore reg;
  if (!reg.OpenKeyReadOnly("\\" + SectionKey(Section))) return Default;
  if (!reg.ValueExists(Ident)) return Default;
  return reg.ReadString(Ident, Default);
}

void VZelAppInfo::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  os::RegistryStore reg;
  if (!reg.OpenKey("\\" + SectionKey(Section), true)) throw os::RegistryError("Cannot create key " + SectionKey(Section));
  reg.WriteString(Ident, Value);
}

int VZelAppInfo::MessageBox(const std::string& Caption, const std::string& Text, std::uint32_t Flags) {
  const bool saved = InhibitApplRunning;
  InhibitApplRunning = true;
  struct Restore {
    VZelAppInfo* self;
    bool saved;
    ~Restore() { self->InhibitApplRunning = saved; }
  } restore{this, saved};
  return ShowMessageBox(Caption, Text, Flags | MB_SETFOREGROUND);
}

int VZelAppInfo::AppMessageBox(const std::string& Text, std::uint32_t Flags) { return MessageBox(AppName, Text, Flags); }
