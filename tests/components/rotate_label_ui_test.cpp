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
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QShortcutEvent>
#include <QTest>
#include <QWindow>
#include <QToolTip>
#include <QTransform>
#include <functional>
#include <set>
#include <string>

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

// ParentColor holds from creation, ParentFont not (the font is named at creation):
// while they hold the label has its parent's colour, font and font colour and follows
// them; setting its own clears them.
TEST_F(RotateLabel, ParentColourAndFontFollowTheParentWhileTheyHold) {
  QWidget parent;
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, QColor(0, 0, 200));
  palette.setColor(QPalette::WindowText, QColor(0, 200, 0));
  parent.setPalette(palette);
  QFont big(QStringLiteral("DejaVu Sans"));
  big.setPixelSize(30);
  parent.setFont(big);
  auto* l = new TRotateLabel(&parent);
  l->SetCaption("Wide");
  EXPECT_TRUE(l->ParentColor());
  EXPECT_FALSE(l->ParentFont());
  EXPECT_EQ(l->Font().family(), "Arial");
  EXPECT_EQ(l->Color(), 0xC80000);
  const QSize ownSize = l->size();
  l->SetParentFont(true);
  EXPECT_EQ(l->Font().pixelSize(), 30);
  EXPECT_EQ(l->FontColor(), 0x00C800);
  EXPECT_GT(l->height(), ownSize.height());  // auto-sized to the parent's font
  // Followed: a new font and palette of the parent.
  big.setPixelSize(40);
  parent.setFont(big);
  palette.setColor(QPalette::Window, QColor(200, 0, 0));
  palette.setColor(QPalette::WindowText, QColor(1, 2, 3));
  parent.setPalette(palette);
  EXPECT_EQ(l->Font().pixelSize(), 40);
  EXPECT_EQ(l->Color(), 0x0000C8);
  EXPECT_EQ(l->FontColor(), 0x030201);
  QImage image(l->size(), QImage::Format_RGB32);
  image.fill(kMarker);
  l->render(&image);
  EXPECT_EQ(image.pixel(0, 0), qRgb(200, 0, 0));
  // Own values from here on; the parent's changes no longer reach them.
  l->SetColor(ui::clWhite);
  l->SetFontColor(ui::clRed);
  EXPECT_FALSE(l->ParentColor());
  EXPECT_FALSE(l->ParentFont());
  big.setPixelSize(12);
  parent.setFont(big);
  palette.setColor(QPalette::Window, Qt::black);
  parent.setPalette(palette);
  EXPECT_EQ(l->Font().pixelSize(), 40);
  EXPECT_EQ(l->Color(), ui::clWhite);
  EXPECT_EQ(l->FontColor(), ui::clRed);
}

// The hint shows while ShowHint holds; with ParentShowHint it is the parent's (a
// component's ShowHint, a widget's "ShowHint" property, up the chain).
TEST_F(RotateLabel, TheHintShowsAsShowHintAndParentShowHintSay) {
  QWidget window;
  auto* panel = new QWidget(&window);
  auto* l = new TRotateLabel(panel);
  l->SetHint("<b>plain</b> hint");
  window.show();
  // Shown: the tip is the hint, and the help event was taken (a refused one goes up to
  // parents that have no tip).
  const auto shown = [l] {
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), l->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(l, &help);
    const bool taken = help.isAccepted();
    if (taken) {
      EXPECT_EQ(QToolTip::text(), ui::PlainToolTip("<b>plain</b> hint"));
    }
    QToolTip::hideText();
    return taken;
  };
  EXPECT_TRUE(l->ParentShowHint());
  EXPECT_TRUE(shown());  // nothing says otherwise up the chain
  window.setProperty("ShowHint", false);
  EXPECT_FALSE(l->ShowHint());
  EXPECT_FALSE(shown());
  panel->setProperty("ShowHint", true);  // the nearer parent holds
  EXPECT_TRUE(shown());
  l->SetShowHint(false);
  EXPECT_FALSE(l->ParentShowHint());
  EXPECT_FALSE(shown());
  auto* inner = new TRotateLabel(l);
  EXPECT_FALSE(inner->ShowHint());  // a label as parent: its ShowHint
  l->SetShowHint(true);
  EXPECT_TRUE(inner->ShowHint());
  EXPECT_TRUE(shown());
}

namespace {

void SendMouse(QWidget* W, QEvent::Type Type, Qt::MouseButton Button, Qt::MouseButtons Held, QPoint At) {
  QMouseEvent e(Type, QPointF(At), QPointF(W->mapToGlobal(At)), Button, Held, Qt::NoModifier);
  QCoreApplication::sendEvent(W, &e);
}

}  // namespace

// Mouse events with their arguments; a click is a left press and release inside, the
// second release of a double click is none.
TEST_F(RotateLabel, MouseEventsAndClicks) {
  QWidget window;
  auto* l = new TRotateLabel(&window);
  l->SetCaption("Clicked");  // taller than the points clicked
  window.show();
  std::vector<std::string> log;
  l->OnMouseDown = [&](TRotateLabel*, TMouseButton B, TShiftState S, int X, int Y) {
    log.push_back("down " + std::to_string(B) + " " + std::to_string(S) + " " + std::to_string(X) + "," + std::to_string(Y));
  };
  l->OnMouseUp = [&](TRotateLabel*, TMouseButton B, TShiftState, int, int) { log.push_back("up " + std::to_string(B)); };
  l->OnMouseMove = [&](TRotateLabel*, TShiftState S, int X, int Y) {
    log.push_back("move " + std::to_string(S) + " " + std::to_string(X) + "," + std::to_string(Y));
  };
  l->OnClick = [&](TRotateLabel*) { log.push_back("click"); };
  l->OnDblClick = [&](TRotateLabel*) { log.push_back("dblclick"); };
  l->OnMouseEnter = [&](TRotateLabel*) { log.push_back("enter"); };
  l->OnMouseLeave = [&](TRotateLabel*) { log.push_back("leave"); };
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(l->mapToGlobal(QPoint(1, 1))));
  QCoreApplication::sendEvent(l, &enter);
  SendMouse(l, QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {3, 4});
  SendMouse(l, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {3, 4});
  SendMouse(l, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {3, 4});
  SendMouse(l, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, {3, 4});
  SendMouse(l, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {3, 4});
  SendMouse(l, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {5, 6});
  SendMouse(l, QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {5, 6});
  // A left press released outside is no click.
  SendMouse(l, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {3, 4});
  SendMouse(l, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {-5, 4});
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(l, &leave);
  // OnMouseLeave runs once Qt's dispatch of the leave is over, from the loop here (the
  // enter's handler ran before the move's).
  QCoreApplication::processEvents();
  const std::string L = std::to_string(mbLeft), R = std::to_string(mbRight);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "enter", "move 0 3,4", "down " + L + " " + std::to_string(ssLeft) + " 3,4", "click", "up " + L,
                     "dblclick", "down " + L + " " + std::to_string(ssLeft | ssDouble) + " 3,4", "up " + L,
                     "down " + R + " " + std::to_string(ssRight) + " 5,6", "up " + R,
                     "down " + L + " " + std::to_string(ssLeft) + " 3,4", "up " + L, "leave"}));
}

// Drag and drop between two labels through Qt's drag: the drag carries its source, the
// target is asked on entering and moving, takes the drop where it accepted, and the
// source hears where it ended. The platform's drag is played by the runner.
TEST_F(RotateLabel, DragAndDropBetweenLabels) {
  QWidget window;
  auto* source = new TRotateLabel(&window);
  auto* target = new TRotateLabel(&window);
  source->SetCaption("Source");
  target->SetCaption("Target");
  target->move(60, 0);
  window.show();
  std::vector<std::string> log;
  QObject* customObject = nullptr;
  source->OnStartDrag = [&](TRotateLabel*, QObject*& DragObject) {
    log.push_back("start");
    if (customObject) DragObject = customObject;
  };
  source->OnEndDrag = [&](TRotateLabel*, QObject* To, int X, int Y) {
    log.push_back(std::string("end ") + (To == target ? "target" : To ? "other" : "none") + " " + std::to_string(X) +
                  "," + std::to_string(Y));
  };
  bool acceptAt7 = true;
  target->OnDragOver = [&](TRotateLabel*, QObject* From, int X, int Y, TDragState State, bool& Accept) {
    log.push_back("over " + std::to_string(State) + (From == source ? " source " : From ? " object " : " none ") +
                  std::to_string(X) + "," + std::to_string(Y));
    Accept = acceptAt7 || X != 7;
  };
  target->OnDragDrop = [&](TRotateLabel*, QObject* From, int X, int Y) {
    log.push_back(std::string("drop ") + (From == source ? "source " : "object ") + std::to_string(X) + "," +
                  std::to_string(Y));
  };
  QPixmap cursorPicture(16, 16);
  cursorPicture.fill(Qt::red);
  source->SetDragCursor(QCursor(cursorPicture));
  bool cursorGiven = false;
  // The drag as a platform plays it: enter, move, drop over the target.
  TRotateLabel::SetDragRunner([&](QDrag& Drag) {
    cursorGiven = !Drag.dragCursor(Qt::MoveAction).isNull();
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, Drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return Qt::IgnoreAction;
    QDragMoveEvent move(QPoint(7, 8), Qt::MoveAction, Drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(7, 8), Qt::MoveAction, Drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
  });

  // Manual: moving with the button held is no drag; BeginDrag starts one.
  SendMouse(source, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {2, 2});
  SendMouse(source, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {40, 2});
  SendMouse(source, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {40, 2});
  EXPECT_TRUE(log.empty());
  source->BeginDrag(true);
  const std::string enter = std::to_string(dsDragEnter), move = std::to_string(dsDragMove);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "over " + enter + " source 5,5", "over " + move + " source 7,8",
                                           "drop source 7,8", "end target 7,8"}));
  EXPECT_TRUE(cursorGiven);
  EXPECT_FALSE(source->Dragging());

  // Automatic: the left button moved past the distance starts it, with no press
  // events; the target refuses at x 7, so nothing is dropped.
  log.clear();
  int presses = 0;
  source->OnMouseDown = [&](TRotateLabel*, TMouseButton, TShiftState, int, int) { ++presses; };
  source->SetDragMode(dmAutomatic);
  acceptAt7 = false;
  SendMouse(source, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {2, 2});
  SendMouse(source, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {3, 2});  // within the distance
  EXPECT_TRUE(log.empty());
  SendMouse(source, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {40, 2});
  EXPECT_EQ(log, (std::vector<std::string>{"start", "over " + enter + " source 5,5", "over " + move + " source 7,8",
                                           "end none 0,0"}));
  EXPECT_EQ(presses, 0);

  // The object OnStartDrag names is the source the target hears of.
  log.clear();
  acceptAt7 = true;
  QObject named;
  customObject = &named;
  source->BeginDrag(true);
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[3], "drop object 7,8");

  // A drag this program did not start has no source here: never taken.
  log.clear();
  QMimeData foreign;
  foreign.setText("from elsewhere");
  QDragEnterEvent enterForeign(QPoint(5, 5), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enterForeign);
  EXPECT_FALSE(enterForeign.isAccepted());
  EXPECT_TRUE(log.empty());
  TRotateLabel::SetDragRunner(nullptr);
}

// Every path by which a handler of the label runs, with a handler that frees the label and
// then reads what it captured: nothing of the label is read afterwards, by the label or by Qt, whose dispatch goes on after
// the handler (the context menu after a right press, the rest of the enter and leave
// events). The events take the platform's road through the window; the valgrind run of
// this test sees the reads inside Qt that the sanitizers cannot.
TEST_F(RotateLabel, AnyHandlerMayFreeItsLabelOnEveryPath) {
  // Frees the label, then reads what the handler holds: the handler's own values outlive
  // the label it freed.
  struct Free {
    std::function<void()> Delete;
    std::string Note;  // long enough to live on the heap
    std::string* Read;
    void operator()() const {
      Delete();
      *Read = Note;
    }
  };
  using Hook = std::function<void(TRotateLabel*, const Free&)>;
  const auto mouseDown = [](TMouseButton Button) {
    return Hook([Button](TRotateLabel* L, const Free& F) {
      L->OnMouseDown = [Button, F](TRotateLabel*, TMouseButton B, TShiftState, int, int) {
        if (B == Button) F();
      };
    });
  };
  const auto mouseUp = [](TMouseButton Button) {
    return Hook([Button](TRotateLabel* L, const Free& F) {
      L->OnMouseUp = [Button, F](TRotateLabel*, TMouseButton B, TShiftState, int, int) {
        if (B == Button) F();
      };
    });
  };
  const auto dragOver = [](TDragState State) {
    return Hook([State](TRotateLabel* L, const Free& F) {
      L->OnDragOver = [State, F](TRotateLabel*, QObject*, int, int, TDragState S, bool&) {
        if (S == State) F();
      };
    });
  };
  // The label under test sits at On in the window; Off is bare window; Source is a
  // second label, the source of the drags the label under test is the target of.
  struct Env {
    QWidget* Window;
    QPoint On, Off;
    TRotateLabel* Source;
  };
  using Action = std::function<void(Env&)>;
  const auto window = [](Env& E) { return E.Window->windowHandle(); };
  const Action none = [](Env&) {};
  const Action moveOff = [&](Env& E) { QTest::mouseMove(window(E), E.Off); };
  const Action moveOn = [&](Env& E) { QTest::mouseMove(window(E), E.On); };
  const auto click = [&](Qt::MouseButton Button) {
    return Action([&window, Button](Env& E) {
      QTest::mousePress(window(E), Button, {}, E.On);
      QTest::mouseRelease(window(E), Button, {}, E.On);
    });
  };
  // The label's own drag, started by the mouse (automatic) or by the program.
  const Action dragByMouse = [&](Env& E) {
    QTest::mousePress(window(E), Qt::LeftButton, {}, E.On);
    QTest::mouseMove(window(E), E.On + QPoint(0, 30));
    QTest::mouseRelease(window(E), Qt::LeftButton, {}, E.On + QPoint(0, 30));
  };
  struct Case {
    const char* name;
    Hook hook;
    Action setup;  // before the handler is set
    std::function<void(TRotateLabel*, Env&)> act;
  };
  const auto run = [](const Action& A) { return [A](TRotateLabel*, Env& E) { A(E); }; };
  const Case cases[] = {
      {"click", [](TRotateLabel* L, const Free& F) { L->OnClick = [F](TRotateLabel*) { F(); }; }, none,
       run(click(Qt::LeftButton))},
      {"double click", [](TRotateLabel* L, const Free& F) { L->OnDblClick = [F](TRotateLabel*) { F(); }; }, none,
       run([&](Env& E) { QTest::mouseDClick(window(E), Qt::LeftButton, {}, E.On); })},
      {"mouse down", mouseDown(mbLeft), none, run(click(Qt::LeftButton))},
      {"mouse down, right button", mouseDown(mbRight), none, run(click(Qt::RightButton))},
      {"mouse up", mouseUp(mbLeft), none, run(click(Qt::LeftButton))},
      {"mouse up, right button", mouseUp(mbRight), none, run(click(Qt::RightButton))},
      {"mouse move", [](TRotateLabel* L, const Free& F) { L->OnMouseMove = [F](TRotateLabel*, TShiftState, int, int) { F(); }; },
       moveOff, run(moveOn)},
      {"mouse enter", [](TRotateLabel* L, const Free& F) { L->OnMouseEnter = [F](TRotateLabel*) { F(); }; }, moveOff,
       run(moveOn)},
      {"mouse leave", [](TRotateLabel* L, const Free& F) { L->OnMouseLeave = [F](TRotateLabel*) { F(); }; }, moveOn,
       run(moveOff)},
      {"start drag by the mouse",
       [](TRotateLabel* L, const Free& F) {
         L->SetDragMode(dmAutomatic);
         L->OnStartDrag = [F](TRotateLabel*, QObject*&) { F(); };
       },
       none, run(dragByMouse)},
      {"end drag", [](TRotateLabel* L, const Free& F) { L->OnEndDrag = [F](TRotateLabel*, QObject*, int, int) { F(); }; },
       none, [](TRotateLabel* L, Env&) { L->BeginDrag(true); }},
      {"drag entering", dragOver(dsDragEnter), none, [](TRotateLabel*, Env& E) { E.Source->BeginDrag(true); }},
      {"drag moving", dragOver(dsDragMove), none, [](TRotateLabel*, Env& E) { E.Source->BeginDrag(true); }},
      {"drag leaving", dragOver(dsDragLeave), none, [](TRotateLabel*, Env& E) { E.Source->BeginDrag(true); }},
      {"drop",
       [](TRotateLabel* L, const Free& F) {
         L->OnDragDrop = [F](TRotateLabel*, QObject*, int, int) { F(); };
       },
       none, [](TRotateLabel*, Env& E) { E.Source->BeginDrag(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget w;
    w.resize(200, 150);
    QPointer<TRotateLabel> l = new TRotateLabel(&w);
    l->SetCaption("Freed");
    l->move(20, 20);
    auto* source = new TRotateLabel(&w);
    source->SetCaption("Source");
    source->move(120, 20);
    // Drop targets take part in the drag only while they have a drag-over handler.
    l->OnDragOver = [](TRotateLabel*, QObject*, int, int, TDragState, bool&) {};
    w.show();
    QCoreApplication::processEvents();
    Env env{&w, l->geometry().center(), QPoint(100, 130), source};
    // The platform's drag, played through the window: over the label, a move on it,
    // then off it and back, and the drop on it.
    TRotateLabel::SetDragRunner([&](QDrag& Drag) {
      QWindow* win = w.windowHandle();
      const auto send = [&](QDropEvent& E) {
        QCoreApplication::sendEvent(win, &E);
        return E.isAccepted();
      };
      QDragEnterEvent enter(env.On, Qt::MoveAction, Drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
      send(enter);
      QDragMoveEvent move(env.On + QPoint(0, 1), Qt::MoveAction, Drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
      send(move);
      QDragMoveEvent away(env.Off, Qt::MoveAction, Drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
      send(away);
      QDragMoveEvent back(env.On, Qt::MoveAction, Drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
      send(back);
      QDropEvent drop(QPointF(env.On), Qt::MoveAction, Drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
      return send(drop) ? drop.dropAction() : Qt::IgnoreAction;
    });
    c.setup(env);
    QCoreApplication::processEvents();
    int freed = 0;
    std::string read;
    const std::string note = std::string("read after the free: ") + c.name;
    c.hook(l, Free{[&] {
                     ++freed;
                     delete l.data();
                   },
                   note, &read});
    c.act(l, env);
    // What waits for Qt's dispatch to end runs from the event loop.
    QCoreApplication::processEvents();
    TRotateLabel::SetDragRunner(nullptr);
    QTest::mouseMove(w.windowHandle(), env.Off);  // the next window starts without the mouse over it
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(read, note);
    EXPECT_TRUE(l.isNull());
  }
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
