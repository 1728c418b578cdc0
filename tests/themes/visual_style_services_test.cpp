// The theme binding and the visual-style services against stand-in libraries built
// beside the test program: one that counts calls and answers what the test sets, one
// that lacks most exports.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/dynamic_library.h"
#include "platform/os/paths.h"
#include "platform/os/visual_styles_setting.h"
#include "themes/theme_binding.h"
#include "themes/visual_style_services.h"

namespace {

using namespace themes;

// Both names are bare file names. SetThemeLibraryFileForTests takes them as they are, while
// Counting joins kCounting to os::ExecutableFolder() itself, because os::LoadLibraryAt refuses a
// bare name (see TheLibraryIsTakenFromTheExecutablesFolderOnly).
constexpr const char* kCounting = "libzel_test_styles_counting.so";
constexpr const char* kPartial = "libzel_test_styles_partial.so";
// These are the properties SetUp gives the counting library. The "controls not themed" case drops
// only STAP_ALLOW_CONTROLS, to show that non-client theming alone does not make ThemesActive true.
constexpr uint32_t kControls = STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS;

// The counting library's test controls, reached through a handle of the test's own (the
// binding's is private); it also keeps the counters alive while the binding unloads.
class Counting {
 public:
  // Opens a handle of its own by full path, so the counters survive every unload the binding
  // performs. Loaded() is true only when all four symbols resolve, and SetUp asserts it before any
  // wrapper below calls through a pointer.
  Counting() : lib_(os::LoadLibraryAt(os::ExecutableFolder() + kCounting)) {
    reset_ = reinterpret_cast<void (*)(BOOL, BOOL, uint32_t)>(os::LibrarySymbol(lib_, "StylesTestReset"));
    calls_ = reinterpret_cast<int (*)(const char*)>(os::LibrarySymbol(lib_, "StylesTestCalls"));
    open_ = reinterpret_cast<int (*)()>(os::LibrarySymbol(lib_, "StylesTestOpenHandles"));
    last_ = reinterpret_cast<void (*)(int32_t*, int32_t*, TRect*)>(os::LibrarySymbol(lib_, "StylesTestLastDraw"));
  }
  // Frees only this handle; the binding's own references are counted separately, and TearDown
  // checks them.
  ~Counting() { os::FreeLoadedLibrary(lib_); }
  bool Loaded() const { return reset_ && calls_ && open_ && last_; }
  // Sets the answers the library gives to the app-themed and theme-active questions and to the
  // properties query. It also zeroes the call and open-handle counters, so each later Calls()
  // check counts only what happened after the last Reset.
  void Reset(BOOL AppThemed, BOOL ThemeActive, uint32_t Properties) { reset_(AppThemed, ThemeActive, Properties); }
  int Calls(const char* Name) const { return calls_(Name); }
  int OpenHandles() const { return open_(); }
  // Copies out the part, state and rectangle of the last draw the library received.
  void LastDraw(int32_t& Part, int32_t& State, TRect& Rect) const { last_(&Part, &State, &Rect); }

 private:
  void* lib_;
  void (*reset_)(BOOL, BOOL, uint32_t) = nullptr;
  int (*calls_)(const char*) = nullptr;
  int (*open_)() = nullptr;
  void (*last_)(int32_t*, int32_t*, TRect*) = nullptr;
};

class StylesTest : public ::testing::Test {
 protected:
  // The order matters. The loaded check comes first, so a missing library stops the test before
  // Reset calls through a null pointer. The library answers are then set to "yes", and only after
  // that are the binding and the program's switch pointed at them.
  void SetUp() override {
    ASSERT_TRUE(counting_.Loaded()) << "the stand-in library is not beside the test program";
    counting_.Reset(1, 1, kControls);
    SetThemeLibraryFileForTests(kCounting);
    os::SetVisualStylesForTests(1);
  }
  // Every test must end with all binding references given back and the library unloaded. Restoring
  // the file name and switch afterwards keeps one test's settings from leaking into the next.
  void TearDown() override {
    EXPECT_EQ(ThemeLibraryReferences(), 0);
    EXPECT_FALSE(ThemeLibraryLoaded());
    SetThemeLibraryFileForTests("");
    os::SetVisualStylesForTests(-1);
  }
  Counting counting_;
};

// Each case makes exactly one condition fail, so ThemesActive must be false in every case.
TEST_F(StylesTest, WithoutStylesServicesAreInactiveAndOpenNoHandle) {
  struct Case {
    const char* name;
    const char* file;
    BOOL appThemed, themeActive;
    uint32_t properties;
    int switchedOn;  // the program's switch: styles and common controls 6.0
    bool libraryAvailable;
  };
  const Case cases[] = {
      {"no library", "libzel_no_such_library.so", 1, 1, kControls, 1, false},
      {"styles off for the program", kCounting, 0, 1, kControls, 1, true},
      {"no active theme", kCounting, 1, 0, kControls, 1, true},
      {"common controls below 6.0", kCounting, 1, 1, kControls, 0, true},
      {"controls not themed", kCounting, 1, 1, STAP_ALLOW_NONCLIENT, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    counting_.Reset(c.appThemed, c.themeActive, c.properties);
    SetThemeLibraryFileForTests(c.file);
    os::SetVisualStylesForTests(c.switchedOn);
    {
      // The services live only inside this block, so they are destroyed, along with any handle
      // they hold, before the counters below are read.
      TVisualStyleServices services(nullptr);
      EXPECT_EQ(services.LibraryAvailable(), c.libraryAvailable);
      EXPECT_FALSE(services.ThemesActive());
      for (int32_t e = 0; e < ElementClassCount; ++e) {
        if (services.ThemesInUse()) continue;  // only "controls not themed" keeps them usable
        EXPECT_EQ(services.ThemeHandle(e), nullptr);
      }
      if (!services.ThemesInUse()) {
        // Kind 2 is the first kind of part 1, so this is a real element. Drawing it must still
        // fail while themes are not in use.
        EXPECT_NE(services.DrawThemedElement(nullptr, TVisualStyleServices::ButtonElementDetails(2), {0, 0, 9, 9}), S_OK);
      }
    }
    // No case may reach the open call at all, not even the one where handles stay usable.
    EXPECT_EQ(counting_.Calls("OpenThemeData"), 0);
    // The second question is not asked once the first says no.
    if (!c.appThemed) {
      EXPECT_EQ(counting_.Calls("IsThemeActive"), 0);
    }
  }
}

// One handle is kept per element class, opened on first use and reused after that.
TEST_F(StylesTest, ActiveServicesKeepOneHandlePerClassAndCloseThemWhenDestroyed) {
  {
    TVisualStyleServices services(nullptr);
    ASSERT_TRUE(services.ThemesActive());
    HTHEME button = services.ThemeHandle(ecButton);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(services.ThemeHandle(ecButton), button);
    EXPECT_NE(services.ThemeHandle(ecTrackBar), button);
    // Indices outside 0..ElementClassCount-1 give null without asking the library, so the count
    // stays 2: one button, one track bar.
    EXPECT_EQ(services.ThemeHandle(-1), nullptr);
    EXPECT_EQ(services.ThemeHandle(ElementClassCount), nullptr);
    EXPECT_EQ(counting_.Calls("OpenThemeData"), 2);

    // Kind 8 lies in the range that starts at kind 7 with part 2, so it maps to part 2, state
    // 8-7+1 = 2. The draw call passes that part and state, and the rectangle unchanged, to the
    // library.
    EXPECT_EQ(services.DrawThemedElement(nullptr, TVisualStyleServices::ButtonElementDetails(8), {1, 2, 30, 40}), S_OK);
    int32_t part = 0, state = 0;
    TRect rect;
    counting_.LastDraw(part, state, rect);
    EXPECT_EQ(part, 2);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(rect.Right, 30);
    EXPECT_EQ(rect.Bottom, 40);
    EXPECT_EQ(counting_.OpenHandles(), 2);
    // The services hold exactly one binding reference while they are alive.
    EXPECT_EQ(ThemeLibraryReferences(), 1);
  }
  // Destroying the services closes both handles it opened.
  EXPECT_EQ(counting_.OpenHandles(), 0);
}

TEST_F(StylesTest, StyleChangeClosesHandlesEvaluatesAgainThenCallsTheHandler) {
  TVisualStyleServices services(nullptr);
  int calls = 0;
  bool activeInHandler = true;
  int openInHandler = -1;
  // The handler records what it sees at the moment it runs. This shows that the handles are
  // already closed and the state already evaluated again before it is called.
  services.ThemeChangeHandler = [&](TVisualStyleServices* Sender) {
    ++calls;
    EXPECT_EQ(Sender, &services);
    activeInHandler = Sender->ThemesActive();
    openInHandler = counting_.OpenHandles();
  };
  ASSERT_NE(services.ThemeHandle(ecButton), nullptr);
  ASSERT_NE(services.ThemeHandle(ecWindow), nullptr);

  // Reset also zeroes the counters, so the close count below comes from ThemeChanged alone.
  counting_.Reset(0, 1, kControls);  // styles switched off meanwhile; forgets the open handles
  services.ThemeChanged();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(activeInHandler);
  EXPECT_EQ(openInHandler, 0);
  // Two closes match the two handles opened above.
  EXPECT_EQ(counting_.Calls("CloseThemeData"), 2);
  // With the program not themed, ThemeHandle returns null without trying to open anything.
  EXPECT_EQ(services.ThemeHandle(ecButton), nullptr);
  EXPECT_EQ(counting_.Calls("OpenThemeData"), 0);

  counting_.Reset(1, 1, kControls);  // and on again: handles are opened on the next use
  // Turning styles back on does not reopen handles at once. The open count stays 0 until
  // ThemeHandle is used, and then it becomes 1.
  services.ThemeChanged();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(activeInHandler);
  EXPECT_EQ(counting_.Calls("OpenThemeData"), 0);
  EXPECT_NE(services.ThemeHandle(ecButton), nullptr);
  EXPECT_EQ(counting_.Calls("OpenThemeData"), 1);
}

// LoadThemeLibrary counts references. The entry table stays filled until the count falls to 0.
TEST_F(StylesTest, LoadingTwiceAndReleasingOnceKeepsTheEntries) {
  ASSERT_TRUE(LoadThemeLibrary());
  ASSERT_TRUE(LoadThemeLibrary());
  ReleaseThemeLibrary();
  EXPECT_TRUE(ThemeLibraryLoaded());
  EXPECT_NE(ThemeEntry(teOpenThemeData), nullptr);
  EXPECT_NE(ThemeEntry(teIsAppThemed), nullptr);
  // The counting library does not export this function, so its entry stays null even while the
  // library is loaded.
  EXPECT_EQ(ThemeEntry(teDrawThemeIcon), nullptr);  // not exported
  EXPECT_TRUE(UxThemeInUse());

  ReleaseThemeLibrary();
  EXPECT_FALSE(ThemeLibraryLoaded());
  // After the last release every entry is null, so no call can reach the unloaded library.
  for (std::size_t i = 0; i < ThemeEntryCount; ++i) EXPECT_EQ(ThemeEntry(static_cast<TThemeEntry>(i)), nullptr) << i;
  EXPECT_FALSE(UxThemeInUse());
  // Releasing at 0 does not go negative; TearDown checks that the count is 0.
  ReleaseThemeLibrary();  // one too many: the count stays at 0
  EXPECT_EQ(ThemeLibraryReferences(), 0);

  // A failed load still takes a reference, which the release gives back.
  SetThemeLibraryFileForTests("libzel_no_such_library.so");
  // The failed load still counts, so it needs the release that follows to bring the count back to
  // 0.
  EXPECT_FALSE(LoadThemeLibrary());
  EXPECT_EQ(ThemeLibraryReferences(), 1);
  ReleaseThemeLibrary();
}

TEST_F(StylesTest, TheLibraryIsTakenFromTheExecutablesFolderOnly) {
  // A bare name would be looked up along the library search path and a relative one
  // from the current folder: both are refused.
  EXPECT_EQ(os::LoadLibraryAt(kCounting), nullptr);
  EXPECT_EQ(os::LoadLibraryAt(std::string("./") + kCounting), nullptr);
  // When the executable's folder is overridden, the library beside the test program is not found.
  // An empty folder name restores the real folder, and loading then succeeds.
  os::SetExecutableFolderForTests("/nonexistent-folder");
  EXPECT_FALSE(LoadThemeLibrary());
  ReleaseThemeLibrary();
  os::SetExecutableFolderForTests("");
  EXPECT_TRUE(LoadThemeLibrary());
  ReleaseThemeLibrary();
}

// The partial library answers the yes/no questions but lacks the open and draw exports.
TEST_F(StylesTest, MissingExportsAreNeverCalled) {
  SetThemeLibraryFileForTests(kPartial);
  TVisualStyleServices services(nullptr);
  // The library claims styles are on but cannot open or draw anything.
  ASSERT_TRUE(services.ThemesActive());
  EXPECT_EQ(ThemeEntry(teOpenThemeData), nullptr);
  EXPECT_EQ(services.ThemeHandle(ecButton), nullptr);
  const ThemeElementDetails button = TVisualStyleServices::ButtonElementDetails(2);
  const TRect rect{0, 0, 10, 10};
  // Each draw call returns E_NOTIMPL when its export is missing.
  EXPECT_EQ(services.DrawThemedElement(nullptr, button, rect), E_NOTIMPL);
  EXPECT_EQ(services.DrawElementEdge(nullptr, button, rect, BDR_RAISEDOUTER, BF_RECT, nullptr), E_NOTIMPL);
  EXPECT_EQ(services.DrawElementText(nullptr, button, "OK", DT_CENTER, 0, rect), E_NOTIMPL);
  // ContentRect falls back to the rectangle it was given; Right stays 10.
  const TRect content = services.ContentRect(button, rect);
  EXPECT_EQ(content.Right, 10);
  // These calls, with and without details and a rectangle, must return without reaching a missing
  // export.
  services.PaintParentBackground(nullptr, nullptr, &button, true, &rect);
  services.PaintParentBackground(nullptr, nullptr, nullptr, false, nullptr);
  // The binding's free wrappers behave the same way as the service methods: E_NOTIMPL when the
  // export is missing.
  SetThemeAppProperties(0);
  EXPECT_EQ(EnableThemeDialogTexture(nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(CloseThemeData(nullptr), E_NOTIMPL);
}

// The transparency question is asked only when the flag is true. The parent background is drawn in
// both calls, which makes the draw count 2.
TEST_F(StylesTest, ParentBackgroundOnlyUnderTransparentElementsWhenAsked) {
  TVisualStyleServices services(nullptr);
  const ThemeElementDetails radio = TVisualStyleServices::ButtonElementDetails(7);
  services.PaintParentBackground(nullptr, nullptr, &radio, true, nullptr);  // the stand-in says transparent
  EXPECT_EQ(counting_.Calls("IsThemeBackgroundPartiallyTransparent"), 1);
  services.PaintParentBackground(nullptr, nullptr, &radio, false, nullptr);  // not asked
  EXPECT_EQ(counting_.Calls("IsThemeBackgroundPartiallyTransparent"), 1);
  EXPECT_EQ(counting_.Calls("DrawThemeParentBackground"), 2);
}

// The table shows each class's kinds split into consecutive ranges. Within a range the part is the
// range's number and the state is kind - first + 1. Outside every range the part is 0 and the
// state is kind + 1, so -1 gives 0.
TEST(ThemeElementDetailsTest, KindsMapToPartAndStateByRange) {
  using S = TVisualStyleServices;
  struct Case {
    ThemeElementDetails (*map)(int32_t);
    int32_t kind;
    ThemeElementDetails want;
  };
  // For example, rebar kind 9 gives part 3, state 6, so part 3 starts at kind 4, and kind 3 alone
  // makes up part 2. Edit kind 10 lies past the last range and gives part 0, state 11.
  const Case cases[] = {
      // outside every range: no part, the kind plus one as the state
      {S::ButtonElementDetails, 0, {ecButton, 0, 1}},
      {S::ButtonElementDetails, 1, {ecButton, 0, 2}},
      {S::ButtonElementDetails, 30, {ecButton, 0, 31}},
      {S::ButtonElementDetails, -1, {ecButton, 0, 0}},
      // first and last kind of each range
      {S::ButtonElementDetails, 2, {ecButton, 1, 1}},
      {S::ButtonElementDetails, 6, {ecButton, 1, 5}},
      {S::ButtonElementDetails, 7, {ecButton, 2, 1}},
      {S::ButtonElementDetails, 14, {ecButton, 2, 8}},
      {S::ButtonElementDetails, 15, {ecButton, 3, 1}},
      {S::ButtonElementDetails, 26, {ecButton, 3, 12}},
      {S::ButtonElementDetails, 27, {ecButton, 4, 1}},
      {S::ButtonElementDetails, 28, {ecButton, 4, 2}},
      {S::ButtonElementDetails, 29, {ecButton, 5, 1}},
      {S::EditElementDetails, 8, {ecEdit, 1, 7}},
      {S::EditElementDetails, 9, {ecEdit, 2, 1}},
      {S::EditElementDetails, 10, {ecEdit, 0, 11}},
      {S::RebarElementDetails, 3, {ecRebar, 2, 1}},
      {S::RebarElementDetails, 9, {ecRebar, 3, 6}},
      {S::RebarElementDetails, 17, {ecRebar, 5, 4}},
      {S::StatusElementDetails, 2, {ecStatus, 1, 1}},
      {S::StatusElementDetails, 4, {ecStatus, 3, 1}},
      {S::StatusElementDetails, 5, {ecStatus, 0, 6}},
      {S::TabElementDetails, 6, {ecTab, 1, 5}},
      {S::TabElementDetails, 41, {ecTab, 8, 5}},
      {S::TabElementDetails, 42, {ecTab, 9, 1}},
      {S::TabElementDetails, 43, {ecTab, 10, 1}},
      {S::ToolBarElementDetails, 8, {ecToolBar, 2, 1}},
      {S::ToolBarElementDetails, 37, {ecToolBar, 6, 6}},
      {S::ToolBarElementDetails, 38, {ecToolBar, 0, 39}},
      {S::TrackBarElementDetails, 2, {ecTrackBar, 1, 1}},
      {S::TrackBarElementDetails, 3, {ecTrackBar, 2, 1}},
      {S::TrackBarElementDetails, 8, {ecTrackBar, 3, 5}},
      {S::TrackBarElementDetails, 33, {ecTrackBar, 8, 5}},
      {S::TrackBarElementDetails, 35, {ecTrackBar, 10, 1}},
      {S::WindowElementDetails, 2, {ecWindow, 1, 1}},
      {S::WindowElementDetails, 19, {ecWindow, 6, 3}},
      {S::WindowElementDetails, 20, {ecWindow, 7, 1}},
      {S::WindowElementDetails, 31, {ecWindow, 12, 2}},
      {S::WindowElementDetails, 42, {ecWindow, 15, 1}},
      {S::WindowElementDetails, 57, {ecWindow, 18, 1}},
      {S::WindowElementDetails, 62, {ecWindow, 19, 1}},
      {S::WindowElementDetails, 82, {ecWindow, 23, 1}},
      {S::WindowElementDetails, 91, {ecWindow, 24, 5}},
      {S::WindowElementDetails, 92, {ecWindow, 25, 1}},
      {S::WindowElementDetails, 107, {ecWindow, 28, 4}},
      {S::WindowElementDetails, 108, {ecWindow, 29, 1}},
      {S::WindowElementDetails, 116, {ecWindow, 37, 1}},
      {S::WindowElementDetails, 117, {ecWindow, 0, 118}},
  };
  for (const Case& c : cases) {
    const ThemeElementDetails got = c.map(c.kind);
    // The message prints all three fields, so a failure shows which of them differs.
    EXPECT_EQ(got, c.want) << "kind " << c.kind << " gave " << got.Element << "/" << got.Part << "/" << got.State;
  }
}

}  // namespace
