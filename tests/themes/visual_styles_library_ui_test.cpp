// The project's visual-styles library drawing on a canvas: each element stays inside
// its rectangle, the themed button is not the classic one, and the program's switch
// decides whether the services use it. Writes themed_elements.png into the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <qdrawutil.h>

#include "platform/os/visual_styles_setting.h"
#include "ui/canvas.h"
#include "ui/qt_app.h"
#include "ui/window_proc.h"
#include "themes/theme_binding.h"
#include "themes/visual_style_services.h"

namespace {

using namespace themes;
using S = TVisualStyleServices;

const QRgb kMarker = qRgb(255, 0, 255);

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    setenv("ZEL_VISUAL_STYLES", "1", 1);  // the library reads the switch itself
    SetThemeLibraryFileForTests("");
  }
  void TearDown() override {
    unsetenv("ZEL_VISUAL_STYLES");
    EXPECT_FALSE(ThemeLibraryLoaded());
  }

  static QImage Marked(int W, int H) {
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(kMarker);
    return image;
  }
};

TEST_F(LibraryTest, TheProgramsSwitchDecidesWhetherStylesAreActive) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    if (on)
      setenv("ZEL_VISUAL_STYLES", "1", 1);
    else
      unsetenv("ZEL_VISUAL_STYLES");
    S services(nullptr);
    EXPECT_TRUE(services.LibraryAvailable());
    EXPECT_EQ(services.ThemesActive(), on);
    EXPECT_EQ(services.ThemeHandle(ecButton) != nullptr, on);
  }
}

TEST_F(LibraryTest, EachElementDrawsInsideItsRectangleOnly) {
  struct Case {
    const char* name;
    ThemeElementDetails details;
    int w, h;
  };
  const Case cases[] = {
      {"push button", S::ButtonElementDetails(2), 60, 24},
      {"push button pressed", S::ButtonElementDetails(4), 60, 24},
      {"radio checked", S::ButtonElementDetails(11), 16, 16},
      {"check box checked", S::ButtonElementDetails(19), 16, 16},
      {"check box mixed", S::ButtonElementDetails(23), 16, 16},
      {"group box", S::ButtonElementDetails(27), 60, 40},
      {"line edit", S::EditElementDetails(2), 60, 22},
      {"tab item selected", S::TabElementDetails(4), 50, 22},
      {"tab pane", S::TabElementDetails(42), 60, 40},
      {"track", S::TrackBarElementDetails(2), 60, 8},
      {"track thumb", S::TrackBarElementDetails(4), 12, 20},
      {"status bar", S::StatusElementDetails(1), 60, 20},
      {"status pane", S::StatusElementDetails(2), 60, 20},
      {"size grip", S::StatusElementDetails(4), 16, 16},
      {"title minimise", S::WindowElementDetails(42), 20, 18},
      {"title maximise", S::WindowElementDetails(52), 20, 18},
      {"title close", S::WindowElementDetails(57), 20, 18},
      {"title restore", S::WindowElementDetails(72), 20, 18},
      {"title help", S::WindowElementDetails(82), 20, 18},
  };
  S services(nullptr);
  ASSERT_TRUE(services.ThemesActive());
  const int cell = 80;
  QImage sheet = Marked(cell * 6, cell * 4);
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = Marked(cell, cell);
    const TRect rect{10, 10, 10 + c.w, 10 + c.h};
    {
      ui::TCanvas canvas(image);
      canvas.Painter().setRenderHint(QPainter::Antialiasing, false);
      EXPECT_EQ(services.DrawThemedElement(&canvas, c.details, rect), S_OK);
    }
    int changed = 0;
    for (int y = rect.Top; y < rect.Bottom; ++y)
      for (int x = rect.Left; x < rect.Right; ++x) changed += image.pixel(x, y) != kMarker;
    EXPECT_GT(changed, 0) << "nothing drawn";
    // The ring of pixels just outside the rectangle keeps the marker.
    for (int x = rect.Left - 1; x <= rect.Right; ++x) {
      EXPECT_EQ(image.pixel(x, rect.Top - 1), kMarker) << x;
      EXPECT_EQ(image.pixel(x, rect.Bottom), kMarker) << x;
    }
    for (int y = rect.Top - 1; y <= rect.Bottom; ++y) {
      EXPECT_EQ(image.pixel(rect.Left - 1, y), kMarker) << y;
      EXPECT_EQ(image.pixel(rect.Right, y), kMarker) << y;
    }
    QPainter(&sheet).drawImage((index % 6) * cell, (index / 6) * cell, image);
    ++index;
  }
  sheet.save(QStringLiteral(ZEL_BINARY_DIR "/themed_elements.png"));
}

TEST_F(LibraryTest, ThemedButtonFaceDiffersFromTheClassicOne) {
  S services(nullptr);
  ASSERT_TRUE(services.ThemesActive());
  const TRect rect{4, 4, 64, 28};
  const QRect qrect(4, 4, 60, 24);
  QImage themed = Marked(70, 32);
  QImage classic = Marked(70, 32);
  {
    ui::TCanvas canvas(themed);
    canvas.Painter().setRenderHint(QPainter::Antialiasing, false);
    ASSERT_EQ(services.DrawThemedElement(&canvas, S::ButtonElementDetails(2), rect), S_OK);
  }
  {
    // The classic raised push button: flat face, light and dark bevels.
    QPainter p(&classic);
    const QPalette pal = QApplication::palette();
    qDrawWinButton(&p, qrect, pal, false, &pal.brush(QPalette::Button));
  }
  // The classic corner is the light bevel, the themed one is rounded; the classic face
  // is flat, the themed face is shaded from top to bottom.
  EXPECT_NE(themed.pixel(4, 4), classic.pixel(4, 4));
  EXPECT_EQ(classic.pixel(34, 8), classic.pixel(34, 24));
  EXPECT_NE(themed.pixel(34, 8), themed.pixel(34, 24));
  // Both leave the marker just outside.
  EXPECT_EQ(themed.pixel(3, 16), kMarker);
  EXPECT_EQ(themed.pixel(64, 16), kMarker);
  EXPECT_EQ(classic.pixel(64, 16), kMarker);
}

TEST_F(LibraryTest, StyleChangeOfTheWatchedWindowReachesTheServices) {
  auto* window = new QWidget;
  S services(window);
  int calls = 0;
  services.ThemeChangeHandler = [&](S*) { ++calls; };
  ASSERT_NE(services.ThemeHandle(ecButton), nullptr);
  QEvent change(QEvent::StyleChange);
  QApplication::sendEvent(window, &change);
  EXPECT_EQ(calls, 1);
  // Gone window: the handles opened for it still draw (with the application's palette)
  // and are closed at the end.
  delete window;
  QImage image = Marked(30, 20);
  ui::TCanvas canvas(image);
  EXPECT_EQ(services.DrawThemedElement(&canvas, S::ButtonElementDetails(2), {2, 2, 28, 18}), S_OK);
}

// One change of the look reaches the services of a watched window once, though Qt tells
// the window several times: it answers a desktop theme change with a style change, and
// an application style sheet over a form with a sheet of its own restyles the form
// twice. The next change, once the event loop has come round, is told again.
TEST_F(LibraryTest, OneThemeChangeReachesTheWatchedWindowsServicesOnce) {
  QWidget form;
  form.setStyleSheet("QLineEdit { color: blue; }");
  new QLineEdit(&form);
  form.show();
  QCoreApplication::processEvents();
  S services(&form);
  int calls = 0;
  services.ThemeChangeHandler = [&](S*) { ++calls; };
  const auto desktop = [&] {
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(form.windowHandle(), &change);
  };
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"desktop theme", desktop},
      {"desktop theme again", desktop},
      {"application style sheet set", [] { qApp->setStyleSheet("QLineEdit { color: red; }"); }},
      {"application style sheet changed", [] { qApp->setStyleSheet("QLineEdit { color: green; }"); }},
      {"application style sheet removed", [] { qApp->setStyleSheet(""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls = 0;
    c.change();
    EXPECT_EQ(calls, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
  }
  qApp->setStyleSheet("");
}

}  // namespace

namespace {

// The watched window's own procedure is back in place when WM_DESTROY reaches it, and
// the services going afterwards leave whatever the window carries then.
TEST_F(LibraryTest, DestroyingTheWatchedWindowPutsItsProcedureBackBeforeItHearsIt) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "window deleted" : "WM_DESTROY performed");
    auto* window = new QWidget;
    ui::TWndMethod previous;
    int destroys = 0;
    bool ownAtDestroy = false;
    previous = ui::TWndMethod([&](ui::TMessage& M) {
      if (M.Msg != ui::WM_DESTROY) return;
      ++destroys;
      ownAtDestroy = ui::GetWindowProc(window) == previous;
    });
    ui::SetWindowProc(window, previous);
    const ui::TWndMethod later([](ui::TMessage&) {});
    {
      S services(window);
      ASSERT_FALSE(ui::GetWindowProc(window) == previous);
      if (deleted) {
        delete window;
        window = nullptr;
      } else {
        ui::Perform(window, ui::WM_DESTROY);
        EXPECT_TRUE(ui::GetWindowProc(window) == previous);
        ui::SetWindowProc(window, later);
      }
      EXPECT_EQ(destroys, 1);
      EXPECT_TRUE(ownAtDestroy);
    }
    if (window) {
      EXPECT_TRUE(ui::GetWindowProc(window) == later);
      delete window;
    }
  }
}

// Without a window the services hear the application's theme changes, once each, and
// not the style changes of every widget.
TEST_F(LibraryTest, ServicesWithoutAWindowRefreshOncePerThemeChange) {
  S services(nullptr);
  int calls = 0;
  services.ThemeChangeHandler = [&](S*) { ++calls; };
  QWidget form;
  for (int i = 0; i < 5; ++i) new QLineEdit(&form);
  form.show();
  QCoreApplication::processEvents();
  form.setStyleSheet("QLineEdit { color: red; }");
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
  QEvent change(QEvent::ThemeChange);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
  EXPECT_EQ(calls, 1);
}

}  // namespace
