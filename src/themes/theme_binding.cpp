/*
 * Loads the visual-styles library from the executable's folder on demand and resolves each name in
 * ThemeEntryNames into the matching slot of one process-wide Binding. Every wrapper below calls
 * through its slot. LoadThemeLibrary and ReleaseThemeLibrary count references under the binding's
 * mutex. The last release, or the binding's destruction at exit, clears every slot before the
 * library is freed. Wrappers read their slot atomically without the lock and return a fixed
 * fallback when the slot is null.
 */
#include "themes/theme_binding.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/os/dynamic_library.h"
#include "platform/os/paths.h"

namespace themes {

// Indexed by TThemeEntry, so this order must match the enum exactly: LoadThemeLibrary stores the
// symbol for name i into Entries[i], and each wrapper reads its slot by enum value.
const char* const ThemeEntryNames[ThemeEntryCount] = {
    "OpenThemeData", "CloseThemeData", "DrawThemeBackground", "DrawThemeText",
    "GetThemeBackgroundContentRect", "GetThemePartSize", "GetThemeTextExtent",
    "GetThemeTextMetrics", "GetThemeBackgroundRegion", "HitTestThemeBackground",
    "DrawThemeEdge", "DrawThemeIcon", "IsThemePartDefined",
    "IsThemeBackgroundPartiallyTransparent", "GetThemeColor", "GetThemeMetric",
    "GetThemeString", "GetThemeBool", "GetThemeInt", "GetThemeEnumValue",
    "GetThemePosition", "GetThemeFont", "GetThemeRect", "GetThemeMargins",
    "GetThemeIntList", "GetThemePropertyOrigin", "SetWindowTheme", "GetThemeFilename",
    "GetThemeSysColor", "GetThemeSysColorBrush", "GetThemeSysBool", "GetThemeSysSize",
    "GetThemeSysFont", "GetThemeSysString", "GetThemeSysInt", "IsThemeActive",
    "IsAppThemed", "GetWindowTheme", "EnableThemeDialogTexture",
    "IsThemeDialogTextureEnabled", "GetThemeAppProperties", "SetThemeAppProperties",
    "GetCurrentThemeName", "GetThemeDocumentationProperty", "DrawThemeParentBackground",
    "EnableTheming"};

namespace {

// References counts LoadThemeLibrary calls not yet released, including calls whose load failed.
struct Binding {
  std::mutex Mutex;
  int References = 0;
  // Non-null only between a successful load and the next Unload.
  std::atomic<void*> Library{nullptr};
  // Written only under Mutex while loading or unloading; read by the GUI thread's calls.
  std::array<std::atomic<void*>, ThemeEntryCount> Entries{};
  // Joined to the executable's folder at load time; it changes only through
  // SetThemeLibraryFileForTests, and a change affects only the next load.
  std::string FileName = ThemeLibraryFileName;

  // The references still held when the program ends are given back, so the library is
  // unloaded before the process goes.
  ~Binding() {
    std::lock_guard<std::mutex> lock(Mutex);
    // With the count at zero, a ReleaseThemeLibrary made after this finds nothing to drop.
    References = 0;
    Unload();
  }

  // Callers must hold Mutex. Library is cleared first, then each slot, and only then is the module
  // freed, so a wrapper that reads its slot after the clear takes its fallback.
  void Unload() {
    void* library = Library.exchange(nullptr);
    for (auto& entry : Entries) entry.store(nullptr);
    os::FreeLoadedLibrary(library);
  }
};

// A function-local static is built on first use, with thread-safe initialisation guaranteed by the
// language, and is destroyed at program exit.
Binding& TheBinding() {
  static Binding binding;
  return binding;
}

// There is no bounds check here; each wrapper passes a constant enum value, unlike ThemeEntry.
template <typename Proc>
Proc Entry(TThemeEntry Which) {
  return reinterpret_cast<Proc>(TheBinding().Entries[Which].load());
}

}  // namespace

bool LoadThemeLibrary() {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> lock(b.Mutex);
  // The count rises before the load is tried, so every call must be matched by one
  // ReleaseThemeLibrary. With two loads and one release the library stays; the second release
  // unloads it.
  ++b.References;
  if (!b.Library.load()) {
    // This is tried only while nothing is held, so after a failed load each later call tries again
    // and adds another reference.
    void* library = os::LoadLibraryAt(os::ExecutableFolder() + b.FileName);
    if (library) {
      for (std::size_t i = 0; i < ThemeEntryCount; ++i)
        b.Entries[i].store(os::LibrarySymbol(library, ThemeEntryNames[i]));
      // Every slot is stored before Library is published, so a reader that sees Library set, as
      // UxThemeInUse does, finds the entries already filled.
      b.Library.store(library);
    }
  }
  return b.Library.load() != nullptr;
}

void ReleaseThemeLibrary() {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> lock(b.Mutex);
  // Keeps the count from going below zero when releases outnumber loads.
  if (b.References > 0) --b.References;
  if (b.Library.load() && b.References == 0) b.Unload();
}

bool UxThemeInUse() {
  // When nothing is held, the answer is false without any call into the wrappers.
  if (!TheBinding().Library.load()) return false;
  return IsAppThemed() != 0 && IsThemeActive() != 0;
}

bool ThemeLibraryLoaded() { return TheBinding().Library.load() != nullptr; }

int ThemeLibraryReferences() {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> lock(b.Mutex);
  return b.References;
}

void* ThemeEntry(TThemeEntry Which) {
  // Values at or past ThemeEntryCount give nil instead of indexing past the array.
  return Which < ThemeEntryCount ? TheBinding().Entries[Which].load() : nullptr;
}

void SetThemeLibraryFileForTests(const std::string& FileName) {
  Binding& b = TheBinding();
  // The lock keeps the name from changing while LoadThemeLibrary is reading it.
  std::lock_guard<std::mutex> lock(b.Mutex);
  b.FileName = FileName.empty() ? std::string(ThemeLibraryFileName) : FileName;
}

// Each wrapper follows one pattern: it reads its slot and calls through it when set, else returns
// a fixed fallback (a null handle, E_NOTIMPL, 0, or nothing for the void setter).
HTHEME OpenThemeData(HWND Window, const char16_t* ClassList) {
  auto f = Entry<OpenThemeDataProc>(teOpenThemeData);
  return f ? f(Window, ClassList) : nullptr;
}

HRESULT CloseThemeData(HTHEME Theme) {
  auto f = Entry<CloseThemeDataProc>(teCloseThemeData);
  return f ? f(Theme) : E_NOTIMPL;
}

HRESULT DrawThemeBackground(HTHEME Theme, HDC DC, int32_t Part, int32_t State, const TRect* Rect,
                            const TRect* Clip) {
  auto f = Entry<DrawThemeBackgroundProc>(teDrawThemeBackground);
  return f ? f(Theme, DC, Part, State, Rect, Clip) : E_NOTIMPL;
}

HRESULT DrawThemeText(HTHEME Theme, HDC DC, int32_t Part, int32_t State, const char16_t* Text,
                      int32_t Count, uint32_t Flags, uint32_t Flags2, const TRect* Rect) {
  auto f = Entry<DrawThemeTextProc>(teDrawThemeText);
  return f ? f(Theme, DC, Part, State, Text, Count, Flags, Flags2, Rect) : E_NOTIMPL;
}

HRESULT GetThemeBackgroundContentRect(HTHEME Theme, HDC DC, int32_t Part, int32_t State,
                                      const TRect* Bounding, TRect* Content) {
  auto f = Entry<GetThemeBackgroundContentRectProc>(teGetThemeBackgroundContentRect);
  return f ? f(Theme, DC, Part, State, Bounding, Content) : E_NOTIMPL;
}

HRESULT DrawThemeEdge(HTHEME Theme, HDC DC, int32_t Part, int32_t State, const TRect* Dest,
                      uint32_t Edge, uint32_t Flags, TRect* Content) {
  auto f = Entry<DrawThemeEdgeProc>(teDrawThemeEdge);
  return f ? f(Theme, DC, Part, State, Dest, Edge, Flags, Content) : E_NOTIMPL;
}

BOOL IsThemeBackgroundPartiallyTransparent(HTHEME Theme, int32_t Part, int32_t State) {
  auto f = Entry<IsThemeBackgroundPartiallyTransparentProc>(teIsThemeBackgroundPartiallyTransparent);
  return f ? f(Theme, Part, State) : 0;
}

BOOL IsAppThemed() {
  auto f = Entry<IsAppThemedProc>(teIsAppThemed);
  return f ? f() : 0;
}

BOOL IsThemeActive() {
  auto f = Entry<IsThemeActiveProc>(teIsThemeActive);
  return f ? f() : 0;
}

uint32_t GetThemeAppProperties() {
  auto f = Entry<GetThemeAppPropertiesProc>(teGetThemeAppProperties);
  return f ? f() : 0;
}

void SetThemeAppProperties(uint32_t Flags) {
  auto f = Entry<SetThemeAppPropertiesProc>(teSetThemeAppProperties);
  if (f) f(Flags);
}

HRESULT DrawThemeParentBackground(HWND Window, HDC DC, const TRect* Rect) {
  auto f = Entry<DrawThemeParentBackgroundProc>(teDrawThemeParentBackground);
  return f ? f(Window, DC, Rect) : E_NOTIMPL;
}

HRESULT EnableThemeDialogTexture(HWND Window, uint32_t Flags) {
  auto f = Entry<EnableThemeDialogTextureProc>(teEnableThemeDialogTexture);
  return f ? f(Window, Flags) : E_NOTIMPL;
}

}  // namespace themes
