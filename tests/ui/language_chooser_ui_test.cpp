// The language chooser's entries as the program draws them, in the classic and the
// styled look: the ground, the picture's box with its frames and the whiteboard in the
// menu, the language's picture, the active language in bold; the chooser menu drawn
// that way when it pops up. Writes language_chooser_*.png into the build folder's
// screenshots.
#include "ui/language_chooser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <memory>

#include "language/lang_fixture.h"
#include "platform/os/visual_styles_setting.h"
#include "qt_app.h"
#include "ui/colors.h"
#include "ui/form_translation.h"

namespace {

constexpr QRgb kBlack = 0xFF000000;

class LanguageChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    LanguageOptions o;
    o.cfgDir = dir.Path();
    lang = std::make_unique<LanguageHolder>(o);
    (*lang)->SetLanguageById(0x0405);
    czech = IndexOf(0x0405);
    english = IndexOf(0x0809);
    ASSERT_GE(czech, 0);
    ASSERT_GE(english, 0);
  }
  void TearDown() override { os::SetVisualStylesForTests(-1); }

  int IndexOf(int id) const {
    const auto ids = LanguageIds(**lang);
    for (std::size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return static_cast<int>(i);
    return -1;
  }

  // One entry painted on a ground of its own colour, 140 x 24.
  QImage Paint(const QWidget* Widget, ui::TLanguageEntry Entry) const {
    QImage image(140, 24, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    ui::PaintLanguageEntry(p, image.rect(), **lang, Widget, Entry);
    return image;
  }

  TempDir dir;
  std::unique_ptr<LanguageHolder> lang;
  int czech = -1, english = -1;
};

// Dark pixels where the name is written (right of the picture's box).
// How much darker than the ground right of it the name is, summed over its pixels: a bold
// face has wider strokes in any font, however the font is hinted or smoothed.
int Ink(const QImage& Image) {
  const int ground = qGray(Image.pixel(Image.width() - 3, Image.height() / 2));
  int n = 0;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 21; x < Image.width() - 2; ++x) n += std::max(0, ground - qGray(Image.pixel(x, y)));
  return n;
}

TEST_F(LanguageChooser, EntriesPerLookAndState) {
  QMenu menu;
  QComboBox combo;
  struct Case {
    const char* name;
    bool styled, inMenu, current, selected;
  };
  const Case cases[] = {
      {"classic menu, current", false, true, true, false},
      {"classic menu, current under the mouse", false, true, true, true},
      {"classic menu, another under the mouse", false, true, false, true},
      {"classic menu, another", false, true, false, false},
      {"classic combo, current", false, false, true, false},
      {"classic combo, another selected", false, false, false, true},
      {"styled menu, current", true, true, true, false},
      {"styled menu, another under the mouse", true, true, false, true},
      {"styled combo, another selected", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::SetVisualStylesForTests(c.styled ? 1 : 0);
    const QWidget* w = c.inMenu ? static_cast<const QWidget*>(&menu) : &combo;
    // The colours the look takes: the classic table, or the widget's palette.
    const QPalette pal = w->palette();
    const QColor face = c.styled ? pal.color(c.inMenu ? QPalette::Window : QPalette::Base)
                                 : ui::ToQColor(c.inMenu ? ui::clMenu : ui::clWindow);
    const QColor highlight = c.styled ? pal.color(QPalette::Highlight) : ui::ToQColor(ui::clHighlight);
    const QColor light = c.styled ? pal.color(QPalette::Light) : ui::ToQColor(ui::clBtnHighlight);
    const QColor shadow = c.styled ? pal.color(QPalette::Dark) : ui::ToQColor(ui::clBtnShadow);
    const QColor menuColor = c.styled ? pal.color(QPalette::Window) : ui::ToQColor(ui::clMenu);

    const int index = c.current ? czech : english;
    const QImage image = Paint(w, {index, c.current, c.selected, c.inMenu});
    // The ground right of the name.
    EXPECT_EQ(QColor(image.pixel(137, 12)).name(), (c.selected ? highlight : face).name());
    // The box's top-left corner and its bottom-right: raised for the active language,
    // sunken for another under the mouse, one pixel wider while the mouse is elsewhere.
    const int right = c.current && !c.selected ? 19 : 18;
    if (!c.inMenu) {
      EXPECT_EQ(QColor(image.pixel(1, 1)).name(), (c.selected ? highlight : face).name());  // no box in the combo
    } else if (c.current) {
      EXPECT_EQ(QColor(image.pixel(1, 1)).name(), light.name());
      EXPECT_EQ(QColor(image.pixel(right, 22)).name(), shadow.name());
    } else if (c.selected) {
      EXPECT_EQ(QColor(image.pixel(1, 1)).name(), shadow.name());
      EXPECT_EQ(QColor(image.pixel(right, 22)).name(), light.name());
    } else {
      EXPECT_EQ(QColor(image.pixel(1, 1)).name(), menuColor.name());
    }
    // The whiteboard behind the active language's picture shows above it (its grey
    // top edge at y 2; the picture starts at y (24 - 15) / 2 = 4).
    const bool board = c.inMenu && c.current && !c.selected;
    EXPECT_EQ(QColor(image.pixel(8, 2)) == QColor(128, 128, 128), board);
    // The language's own picture: the Czech flag's black top row, the English flag's blue.
    EXPECT_EQ(image.pixel(9, 4) == kBlack, c.current);
  }
}

TEST_F(LanguageChooser, TheActiveLanguageIsWrittenInBold) {
  QComboBox combo;
  for (const bool styled : {false, true}) {
    os::SetVisualStylesForTests(styled ? 1 : 0);
    const int regular = Ink(Paint(&combo, {czech, false, false, false}));
    const int bold = Ink(Paint(&combo, {czech, true, false, false}));
    EXPECT_GT(regular, 0);
    EXPECT_GT(bold, regular * 11 / 10);
  }
  // Nothing for an index that names no language.
  const QImage image = Paint(&combo, {99, true, false, false});
  EXPECT_EQ(image.pixel(70, 12), QColor(Qt::magenta).rgb());
}

// The chooser's picture: two flags whose ground ($808000) shows through and whose
// white stays white.
TEST_F(LanguageChooser, TheTwoFlagsAreTransparentAroundTheFlagsOnly) {
  EXPECT_EQ((*lang)->LangImages().Images.at(1).TransparentColor, 0x808000u);
  const QImage flags = ui::LanguageImage(**lang, 1).toImage();
  ASSERT_EQ(flags.size(), QSize(16, 16));
  for (const QPoint around : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(12, 3), QPoint(3, 12)})
    EXPECT_EQ(qAlpha(flags.pixel(around)), 0) << around.x() << "," << around.y();
  for (const QPoint white : {QPoint(8, 2), QPoint(8, 9), QPoint(14, 12)})
    EXPECT_EQ(flags.pixel(white), qRgba(255, 255, 255, 255)) << white.x() << "," << white.y();
  EXPECT_EQ(flags.pixel(4, 6), qRgba(255, 0, 0, 255));
}

// The chooser menu as it pops up, through its own drawing; and the pictures.
TEST_F(LanguageChooser, TheMenuAndTheComboAsShown) {
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  QWidget w;
  ui::TUiForm f(&w, "frmChooser");
  auto* combo = f.Add(new QComboBox(&w), "ComboBox1", ui::TUiKind::ComboBox);
  combo->setGeometry(10, 10, 160, 24);
  QMenu tray;
  QAction* item = f.Add(tray.addAction("Language"), "PopupTrayLanguage", ui::TUiKind::MenuItem);
  ui::TFormTranslator translator(**lang);
  (*lang)->SetLangCombo(f.Find("ComboBox1"));
  (*lang)->SetLangMenu(f.Find("PopupTrayLanguage"));
  QMenu* menu = item->menu();
  ASSERT_NE(menu, nullptr);
  w.resize(180, 44);
  w.show();

  for (const bool styled : {false, true}) {
    os::SetVisualStylesForTests(styled ? 1 : 0);
    const QString look = styled ? "styled" : "classic";
    menu->popup(QPoint(0, 0));
    menu->setActiveAction(menu->actions().at(english));  // the mouse on the other language
    QCoreApplication::processEvents();
    const QImage shown = menu->grab().toImage();
    // The active language's box is raised, the other's sunken: drawn by us, not the style.
    const QPalette pal = menu->palette();
    const QColor light = styled ? pal.color(QPalette::Light) : ui::ToQColor(ui::clBtnHighlight);
    const QColor shadow = styled ? pal.color(QPalette::Dark) : ui::ToQColor(ui::clBtnShadow);
    const QRect current = menu->actionGeometry(menu->actions().at(czech));
    const QRect other = menu->actionGeometry(menu->actions().at(english));
    EXPECT_EQ(QColor(shown.pixel(current.topLeft() + QPoint(1, 1))).name(), light.name()) << look.toStdString();
    EXPECT_EQ(QColor(shown.pixel(other.topLeft() + QPoint(1, 1))).name(), shadow.name()) << look.toStdString();
    // Wide enough for the bold name.
    EXPECT_GE(current.width(), ui::LanguageEntryWidth(**lang, menu, czech));
    EXPECT_TRUE(shown.save(out + "/language_chooser_menu_" + look + ".png"));
    menu->hide();

    // The tray menu with the chooser's item under the mouse: the two flags on the
    // highlighted row, the row's colour around them, their white their own.
    tray.popup(QPoint(0, 0));
    tray.setActiveAction(item);
    QCoreApplication::processEvents();
    const QImage trayShown = tray.grab().toImage();
    EXPECT_TRUE(trayShown.save(out + "/language_chooser_tray_" + look + ".png"));
    const QRect row = tray.actionGeometry(item);
    QPoint flags(-1, -1);  // the picture's top left: its first blue pixel is at (0, 1)
    for (int y = row.top(); y <= row.bottom() && flags.x() < 0; ++y)
      for (int x = row.left(); x <= row.right() && flags.x() < 0; ++x)
        if (trayShown.pixel(x, y) == qRgb(0, 0, 255)) flags = QPoint(x, y - 1);
    ASSERT_GE(flags.x(), row.left() + 1) << look.toStdString();
    const QRgb ground = trayShown.pixel(flags + QPoint(-1, 0));
    EXPECT_NE(ground, qRgb(0, 128, 128));
    EXPECT_NE(ground, qRgb(255, 255, 255));
    for (const QPoint around : {QPoint(15, 0), QPoint(0, 15), QPoint(12, 3)})
      EXPECT_EQ(trayShown.pixel(flags + around), ground) << look.toStdString();
    for (const QPoint white : {QPoint(8, 2), QPoint(8, 9), QPoint(14, 12)})
      EXPECT_EQ(trayShown.pixel(flags + white), qRgb(255, 255, 255)) << look.toStdString();
    tray.hide();

    // The combo box closed above its open list.
    combo->showPopup();
    QCoreApplication::processEvents();
    QWidget* popup = combo->view()->window();
    const QImage field = combo->grab().toImage();
    const QImage list = popup->grab().toImage();
    QImage both(std::max(field.width(), list.width()) + 8, field.height() + list.height() + 12, QImage::Format_RGB32);
    both.fill(w.palette().color(QPalette::Window));
    QPainter p(&both);
    p.drawImage(4, 4, field);
    p.drawImage(4, field.height() + 8, list);
    p.end();
    EXPECT_TRUE(both.save(out + "/language_chooser_combo_" + look + ".png"));
    combo->hidePopup();
  }
}

}  // namespace
