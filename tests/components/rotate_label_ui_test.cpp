// The rotated label: escapement normalisation, where the turned caption lands at the
// quarter angles, auto-size, background, disabled and 3D text colours, "&" prefixes
// drawn as measured. Pixels are compared one by one, never whole pictures (fonts differ
// between machines). Writes screenshots/rotate_label.png into the build folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QShortcutEvent>
#include <QTransform>
#include <set>

#include "components/rotate_label.h"
#include "ui/qt_app.h"

namespace {

using namespace components;

const QRgb kMarker = qRgb(255, 0, 255);

QFont TestFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(18);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

class RotateLabel : public ::testing::Test {
 protected:
  void SetUp() override {
    label.SetFont(TestFont());
    label.SetFontColor(ui::clRed);
    label.SetColor(ui::clWhite);
    label.SetCaption("Hello");
  }

  // The label painted on an image of its size pre-filled with the marker.
  QImage Render() {
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(kMarker);
    ui::TCanvas canvas(image);
    canvas.Painter().setRenderHint(QPainter::Antialiasing, false);
    label.Paint(canvas);
    return image;
  }

  // Smallest rectangle holding every pixel of Colour.
  static QRect InkBox(const QImage& Image, QRgb Colour) {
    QRect box;
    for (int y = 0; y < Image.height(); ++y)
      for (int x = 0; x < Image.width(); ++x)
        if (Image.pixel(x, y) == Colour) box |= QRect(x, y, 1, 1);
    return box;
  }

  // Every pixel of Colour.
  static std::set<std::pair<int, int>> Pixels(const QImage& Image, QRgb Colour) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < Image.height(); ++y)
      for (int x = 0; x < Image.width(); ++x)
        if (Image.pixel(x, y) == Colour) out.insert({x, y});
    return out;
  }

  static QRgb Rgb(TColor Colour) { return ui::ToQColor(Colour).rgb(); }

  // The application exists before the label is built.
  struct AppFirst {
    AppFirst() { TestApp(); }
  } app;
  TRotateLabel label;
};

TEST(RotateLabelEscapement, IsBroughtIntoZeroTo360) {
  TestApp();
  const std::pair<int, int> cases[] = {{-90, 270}, {450, 90}, {0, 0},     {720, 360}, {360, 360},
                                       {-1, 359},  {-360, 360}, {-450, 270}, {1, 1},     {1081, 1}};
  for (const auto& [given, stored] : cases) {
    TRotateLabel label;
    label.SetEscapement(given);
    EXPECT_EQ(label.Escapement(), stored) << "given " << given;
  }
}

// The caption's ink lands where the unrotated ink, turned about the start point the
// placement rules give, lands; an auto-sized label takes the turned size.
TEST_F(RotateLabel, QuarterAnglesStartWhereTheRulesSay) {
  const QSize extent = label.TextExtent("Hello", DT_EXPANDTABS);
  const int W = extent.width(), H = extent.height();
  label.SetEscapement(360);  // 360 behaves as 0 but is kept as given
  label.SetEscapement(0);
  const QRect flat = InkBox(Render(), Rgb(ui::clRed));
  ASSERT_FALSE(flat.isEmpty());
  // At 0 the text of a top-laid-out label starts one pixel down.
  const QRect cell = flat.translated(0, -1);

  struct Case {
    int angle;
    QPoint start;
    QSize size;
  };
  const Case cases[] = {{0, {0, 1}, {W, H}},
                        {90, {0, W + 1}, {H, W}},
                        {180, {W, H}, {W, H}},
                        {270, {H, 0}, {H, W}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    label.SetEscapement(c.angle);
    EXPECT_EQ(label.size(), c.size);
    const TRotatedPlacement p = PlaceRotatedText(c.angle, W, H, true);
    EXPECT_EQ(p.Start, c.start);
    EXPECT_EQ(p.Bounds, c.size);
    QTransform turn;
    turn.translate(c.start.x(), c.start.y());
    turn.rotate(-c.angle);
    const QRectF expected = turn.mapRect(QRectF(cell));
    const QRect ink = InkBox(Render(), Rgb(ui::clRed));
    // Turned glyphs may be rasterised a pixel apart from the upright ones.
    EXPECT_NEAR(ink.left(), expected.left(), 1.0);
    EXPECT_NEAR(ink.top(), expected.top(), 1.0);
    EXPECT_NEAR(ink.right() + 1, expected.right(), 1.0);
    EXPECT_NEAR(ink.bottom() + 1, expected.bottom(), 1.0);
  }
  // Only a top layout moves the start of the low angles.
  EXPECT_EQ(PlaceRotatedText(90, W, H, false).Start, QPoint(0, W));
}

TEST_F(RotateLabel, ATransparentLabelLeavesTheBackgroundAlone) {
  label.SetEscapement(90);  // the text starts one pixel down: the top row stays free
  for (const bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    label.SetTransparent(transparent);
    const QImage image = Render();
    for (int x = 0; x < label.width(); ++x)
      EXPECT_EQ(image.pixel(x, 0), transparent ? kMarker : Rgb(ui::clWhite)) << "x " << x;
  }
}

// Disabled text is grey, drawn over the raised or recessed shading; enabled text has
// the font's colour. The highlight lies above-left when raised, below-right when
// recessed (the classic shadow is the grey of disabled text, so only the highlight
// tells the shading apart).
TEST_F(RotateLabel, TextColoursByStateAndStyle) {
  label.SetTransparent(true);
  const QRgb highlight = Rgb(ui::clBtnHighlight), grey = Rgb(ui::clGrayText), red = Rgb(ui::clRed);
  const QImage plain = Render();
  const std::set<std::pair<int, int>> ink = Pixels(plain, red);
  ASSERT_FALSE(ink.empty());
  // The 3D styles draw the caption twice, one pixel down-right and one up-left, then the
  // text itself on top: raised lights the up-left copy, recessed the down-right one, which
  // the up-left shadow then partly covers. What shows of the highlight follows from the
  // ink the font gave, whatever font the machine resolved.
  const auto shifted = [&](int d) {
    std::set<std::pair<int, int>> out;
    for (const auto& [x, y] : ink)
      if (plain.rect().contains(x + d, y + d)) out.insert({x + d, y + d});
    return out;
  };
  const auto minus = [](std::set<std::pair<int, int>> a, const std::set<std::pair<int, int>>& b) {
    for (const auto& p : b) a.erase(p);
    return a;
  };
  const std::set<std::pair<int, int>> raisedLit = minus(shifted(-1), ink);
  const std::set<std::pair<int, int>> recessedLit = minus(minus(shifted(1), shifted(-1)), ink);
  ASSERT_FALSE(raisedLit.empty());
  ASSERT_FALSE(recessedLit.empty());
  for (const TTextStyle style : {tsNone, tsRaised, tsRecessed}) {
    SCOPED_TRACE(style);
    label.SetTextStyle(style);
    for (const bool enabled : {false, true}) {
      SCOPED_TRACE(enabled);
      label.setEnabled(enabled);
      const QImage image = Render();
      // Every pixel of the text in place has the text colour: it is drawn last.
      for (const auto& [x, y] : ink) ASSERT_EQ(image.pixel(x, y), enabled ? red : grey) << x << "," << y;
      const std::set<std::pair<int, int>> lit = Pixels(image, highlight);
      if (style == tsNone) {
        EXPECT_TRUE(lit.empty());
      } else {
        EXPECT_EQ(lit, style == tsRaised ? raisedLit : recessedLit);
      }
    }
  }
}

// With "&" prefixes shown, the caption is drawn as it is measured: "&&" is one "&".
TEST_F(RotateLabel, PrefixedCaptionIsDrawnAsMeasured) {
  label.SetEscapement(0);
  label.SetTransparent(true);
  label.SetCaption("A&&B&&C&&D");
  const QSize measured = label.TextExtent("A&&B&&C&&D", DT_EXPANDTABS);
  EXPECT_EQ(measured, label.TextExtent("A&B&C&D", DT_EXPANDTABS | DT_NOPREFIX));
  const QImage prefixed = Render();
  EXPECT_LE(InkBox(prefixed, Rgb(ui::clRed)).right(), measured.width());

  label.SetShowAccelChar(false);
  label.SetCaption("A&B&C&D");
  const QImage raw = Render();
  ASSERT_EQ(raw.size(), prefixed.size());
  EXPECT_EQ(InkBox(raw, Rgb(ui::clRed)), InkBox(prefixed, Rgb(ui::clRed)));
  for (int y = 0; y < raw.height(); ++y)
    for (int x = 0; x < raw.width(); ++x) ASSERT_EQ(raw.pixel(x, y), prefixed.pixel(x, y)) << x << "," << y;
}

TEST_F(RotateLabel, WithoutAutoSizeTheTextFollowsAlignmentAndLayout) {
  label.SetEscapement(90);
  const QSize turned = label.size();
  label.SetAutoSize(false);
  label.resize(turned.width() + 20, turned.height() + 10);
  label.SetTransparent(true);
  const QRect home = InkBox(Render(), Rgb(ui::clRed));
  struct Case {
    TAlignment alignment;
    TTextLayout layout;
    QPoint shift;
  };
  // Moving away from the top layout also drops its one-pixel step.
  const Case cases[] = {{taRightJustify, tlTop, {20, 0}},
                        {taCenter, tlTop, {10, 0}},
                        {taLeftJustify, tlCenter, {0, 5 - 1}},
                        {taLeftJustify, tlBottom, {0, 10 - 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alignment << "/" << c.layout);
    label.SetAlignment(c.alignment);
    label.SetLayout(c.layout);
    EXPECT_EQ(InkBox(Render(), Rgb(ui::clRed)), home.translated(c.shift));
  }
}

// Pictures to look at: every style at several angles, enabled and disabled.
TEST_F(RotateLabel, Screenshots) {
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(16);
  label.SetFont(font);
  label.SetFontColor(ui::clWindowText);
  label.SetColor(ui::clBtnFace);
  label.SetCaption("&Rotated");
  const int angles[] = {0, 45, 90, 135, 180, 225, 270, 315};
  const int cellSize = 110;
  QImage sheet(cellSize * 8, cellSize * 4, QImage::Format_RGB32);
  sheet.fill(ui::ToQColor(ui::clBtnFace));
  QPainter painter(&sheet);
  painter.setPen(Qt::darkGray);
  int row = 0;
  for (const auto& [style, enabled] : {std::pair{tsNone, true}, std::pair{tsRaised, true},
                                       std::pair{tsRecessed, true}, std::pair{tsRaised, false}}) {
    label.SetTextStyle(style);
    label.setEnabled(enabled);
    for (int i = 0; i < 8; ++i) {
      label.SetEscapement(angles[i]);
      const QPoint at(i * cellSize + 5, row * cellSize + 5);
      QImage image(label.size(), QImage::Format_RGB32);
      image.fill(ui::ToQColor(ui::clBtnFace));
      {
        ui::TCanvas canvas(image);
        label.Paint(canvas);
      }
      painter.drawImage(at, image);
      painter.drawRect(QRect(at - QPoint(1, 1), label.size() + QSize(1, 1)));
    }
    ++row;
  }
  painter.end();
  EXPECT_TRUE(sheet.save(out + "/rotate_label.png"));
}

TEST_F(RotateLabel, TheAcceleratorMovesTheFocusToTheFocusControl) {
  QWidget window;
  auto* label = new TRotateLabel(&window);
  auto* edit = new QLineEdit(&window);
  auto* other = new QLineEdit(&window);
  window.show();
  other->setFocus();
  label->SetCaption("&Port");
  const auto press = [&](const QKeySequence& Key) {
    QShortcutEvent e(Key, 0);
    QCoreApplication::sendEvent(label, &e);
  };
  // Without a focus control the caption marks no accelerator.
  EXPECT_TRUE(label->Accelerator().isEmpty());
  label->SetFocusControl(edit);
  EXPECT_EQ(label->Accelerator(), QKeySequence::mnemonic("&Port"));
  press(QKeySequence::mnemonic("&Port"));
  EXPECT_EQ(window.focusWidget(), edit);
  // A disabled control is not given the focus; a new caption brings a new letter, and
  // without ShowAccelChar there is none.
  other->setFocus();
  edit->setEnabled(false);
  press(QKeySequence::mnemonic("&Port"));
  EXPECT_EQ(window.focusWidget(), other);
  edit->setEnabled(true);
  label->SetCaption("&Rate");
  EXPECT_EQ(label->Accelerator(), QKeySequence::mnemonic("&Rate"));
  label->SetShowAccelChar(false);
  EXPECT_TRUE(label->Accelerator().isEmpty());
  label->SetShowAccelChar(true);
  delete edit;  // the label keeps no dangling control
  EXPECT_EQ(label->FocusControl(), nullptr);
  press(QKeySequence::mnemonic("&Rate"));
  EXPECT_EQ(window.focusWidget(), other);
}

}  // namespace
