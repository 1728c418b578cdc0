// The check field on an image filled with a marker colour: chosen pixels of each style,
// the radio and lamp painters, the visual-style look, and screenshots of the control in
// its styles, angles and states (build folder, "screenshots").
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "components/check_control.h"
#include "platform/os/event_loop.h"
#include "ui/colors.h"
#include "ui/window_proc.h"
#include "ui/pixel_density.h"
#include "ui/qt_app.h"
#include "themes/visual_style_services.h"

namespace {

using namespace components;

const QRgb kMarker = qRgb(255, 0, 255);
constexpr TColor kMarkerColor = 0xFF00FF;
constexpr TColor kDarkC1 = 0xA04020;   // channels add up below 384
constexpr TColor kLightC2 = 0xF0C030;  // and above it

TColor At(const QImage& Image, QPoint P) {
  const QRgb rgb = Image.pixel(P);
  return qRed(rgb) | qGreen(rgb) << 8 | qBlue(rgb) << 16;
}

class CheckField : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ui::InstallSystemColors();
  }
  void TearDown() override { Styles(false); }

  // Visual styles on or off for the program, as its switch says.
  static void Styles(bool On) {
    if (On)
      setenv("ZEL_VISUAL_STYLES", "1", 1);
    else
      unsetenv("ZEL_VISUAL_STYLES");
    themes::GetVisualStyleServices().RefreshThemeState();
  }

  // A control without caption in the given style and colours.
  static std::unique_ptr<TIACheckControl> Control(VZelCheckControlStyle Style, VZelCheckControlType Type,
                                                  bool Checked, TColor C1 = kDarkC1, TColor C2 = kLightC2) {
    auto c = std::make_unique<TIACheckControl>();
    c->SetText("");
    c->SetStyle(Style);
    c->SetControlType(Type);
    c->SetChecked(Checked);
    c->SetCheckFieldColor1(C1);
    c->SetCheckFieldColor2(C2);
    return c;
  }

  static QImage Field(TIACheckControl& C) {
    QImage image(C.size() + QSize(4, 4), QImage::Format_RGB32);
    image.fill(kMarker);
    ui::TCanvas canvas(image);
    C.PaintCheckField(canvas);
    return image;
  }
};

TEST_F(CheckField, InteriorAndMarkColoursPerStyle) {
  const TColor H1 = BlendColor(kDarkC1, ui::clWhite, 100, 30), S1 = BlendColor(kDarkC1, ui::clBlack, 100, 30);
  const TColor lightS1 = BlendColor(kLightC2, ui::clBlack, 100, 30);
  const TColor face = ColorToRGB(ui::clBtnFace);
  const struct Case {
    const char* name;
    VZelCheckControlStyle style;
    VZelCheckControlType type;
    bool checked;
    TColor c1;
    QPoint at;  // from the field's origin
    TColor expected;
  } cases[] = {
      {"win box frame", iaccsStyleWin, iacctCheck, false, kDarkC1, {0, 0}, ColorToRGB(ui::clBtnShadow)},
      {"win box inner frame", iaccsStyleWin, iacctCheck, false, kDarkC1, {1, 1}, ColorToRGB(ui::cl3DDkShadow)},
      {"win box lit corner", iaccsStyleWin, iacctCheck, false, kDarkC1, {12, 12}, ColorToRGB(ui::clBtnHighlight)},
      {"win box interior", iaccsStyleWin, iacctCheck, false, kDarkC1, {6, 6}, kLightC2},
      {"win box tick", iaccsStyleWin, iacctCheck, true, kDarkC1, {5, 8}, kDarkC1},
      {"win read-only is a box", iaccsStyleWin, iacctReadOnly, true, kDarkC1, {5, 8}, kDarkC1},
      {"win radio outside", iaccsStyleWin, iacctSelect, false, kDarkC1, {0, 0}, kMarkerColor},
      {"win radio fill", iaccsStyleWin, iacctSelect, false, kDarkC1, {6, 5}, kLightC2},
      {"win radio dot", iaccsStyleWin, iacctSelect, true, kDarkC1, {6, 5}, kDarkC1},
      {"win radio outer ring", iaccsStyleWin, iacctSelect, false, kDarkC1, {1, 5}, ColorToRGB(ui::clBtnShadow)},
      {"lamp off", iaccsStyleLamp, iacctCheck, false, kDarkC1, {6, 5}, kDarkC1},
      {"lamp on", iaccsStyleLamp, iacctCheck, true, kDarkC1, {6, 5}, kLightC2},
      {"lamp ring", iaccsStyleLamp, iacctCheck, true, kDarkC1, {1, 5}, BlendColor(kLightC2, face, 100, 40)},
      {"button raised", iaccsStyleButton, iacctCheck, false, kDarkC1, {6, 6}, kLightC2},
      {"button raised edge", iaccsStyleButton, iacctCheck, false, kDarkC1, {0, 0}, ColorToRGB(ui::clBtnHighlight)},
      {"button sunken", iaccsStyleButton, iacctCheck, true, kDarkC1, {6, 6}, face},
      {"style1 box", iaccsStyle1, iacctCheck, false, kDarkC1, {6, 6}, kDarkC1},
      {"style1 box lit edge", iaccsStyle1, iacctCheck, false, kDarkC1, {0, 5}, H1},
      {"style1 box shaded edge", iaccsStyle1, iacctCheck, false, kDarkC1, {12, 5}, S1},
      {"style1 cross", iaccsStyle1, iacctCheck, true, kDarkC1, {6, 6}, kLightC2},
      {"style1 small cross", iaccsStyle1Small, iacctCheck, true, kDarkC1, {6, 6}, kLightC2},
      {"style1 facet", iaccsStyle1, iacctSelect, false, kDarkC1, {6, 6}, kDarkC1},
      {"style1 facet checked", iaccsStyle1, iacctSelect, true, kDarkC1, {6, 6}, kLightC2},
      {"style1 read-only is a facet", iaccsStyle1, iacctReadOnly, true, kDarkC1, {6, 6}, kLightC2},
      {"style3 box", iaccsStyle3, iacctCheck, false, kDarkC1, {6, 6}, face},
      {"style3 box outline, dark", iaccsStyle3, iacctCheck, false, kDarkC1, {0, 6}, H1},
      {"style3 saltire, dark", iaccsStyle3, iacctCheck, true, kDarkC1, {6, 6}, H1},
      {"style3 saltire, light", iaccsStyle3, iacctCheck, true, kLightC2, {6, 6}, lightS1},
      {"style3 radio outline, dark", iaccsStyle3, iacctSelect, false, kDarkC1, {1, 6}, S1},
      {"style3 radio inner ring, dark", iaccsStyle3, iacctSelect, false, kDarkC1, {3, 6}, H1},
      {"style3 radio middle", iaccsStyle3, iacctSelect, false, kDarkC1, {6, 6}, face},
      {"style3 radio dot", iaccsStyle3, iacctSelect, true, kDarkC1, {6, 6}, kLightC2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = Control(k.style, k.type, k.checked, k.c1);
    const QImage image = Field(*c);
    EXPECT_EQ(At(image, c->CheckFieldOrigin() + k.at), k.expected) << std::hex << At(image, c->CheckFieldOrigin() + k.at);
  }
}

TEST_F(CheckField, DisabledFieldsBlendTheirColoursButTheLampDoesNot) {
  for (const VZelCheckControlStyle style : {iaccsStyleWin, iaccsStyleLamp, iaccsStyle1}) {
    SCOPED_TRACE(style);
    auto c = Control(style, iacctCheck, false);
    c->setEnabled(false);
    const QImage image = Field(*c);
    const QPoint middle = c->CheckFieldOrigin() + QPoint(6, style == iaccsStyleLamp ? 5 : 6);
    const TColor expected = style == iaccsStyleLamp ? kDarkC1
                            : style == iaccsStyleWin ? BlendColor(ui::clBtnFace, kLightC2, 100, 30)
                                                     : BlendColor(ui::clBtnFace, kDarkC1, 100, 40);
    EXPECT_EQ(At(image, middle), expected);
  }
}

TEST_F(CheckField, PushingTurnsTheButtonAndTheBoxFace) {
  // Space held down pushes: a checked button comes up, an unchecked box shows the face.
  auto button = Control(iaccsStyleButton, iacctCheck, true);
  auto box = Control(iaccsStyleWin, iacctCheck, false);
  for (TIACheckControl* c : {button.get(), box.get()}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QCoreApplication::sendEvent(c, &press);
  }
  EXPECT_EQ(At(Field(*button), button->CheckFieldOrigin() + QPoint(6, 6)), kLightC2);
  EXPECT_EQ(At(Field(*box), box->CheckFieldOrigin() + QPoint(6, 6)), ColorToRGB(ui::clBtnFace));
}

TEST_F(CheckField, TheBitmapStyleNeedsFourImages) {
  TImageList images(13, 13);
  const TColor colours[4] = {ui::clRed, ui::clLime, ui::clBlue, ui::clYellow};
  for (int i = 0; i < 3; ++i) {
    QImage image(13, 13, QImage::Format_RGB32);
    image.fill(ui::ToQColor(colours[i]));
    images.Add(image);
  }
  auto c = Control(iaccsBitmap, iacctCheck, true);
  c->SetImageList(&images);
  EXPECT_EQ(c->CheckFieldSize(), QSize(13, 13));
  EXPECT_EQ(At(Field(*c), QPoint(6, 6)), kMarkerColor);
  QImage fourth(13, 13, QImage::Format_RGB32);
  fourth.fill(ui::ToQColor(colours[3]));
  images.Add(fourth);
  EXPECT_EQ(At(Field(*c), QPoint(6, 6)), ui::clLime);
  c->setEnabled(false);
  EXPECT_EQ(At(Field(*c), QPoint(6, 6)), ui::clYellow);
}

TEST_F(CheckField, TheStyle2TickKeepsItsSizeWhateverTheField) {
  // C2 shows only inside the tick; its pixels around the centre are the same for a
  // small and a large field.
  auto tickPixels = [](int size, bool turned) {
    auto c = Control(iaccsStyle2, turned ? iacctCheck : iacctSelect, true, ui::clBlue, ui::clRed);
    c->SetCheckMarkSize(size);
    const QImage image = Field(*c);
    const QPoint centre = c->CheckFieldOrigin() + QPoint(size / 2, size / 2);
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (At(image, QPoint(x, y)) == ui::clRed) pixels.insert({x - centre.x(), y - centre.y()});
    return pixels;
  };
  for (const bool turned : {true, false}) {
    SCOPED_TRACE(turned);
    const auto small = tickPixels(13, turned);
    EXPECT_GT(small.size(), 10u);
    EXPECT_EQ(small, tickPixels(31, turned));
    EXPECT_TRUE(small.count({1, 3}));  // inside the tick's long stroke
  }
}

TEST_F(CheckField, TheRadioPainterAtSevenAndItsSymmetricRuns) {
  VZelPaintCircularShapeInfo_Radio radio;
  radio.Param = 7;
  radio.Left = 0;
  radio.Right = -1;  // an empty walk still sets the limits
  PaintCircularShape(radio);
  EXPECT_EQ(radio.LimitValue, 26);
  EXPECT_EQ(radio.R2, 10);
  EXPECT_EQ(radio.R3, 2);
  EXPECT_EQ(radio.R4, 4);

  // Every zone in a colour of its own: the painted shape is the same mirrored left to
  // right and top to bottom, and each run ends where its zone ends.
  for (const int p : {7, 13, 20}) {
    SCOPED_TRACE(p);
    QImage image(p + 1, p + 1, QImage::Format_RGB32);
    image.fill(kMarker);
    {
      ui::TCanvas canvas(image);
      TFieldCanvas c(canvas);
      radio.Canvas = &c;
      radio.Checked = true;
      radio.Left = radio.Top = 0;
      radio.Right = radio.Bottom = p;
      radio.Param = p;
      for (int zone = 0; zone < 6; ++zone) {
        radio.DrawZone = zone;
        c.PenColor = 0x101010 * (zone + 1);
        PaintCircularShape(radio);
      }
    }
    for (int y = 0; y <= p; ++y)
      for (int x = 0; x <= p; ++x) {
        const bool painted = image.pixel(x, y) != kMarker;
        EXPECT_EQ(painted, image.pixel(p - x, y) != kMarker) << x << "," << y;
        EXPECT_EQ(painted, image.pixel(x, p - y) != kMarker) << x << "," << y;
        // The pixel's colour is its zone's.
        radio.X = x;
        radio.DX2 = 2 * x - p;
        radio.DY2 = 2 * y - p;
        radio.Dist2 = radio.DX2 * radio.DX2 + radio.DY2 * radio.DY2 + 1;
        const int zone = radio.Zone();
        EXPECT_EQ(At(image, QPoint(x, y)), zone < 0 ? kMarkerColor : 0x101010 * (zone + 1)) << x << "," << y;
      }
  }
}

TEST_F(CheckField, TheLampPainterRingAndInside) {
  VZelPaintCircularShapeInfo_Lamp lamp;
  QImage image(14, 14, QImage::Format_RGB32);
  image.fill(kMarker);
  {
    ui::TCanvas canvas(image);
    TFieldCanvas c(canvas);
    lamp.Canvas = &c;
    lamp.Left = lamp.Top = 0;
    lamp.Right = lamp.Bottom = 13;
    lamp.Param = 13;
    for (int zone = 0; zone < 2; ++zone) {
      lamp.DrawZone = zone;
      c.PenColor = zone ? ui::clRed : ui::clBlue;
      PaintCircularShape(lamp);
    }
  }
  EXPECT_EQ(At(image, {0, 0}), kMarkerColor);
  EXPECT_EQ(At(image, {1, 6}), ui::clBlue);
  EXPECT_EQ(At(image, {6, 6}), ui::clRed);
  EXPECT_EQ(At(image, {12, 7}), ui::clBlue);
}

TEST_F(CheckField, TheVisualStyleRadioIsLitFromTheUpperLeftOnEverySide) {
  Styles(true);
  ASSERT_TRUE(themes::GetVisualStyleServices().ThemesActive());
  auto c = Control(iaccsStyleWin, iacctSelect, false, 0, 0xFFFFFF);
  const QImage image = Field(*c);
  const QPoint o = c->CheckFieldOrigin();
  // Outside the circle the canvas stays; inside only background, border and face.
  for (const QPoint corner : {QPoint(0, 0), QPoint(12, 0), QPoint(0, 12), QPoint(12, 12)})
    EXPECT_EQ(At(image, o + corner), kMarkerColor);
  // The border's middle, almost fully covered, and its mirror image.
  const TColor border = At(image, o + QPoint(6, 0));
  EXPECT_EQ(border, At(image, o + QPoint(0, 6)));
  for (const int shift : {0, 8, 16}) EXPECT_NEAR(border >> shift & 0xFF, 0x845724 >> shift & 0xFF, 3);
  const TColor upperLeft = At(image, o + QPoint(5, 6)), lowerRight = At(image, o + QPoint(7, 6));
  EXPECT_NE(upperLeft, lowerRight);  // not a copy of the upper-left octant
  EXPECT_EQ(upperLeft, At(image, o + QPoint(6, 5)));  // the same distance from the light
  // Inside, the face runs from its shaded colour to its lit one.
  auto sum = [](TColor c) { return (c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF); };
  EXPECT_LT(sum(upperLeft), sum(lowerRight));
  for (const TColor face : {upperLeft, lowerRight}) {
    EXPECT_GE(sum(face), sum(0xD7DAD8));
    EXPECT_LE(sum(face), sum(0xF8F6F4));
  }

  // Checked: a green dot in the middle.
  c->SetChecked(true);
  const TColor dot = At(Field(*c), o + QPoint(6, 6));
  EXPECT_GT(dot >> 8 & 0xFF, dot & 0xFF);
  EXPECT_GT(dot >> 8 & 0xFF, dot >> 16 & 0xFF);

  // Field colours of its own: drawn the classic way even with styles on.
  auto coloured = Control(iaccsStyleWin, iacctSelect, false);
  EXPECT_EQ(At(Field(*coloured), coloured->CheckFieldOrigin() + QPoint(6, 5)), kLightC2);
}

TEST_F(CheckField, TheDisabledVisualStyleBoxHasAWhiteFaceAndAGreyTick) {
  Styles(true);
  auto c = Control(iaccsStyleWin, iacctCheck, true, 0, 0xFFFFFF);
  c->setEnabled(false);
  const QImage image = Field(*c);
  const QPoint o = c->CheckFieldOrigin();
  EXPECT_EQ(At(image, o), 0xBBC8CA);                    // frame
  EXPECT_EQ(At(image, o + QPoint(12, 12)), 0xBBC8CA);
  EXPECT_EQ(At(image, o + QPoint(2, 10)), 0xFFFFFF);    // face
  EXPECT_EQ(At(image, o + QPoint(5, 8)), 0xBBC8CA);     // tick
  c->setEnabled(true);
  const QImage enabled = Field(*c);
  EXPECT_EQ(At(enabled, o), 0x80511C);
  EXPECT_EQ(At(enabled, o + QPoint(5, 8)), 0x21A121);
}

// The field's own arithmetic is checked like the layout's: with a mark size at the end
// of the integer range (the setter raises, the size stays) no wrapped-round field is
// drawn, in any style, look or state. Where a sum overflows, painting the field raises
// the overflow error, which the control's paint reports as a debug notice; the second
// style's shapes are worked out in real numbers and only lie far outside the control.
TEST_F(CheckField, AMarkSizeWhoseSumsOverflowIsNeverPaintedWrapped) {
  const struct {
    const char* name;
    VZelCheckControlStyle style;
    VZelCheckControlType type;
    bool themed;
    bool raises;
  } cases[] = {
      {"style 1 check", iaccsStyle1, iacctCheck, false, true},
      {"style 1 select", iaccsStyle1, iacctSelect, false, true},
      {"style 1 small", iaccsStyle1Small, iacctCheck, false, true},
      {"style 2 check", iaccsStyle2, iacctCheck, false, false},
      {"style 2 select", iaccsStyle2, iacctSelect, false, false},
      {"style 3 check", iaccsStyle3, iacctCheck, false, true},
      {"style 3 select", iaccsStyle3, iacctSelect, false, true},
      {"win check", iaccsStyleWin, iacctCheck, false, true},
      {"win select", iaccsStyleWin, iacctSelect, false, true},
      {"lamp", iaccsStyleLamp, iacctCheck, false, true},
      {"button", iaccsStyleButton, iacctCheck, false, true},
      {"themed check box", iaccsStyleWin, iacctCheck, true, true},
      {"themed radio", iaccsStyleWin, iacctSelect, true, true},
  };
  std::vector<std::string> notices;
  os::SetDebugNoticeSink([&](const std::string& Text) { notices.push_back(Text); });
  for (const auto& c : cases) {
    for (const bool checked : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (checked ? " checked" : ""));
      Styles(c.themed);
      auto control = Control(c.style, c.type, checked, c.themed ? 0 : kDarkC1, c.themed ? 0xFFFFFF : kLightC2);
      control->SetAutoSize(false);
      control->setGeometry(0, 0, 80, 60);
      control->show();
      QCoreApplication::processEvents();
      EXPECT_THROW(control->SetCheckMarkSize(INT_MIN), std::overflow_error);
      ASSERT_EQ(control->CheckMarkSize(), INT_MIN);
      QImage image(control->size(), QImage::Format_RGB32);
      image.fill(kMarker);
      bool raised = false;
      {
        ui::TCanvas canvas(image);
        try {
          control->PaintCheckField(canvas);
        } catch (const std::overflow_error&) {
          raised = true;
        }
      }
      EXPECT_EQ(raised, c.raises);
      int drawn = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != kMarker;
      EXPECT_EQ(drawn, 0);
      notices.clear();
      control->repaint();
      EXPECT_EQ(!notices.empty(), c.raises);
      for (const std::string& n : notices) EXPECT_NE(n.find("overflow"), std::string::npos) << n;
    }
  }
  os::SetDebugNoticeSink(nullptr);
}

// A parent that paints its left half red and its right half blue.
class TwoColourParent : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(0, 0, width() / 2, height(), Qt::red);
    p.fillRect(width() / 2, 0, width() - width() / 2, height(), Qt::blue);
  }
};

TEST_F(CheckField, ATransparentControlShowsItsParentBehindTheTextWhenStylesAreOn) {
  TwoColourParent parent;
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, QColor(0, 128, 0));
  parent.setPalette(palette);
  parent.resize(200, 40);
  TIACheckControl c(&parent);
  c.SetColor(ui::clYellow);
  c.move(120, 5);
  auto erased = [&c] {
    QImage image(c.size(), QImage::Format_RGB32);
    image.fill(kMarker);
    ui::TCanvas canvas(image);
    c.EraseBackground(canvas);
    return At(image, QPoint(c.width() - 2, c.height() / 2));
  };
  const struct {
    bool styles, transparent, doubleBuffered;
    TColor background;
  } cases[] = {
      {false, true, false, ui::clYellow},  // classic: the region alone lets the parent through
      {true, false, false, ui::clYellow},
      {true, true, false, ui::clBlue},     // what the parent paints, not its flat colour
      {true, true, true, ui::clBlue},      // what the parent erases under the control
  };
  // The parent answers the erase message as its own painting does (as a themed form
  // would): the picture under the control, not only its background colour.
  ui::SetWindowProc(&parent, [&parent, previous = ui::GetWindowProc(&parent)](ui::TMessage& m) {
    if (m.Msg != ui::WM_ERASEBKGND) return previous(m);
    QPainter& p = ui::FromParam<ui::TCanvas>(m.WParam)->Painter();
    p.fillRect(0, 0, parent.width() / 2, parent.height(), Qt::red);
    p.fillRect(parent.width() / 2, 0, parent.width() - parent.width() / 2, parent.height(), Qt::blue);
    m.Result = 1;
  });
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.styles << k.transparent << k.doubleBuffered);
    Styles(k.styles);
    c.SetTransparent(k.transparent);
    parent.setProperty("DoubleBuffered", k.doubleBuffered);
    EXPECT_EQ(erased(), k.background);
  }
  parent.show();
  const QImage shown = parent.grab().toImage();  // painted through the window, no recursion
  EXPECT_EQ(At(shown, QPoint(c.x() + c.width() - 2, c.y() + c.height() / 2)), ui::clBlue);
}

// ---- screenshots

// Four images of the bitmap style: unchecked, checked, and both disabled.
TImageList* BitmapImages(QObject* Owner) {
  auto* list = new TImageList(13, 13, Owner);
  const QColor colours[4] = {QColor(40, 90, 200), QColor(30, 160, 60), QColor(170, 170, 190), QColor(140, 170, 140)};
  for (int i = 0; i < 4; ++i) {
    QImage image(13, 13, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setBrush(colours[i]);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 12, 12);
    if (i % 2) {
      p.setPen(QPen(Qt::white, 2));
      p.drawLine(3, 6, 6, 9);
      p.drawLine(6, 9, 10, 3);
    }
    list->Add(image);
  }
  return list;
}

// One sheet: a row per style; angle 0 checked, unchecked, disabled, for a check and a
// select control, the caption turned to 90, 180 and 270 degrees, then with the mouse
// over a check and a select control, a check control held down by the space bar, and the
// caption at 30 degrees.
QImage Sheet(qreal Scale) {
  QWidget sheet;
  sheet.setAutoFillBackground(true);
  QPalette palette = sheet.palette();
  palette.setColor(QPalette::Window, QColor(200, 215, 235));  // shows where the region lets it through
  sheet.setPalette(palette);
  TImageList* images = BitmapImages(&sheet);
  const VZelCheckControlStyle styles[] = {iaccsStyle1, iaccsBitmap, iaccsStyle2, iaccsStyle1Small,
                                          iaccsStyle3, iaccsStyleWin, iaccsStyleLamp, iaccsStyleButton};
  enum Mouse { Away, Over, Pushed };
  struct Column {
    VZelCheckControlType type;
    bool checked, enabled;
    int angle;
    Mouse mouse;
  };
  const Column columns[] = {
      {iacctCheck, false, true, 0, Away},   {iacctCheck, true, true, 0, Away},     {iacctCheck, true, false, 0, Away},
      {iacctSelect, false, true, 0, Away},  {iacctSelect, true, true, 0, Away},    {iacctSelect, true, false, 0, Away},
      {iacctCheck, true, true, 900, Away},  {iacctCheck, true, true, 1800, Away},  {iacctCheck, true, true, 2700, Away},
      {iacctCheck, true, true, 0, Over},    {iacctSelect, false, true, 0, Over},   {iacctCheck, true, true, 0, Pushed},
      {iacctCheck, true, true, 300, Away}};
  int y = 4;
  for (const VZelCheckControlStyle style : styles) {
    int x = 4, rowHeight = 0;
    for (const Column& col : columns) {
      auto* c = new TIACheckControl(&sheet);
      c->SetStyle(style);
      if (style == iaccsBitmap) c->SetImageList(images);
      c->SetControlType(col.type);
      c->SetChecked(col.checked);
      c->setEnabled(col.enabled);
      c->SetTextAngle(col.angle);
      c->SetText(col.angle       ? QString::number(col.angle / 10).toStdString() + " deg"
                 : col.mouse == Over ? "Hot"
                 : col.mouse == Pushed ? "Down"
                 : col.checked       ? "On"
                                     : "Off");
      if (col.mouse == Over) {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(c, &move);
      } else if (col.mouse == Pushed) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QCoreApplication::sendEvent(c, &press);
      }
      c->move(x, y);
      x += c->width() + 8;
      rowHeight = std::max(rowHeight, c->height());
    }
    y += rowHeight + 6;
  }
  sheet.resize(760, y);
  sheet.show();
  QCoreApplication::processEvents();
  return RenderAt(&sheet, Scale, qRgb(255, 255, 255));
}

TEST_F(CheckField, Screenshots) {
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  for (const bool themed : {false, true}) {
    Styles(themed);
    const QImage sheet = Sheet(1);
    const QString name = out + (themed ? "/check_control_themed" : "/check_control_classic");
    EXPECT_TRUE(sheet.save(name + ".png"));
    // Three times as large, to see the pixels.
    EXPECT_TRUE(sheet.scaled(sheet.size() * 3).save(name + "_x3.png"));
    // As a screen at 200 % shows it.
    EXPECT_TRUE(Sheet(2).save(name + "_200.png"));
  }
}

}  // namespace
