// The run-time binding of the visual-styles library: loaded on first demand from the
// executable's folder, kept while anyone holds a reference, and every entry optional.
// An entry the library does not export stays nil, and each call below checks its entry
// first: a missing entry answers E_NOTIMPL (0, nil or nothing drawn) instead of
// jumping through a null pointer.
//
// Load and release are serialised by one mutex; everything else runs on the GUI thread.
#pragma once
#include <cstddef>
#include <string>

#include "themes/visual_styles_abi.h"

namespace themes {

// The entries looked up, in the order of ThemeEntryNames.
enum TThemeEntry : std::size_t {
  teOpenThemeData, teCloseThemeData, teDrawThemeBackground, teDrawThemeText,
  teGetThemeBackgroundContentRect, teGetThemePartSize, teGetThemeTextExtent,
  teGetThemeTextMetrics, teGetThemeBackgroundRegion, teHitTestThemeBackground,
  teDrawThemeEdge, teDrawThemeIcon, teIsThemePartDefined,
  teIsThemeBackgroundPartiallyTransparent, teGetThemeColor, teGetThemeMetric,
  teGetThemeString, teGetThemeBool, teGetThemeInt, teGetThemeEnumValue,
  teGetThemePosition, teGetThemeFont, teGetThemeRect, teGetThemeMargins,
  teGetThemeIntList, teGetThemePropertyOrigin, teSetWindowTheme, teGetThemeFilename,
  teGetThemeSysColor, teGetThemeSysColorBrush, teGetThemeSysBool, teGetThemeSysSize,
  teGetThemeSysFont, teGetThemeSysString, teGetThemeSysInt, teIsThemeActive,
  teIsAppThemed, teGetWindowTheme, teEnableThemeDialogTexture,
  teIsThemeDialogTextureEnabled, teGetThemeAppProperties, teSetThemeAppProperties,
  teGetCurrentThemeName, teGetThemeDocumentationProperty, teDrawThemeParentBackground,
  teEnableTheming,
  ThemeEntryCount
};
extern const char* const ThemeEntryNames[ThemeEntryCount];

// The library's file name in the executable's folder.
inline constexpr const char* ThemeLibraryFileName = "libzel_visual_styles.so";

// Takes a reference (even when loading fails) and loads the library when none is
// loaded; true when a library is held.
bool LoadThemeLibrary();
// Drops a reference when any is held; the last one unloads the library and clears every
// entry.
void ReleaseThemeLibrary();
// A library is held, and it says the program is themed and a theme is active (the
// second is not asked when the first says no). Takes no lock.
bool UxThemeInUse();

bool ThemeLibraryLoaded();
int ThemeLibraryReferences();
// The entry's address, nil while no library is loaded or when it does not export it.
void* ThemeEntry(TThemeEntry Entry);

// Tests load stand-in libraries built beside the test programs; an empty name restores
// ThemeLibraryFileName. Takes effect at the next load.
void SetThemeLibraryFileForTests(const std::string& FileName);

// The calls the program makes, each through its entry when there is one.
HTHEME OpenThemeData(HWND Window, const char16_t* ClassList);
HRESULT CloseThemeData(HTHEME Theme);
HRESULT DrawThemeBackground(HTHEME Theme, HDC DC, int32_t Part, int32_t State, const TRect* Rect,
                            const TRect* Clip);
HRESULT DrawThemeText(HTHEME Theme, HDC DC, int32_t Part, int32_t State, const char16_t* Text,
                      int32_t Count, uint32_t Flags, uint32_t Flags2, const TRect* Rect);
HRESULT GetThemeBackgroundContentRect(HTHEME Theme, HDC DC, int32_t Part, int32_t State,
                                      const TRect* Bounding, TRect* Content);
HRESULT DrawThemeEdge(HTHEME Theme, HDC DC, int32_t Part, int32_t State, const TRect* Dest,
                      uint32_t Edge, uint32_t Flags, TRect* Content);
BOOL IsThemeBackgroundPartiallyTransparent(HTHEME Theme, int32_t Part, int32_t State);
BOOL IsAppThemed();
BOOL IsThemeActive();
uint32_t GetThemeAppProperties();
void SetThemeAppProperties(uint32_t Flags);
HRESULT DrawThemeParentBackground(HWND Window, HDC DC, const TRect* Rect);
HRESULT EnableThemeDialogTexture(HWND Window, uint32_t Flags);

}  // namespace themes
