/*
 * Draws a window frame for a frameless Qt form: border, gradient caption with its title, and
 * close, maximise and minimise buttons. It also turns mouse input over that frame into
 * Windows-style non-client messages. TFormFrame is a child QObject of the form: it removes the
 * native frame, subclasses the form's message procedure, and lays a TLayer over everything except
 * the client area. The layer paints by sending WM_NCPAINT with a canvas, and sends a hit-test
 * followed by the non-client message for each mouse event. WindowProc answers these through
 * HitTest and PaintNonClient, tracks the pressed caption button, and starts system moves and
 * resizes.
 */
#include "components/caption_frame.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>

#include "components/control_events.h"
#include "themes/theme_binding.h"
#include "themes/visual_style_services.h"

namespace components {

using namespace ui;

// Fixed values for the metrics the frame uses. Any other index gives 0.
int GetSystemMetrics(int Index) {
  switch (Index) {
    case SM_CYCAPTION: return 19;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CYCURSOR: return 32;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CYSMCAPTION: return 16;
    case SM_CXSMSIZE: return 12;
    case SM_CYSMSIZE: return 15;
    default: return 0;
  }
}

namespace {

// The glyph bitmaps: '#' black, '.' the mask colour.
using TArt = std::array<const char*, 11>;
using TSmallArt = std::array<const char*, 7>;

// Each large glyph is 13 columns by 11 rows. Entry i is used for the TCaptionGlyph whose value is
// i.
const TArt kLarge[] = {
    {".............", ".............", "...##....##..", "....##..##...", ".....####....", "......##.....",
     ".....####....", "....##..##...", "...##....##..", ".............", "............."},
    {".............", "..#########..", "..#########..", "..#.......#..", "..#.......#..", "..#.......#..",
     "..#.......#..", "..#.......#..", "..#########..", ".............", "............."},
    {".............", ".............", ".............", ".............", ".............", ".............",
     ".............", "...######....", "...######....", ".............", "............."},
    {".............", ".....####....", "....##..##...", "........##...", ".......##....", "......##.....",
     "......##.....", ".............", "......##.....", "......##.....", "............."},
    {".............", ".............", ".............", ".............", ".............", ".............",
     "......#####..", "......#####..", "......#...#..", "......#####..", "............."},
    {".............", ".....######..", ".....######..", ".....#....#..", "..######..#..", "..######..#..",
     "..#....####..", "..#....#.....", "..#....#.....", "..######.....", "............."},
};

// The small glyphs are 8 columns by 7 rows, in the same order as the large ones.
const TSmallArt kSmall[] = {
    {"........", ".##..##.", "..####..", "...##...", "..####..", ".##..##.", "........"},
    {"........", ".######.", ".######.", ".#....#.", ".#....#.", ".######.", "........"},
    {"........", "........", "........", "........", ".####...", ".####...", "........"},
    {"..###...", ".##.##..", "....##..", "...##...", "...##...", "........", "...##..."},
    {"........", "........", "........", "....###.", "....#.#.", "....###.", "........"},
    {"...####.", "...####.", ".####.#.", ".####.#.", ".#..###.", ".#..#...", ".####..."},
};

// A bitmap as it is loaded: black on the mask colour, the mask colour made transparent.
template <class Art>
QImage FromArt(const Art& Rows) {
  // The width comes from the first row, so every row must be at least that long.
  const int w = static_cast<int>(std::char_traits<char>::length(Rows[0]));
  QImage bitmap(w, static_cast<int>(Rows.size()), QImage::Format_ARGB32);
  const QRgb mask = ToQColor(clLime).rgb();
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < w; ++x) bitmap.setPixel(x, y, Rows[static_cast<std::size_t>(y)][x] == '#' ? qRgb(0, 0, 0) : mask);
  // The second pass writes into a copy. Every pixel still equal to the mask colour becomes fully
  // transparent, and the '#' pixels stay opaque black.
  QImage masked = bitmap;
  for (int y = 0; y < masked.height(); ++y)
    for (int x = 0; x < w; ++x)
      if (bitmap.pixel(x, y) == mask) masked.setPixel(x, y, qRgba(0, 0, 0, 0));
  return masked;
}

// Lines by filling pixels, so the pen's end-pixel rules play no part.
void Edge(QPainter& P, const QRect& R, TColor TopLeft, TColor BottomRight) {
  // The top and left lines stop one pixel short, while the bottom and right lines run the full
  // length. So BottomRight owns both far corners: for a 10x10 rect at 0,0 the top line covers x
  // 0..8 and the bottom line covers x 0..9 at y 9.
  P.fillRect(QRect(R.left(), R.top(), R.width() - 1, 1), ToQColor(TopLeft));
  P.fillRect(QRect(R.left(), R.top(), 1, R.height() - 1), ToQColor(TopLeft));
  P.fillRect(QRect(R.left(), R.bottom(), R.width(), 1), ToQColor(BottomRight));
  P.fillRect(QRect(R.right(), R.top(), 1, R.height()), ToQColor(BottomRight));
}

// The right and bottom edges are exclusive, unlike QRect::right(): a 10x10 rect at 0,0 gives
// {0,0,10,10}.
themes::TRect ToTRect(const QRect& R) { return {R.left(), R.top(), R.left() + R.width(), R.top() + R.height()}; }

}  // namespace

const QImage& CaptionGlyph(TCaptionGlyph Glyph, bool Small) {
  // Both sets are built once on the first call, so the returned references stay valid afterwards.
  static const std::array<QImage, 6> large = [] {
    std::array<QImage, 6> images;
    for (std::size_t i = 0; i < images.size(); ++i) images[i] = FromArt(kLarge[i]);
    return images;
  }();
  static const std::array<QImage, 6> small = [] {
    std::array<QImage, 6> images;
    for (std::size_t i = 0; i < images.size(); ++i) images[i] = FromArt(kSmall[i]);
    return images;
  }();
  // The glyph value is used directly as the index, so it must be 0..5.
  return (Small ? small : large)[static_cast<std::size_t>(Glyph)];
}

void DrawCaptionButtonFace(QPainter& Painter, const QRect& Rect, bool Pressed) {
  // A rect under 4 pixels in either direction cannot hold the two edge rings, so nothing is drawn.
  if (Rect.width() < 4 || Rect.height() < 4) return;
  Painter.fillRect(Rect, ToQColor(clBtnFace));
  // Pressed swaps the light and dark colours of both rings, so the face looks sunken.
  if (Pressed) {
    Edge(Painter, Rect, cl3DDkShadow, clBtnHighlight);
    Edge(Painter, Rect.adjusted(1, 1, -1, -1), clBtnShadow, cl3DLight);
  } else {
    Edge(Painter, Rect, clBtnHighlight, cl3DDkShadow);
    Edge(Painter, Rect.adjusted(1, 1, -1, -1), cl3DLight, clBtnShadow);
  }
}

void DrawClassicCaptionButton(QPainter& Painter, const QRect& Rect, TCaptionGlyph Glyph, bool Small, bool Pressed) {
  DrawCaptionButtonFace(Painter, Rect, Pressed);
  const QImage& glyph = CaptionGlyph(Glyph, Small);
  const int shift = Pressed ? 1 : 0;
  // Centres the glyph and rounds up on an odd leftover: a 16-wide rect and a 13-wide glyph give
  // (16-13+1)/2 = 2. When pressed, the glyph moves one pixel right and down.
  Painter.drawImage(Rect.left() + (Rect.width() - glyph.width() + 1) / 2 + shift,
                    Rect.top() + (Rect.height() - glyph.height() + 1) / 2 + shift, glyph);
}

bool DrawThemedCaptionButton(TCanvas& Canvas, const QRect& Rect, int Kind, bool Pressed, bool Hot, bool FormActive,
                             themes::TVisualStyleServices* Services) {
  themes::TVisualStyleServices& services = Services ? *Services : themes::GetVisualStyleServices();
  // Caption buttons follow whether the style is in use at all, not whether controls
  // are themed: a style may theme the frame and leave the controls classic.
  if (!themes::UxThemeInUse() || !services.ThemeHandle(themes::ecWindow)) return false;
  themes::ThemeElementDetails details = themes::TVisualStyleServices::WindowElementDetails(Kind);
  // Pressed wins over hot, and hot wins over an inactive form. The state numbers go to the style
  // as they are.
  details.State = Pressed ? 3 : Hot ? 2 : !FormActive ? 5 : 1;
  const themes::TRect r = ToTRect(Rect);
  // Only S_OK counts as drawn. A false return makes PaintNonClient draw the classic button
  // instead.
  return services.DrawThemedElement(&Canvas, details, r) == themes::S_OK;
}

// The layer over the frame: paints what the procedures paint on WM_NCPAINT and turns
// the mouse into non-client messages of the form.
class TFormFrame::TLayer : public QWidget {
 public:
  TLayer(TFormFrame* Frame, QWidget* Form) : QWidget(Form), FFrame(Frame) {
    setObjectName(QStringLiteral("zel_form_frame_layer"));
    // Mouse tracking lets moves with no button held reach the layer, so they become
    // WM_NCMOUSEMOVE.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QWidget* form = FFrame ? FFrame->Form() : nullptr;
    if (!form) return;
    // The frame is drawn at the pixel density it is shown at (a scaled screen, or a
    // picture taken at another scale), so its glyphs are never enlarged afterwards.
    QPainter painter(this);
    const qreal dpr = PaintDensity(painter);
    // The image has device pixels: with dpr 1.5, a 200x100 form gives a 300x150 image. Drawing it
    // into the form's logical size maps it back one to one.
    QImage image(form->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
      // The block ends the canvas's lifetime before the image is drawn onto the layer.
      TCanvas canvas(image);
      // The form's subclassed procedure receives this, and WindowProc passes the canvas to
      // PaintNonClient.
      Perform(form, WM_NCPAINT, AsWParam(&canvas));
    }
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(form->size())), image);
  }

  void mouseMoveEvent(QMouseEvent* Event) override { Send(Event, WM_NCMOUSEMOVE, WM_MOUSEMOVE); }
  void mousePressEvent(QMouseEvent* Event) override {
    // Only the left button is forwarded, so right and middle clicks on the frame do nothing.
    if (Event->button() == Qt::LeftButton) Send(Event, WM_NCLBUTTONDOWN, WM_LBUTTONDOWN);
  }
  // Qt gives a double click as press, release, double-click, release; the system as
  // down, up, double-click, up: the same sequence.
  void mouseDoubleClickEvent(QMouseEvent* Event) override {
    if (Event->button() == Qt::LeftButton) Send(Event, WM_NCLBUTTONDBLCLK, WM_LBUTTONDBLCLK);
  }
  void mouseReleaseEvent(QMouseEvent* Event) override {
    if (Event->button() == Qt::LeftButton) Send(Event, WM_NCLBUTTONUP, WM_LBUTTONUP);
  }
  void leaveEvent(QEvent*) override {
    // Tells the form the mouse has left the frame.
    if (QWidget* form = FFrame ? FFrame->Form() : nullptr) Perform(form, CM_MOUSELEAVE);
  }

 private:
  // Over the frame: a hit-test, then the non-client message with its answer. Dragged
  // over the client area (the layer holds the mouse while a button is down): the
  // client message, as the form would get it.
  void Send(QMouseEvent* Event, uint32_t NonClient, uint32_t Client) {
    // Qt goes on with the layer and its window after this: the handlers of what the
    // messages reach wait until it is done.
    const TQtRaisedHandlers::TInsideQt inside(FRaised);
    // A QPointer becomes null if a handler deletes the form. It is checked again before the second
    // message.
    QPointer<QWidget> form = FFrame ? FFrame->Form() : nullptr;
    if (!form) return;
    const QPoint p = Event->position().toPoint();
    // The layer covers the form's rect from 0,0, so layer coordinates are form coordinates.
    const intptr_t lp = PointToLParam(p);
    if (FFrame->ClientRect().contains(p)) {
      // buttons() holds the state after the event, so MK_LBUTTON is set during a drag and clear on
      // the release itself.
      uintptr_t flags = (Event->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0;
      Perform(form, Client, flags, lp);
      return;
    }
    // The hit code becomes the WParam of the non-client message, which is where WindowProc's
    // WM_NCLBUTTONDOWN and WM_NCLBUTTONUP read it.
    const intptr_t hit = Perform(form, WM_NCHITTEST, 0, lp);
    // The form is checked again because the hit-test handling may have removed it.
    if (form) Perform(form, NonClient, static_cast<uintptr_t>(hit), lp);
  }

  // The frame goes before the layer when the form's children are deleted.
  QPointer<TFormFrame> FFrame;
  TQtRaisedHandlers FRaised{this};
};

TFormFrame* TFormFrame::Find(QWidget* Form) {
  if (!Form) return nullptr;
  for (QObject* child : Form->children())
    if (auto* frame = dynamic_cast<TFormFrame*>(child)) return frame;
  return nullptr;
}

TFormFrame& TFormFrame::Of(QWidget* Form) {
  if (TFormFrame* frame = Find(Form)) return *frame;
  // The frame takes the form as its parent, so the form deletes it.
  return *new TFormFrame(Form);
}

TFormFrame::TFormFrame(QWidget* Form) : QObject(Form), FForm(Form) {
  setObjectName(QStringLiteral("zel_form_frame"));
  if (Form->isWindow()) {
    const bool visible = Form->isVisible();
    // In Qt, changing the window flags hides a visible window, so it is shown again afterwards.
    Form->setWindowFlag(Qt::FramelessWindowHint, true);
    if (visible) Form->show();
  }
  // The layer must exist before Relayout, which returns early without it.
  FLayer = new TLayer(this, Form);
  FSubclass.Install(Form, [this](TMessage& Message) { WindowProc(Message); });
  Relayout();
  FLayer->show();
}

// Takes WindowProc out of the form's message chain before the frame is freed.
TFormFrame::~TFormFrame() { FSubclass.Remove(true); }

void TFormFrame::SetBorderStyle(TFormBorderStyle Value) {
  // Setting the same style does not trigger a relayout.
  if (Value == FBorderStyle) return;
  FBorderStyle = Value;
  Relayout();
}

// Sizeable styles use the sizing frame, which gives 4 from GetSystemMetrics. Every other framed
// style uses the dialog frame, which gives 3.
int TFormFrame::FrameWidth() const {
  switch (FBorderStyle) {
    case bsNone: return 0;
    case bsSizeable:
    case bsSizeToolWin: return GetSystemMetrics(SM_CXFRAME);
    default: return GetSystemMetrics(SM_CXDLGFRAME);
  }
}

// Single and sizeable forms get close, maximise and minimise. The other framed styles get only
// close, because ButtonRect gives close index 0 and drops indices at or above the count.
int TFormFrame::ButtonCount() const {
  switch (FBorderStyle) {
    case bsNone: return 0;
    case bsSingle:
    case bsSizeable: return 3;
    default: return 1;
  }
}

QRect TFormFrame::CaptionRect() const {
  if (!FForm || FBorderStyle == bsNone) return {};
  const bool tool = FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin;
  const int fw = FrameWidth();
  // The caption is one pixel shorter than the metric: 18 for normal forms and 15 for tool windows.
  const int height = GetSystemMetrics(tool ? SM_CYSMCAPTION : SM_CYCAPTION) - 1;
  // The caption spans between the side frames: a 300-wide form with fw 4 gives x 4, width 292.
  return QRect(fw, fw, FForm->width() - 2 * fw, height);
}

QRect TFormFrame::ClientRect() const {
  if (!FForm) return {};
  const int fw = FrameWidth();
  // QRect::bottom() is inclusive: a caption at y 4 with height 18 has bottom 21, so the client
  // area starts at 23 and leaves row 22 as the line.
  const int top = FBorderStyle == bsNone ? 0 : CaptionRect().bottom() + 2;  // a line under the caption
  return QRect(fw, top, FForm->width() - 2 * fw, FForm->height() - top - fw);
}

QRect TFormFrame::ButtonRect(intptr_t Hit) const {
  const int count = ButtonCount();
  // Close is index 0 at the far right, then maximise, then minimise.
  int index = Hit == HTCLOSE ? 0 : Hit == HTMAXBUTTON ? 1 : Hit == HTMINBUTTON ? 2 : -1;
  if (!FForm || index < 0 || index >= count) return {};
  const bool tool = FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin;
  const int w = GetSystemMetrics(tool ? SM_CXSMSIZE : SM_CXSIZE) - 2;
  const int h = GetSystemMetrics(tool ? SM_CYSMSIZE : SM_CYSIZE) - 4;
  const int fw = FrameWidth();
  // Close stands apart from the other two by 2 pixels; maximise and minimise touch.
  int right = FForm->width() - fw - 2 - index * w - (index > 0 ? 2 : 0);
  return QRect(right - w, fw + GetSystemMetrics(SM_CXEDGE), w, h);
}

intptr_t TFormFrame::HitTest(QPoint Point) const {
  // Points outside the form give HTNOWHERE.
  if (!FForm || !FForm->rect().contains(Point)) return HTNOWHERE;
  if (FBorderStyle == bsNone || ClientRect().contains(Point)) return HTCLIENT;
  // Buttons are tested before the caption, so pressing one does not start a window move.
  for (const intptr_t hit : {HTCLOSE, HTMAXBUTTON, HTMINBUTTON})
    if (ButtonRect(hit).contains(Point)) return hit;
  const int fw = FrameWidth();
  const QRect inner = FForm->rect().adjusted(fw, fw, -fw, -fw);
  // Whatever is inside the frame ring but not in the client area or a button is caption, including
  // the line under it.
  if (inner.contains(Point)) return HTCAPTION;
  // Fixed styles do not resize, so the whole ring counts as border.
  if (FBorderStyle != bsSizeable && FBorderStyle != bsSizeToolWin) return HTBORDER;
  // Corners reach along the edges by a caption button's width.
  const int corner = GetSystemMetrics(SM_CXSIZE);
  const bool left = Point.x() < corner, right = Point.x() >= FForm->width() - corner;
  const bool top = Point.y() < corner, bottom = Point.y() >= FForm->height() - corner;
  // For a 300x200 form with fw 4 and a corner of 18: (10,2) gives HTTOPLEFT, (150,2) gives HTTOP
  // and (290,2) gives HTTOPRIGHT.
  if (Point.y() < fw) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
  if (Point.y() >= FForm->height() - fw) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
  if (Point.x() < fw) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
  // Only the right strip is left at this point.
  return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
}

void TFormFrame::PaintNonClient(TCanvas& Canvas) {
  if (!FForm || FBorderStyle == bsNone) return;
  QPainter& p = Canvas.Painter();
  const QRect window = FForm->rect();
  // This fills the whole form. The layer's mask keeps the fill off the client area.
  p.fillRect(window, ToQColor(clBtnFace));
  Edge(p, window, cl3DLight, cl3DDkShadow);
  Edge(p, window.adjusted(1, 1, -1, -1), clBtnHighlight, clBtnShadow);
  const QRect caption = CaptionRect();
  // The gradient runs left to right, from the caption colour to its gradient partner, and uses the
  // active or inactive pair to match FActive.
  QLinearGradient gradient(caption.topLeft(), caption.topRight());
  gradient.setColorAt(0, ToQColor(FActive ? clActiveCaption : clInactiveCaption));
  gradient.setColorAt(1, ToQColor(SysColor(FActive ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION)));
  p.fillRect(caption, gradient);
  // The title ends before the leftmost caption button.
  int textRight = caption.right() - 2;
  for (const intptr_t hit : {HTCLOSE, HTMAXBUTTON, HTMINBUTTON})
    if (const QRect r = ButtonRect(hit); !r.isEmpty()) textRight = std::min(textRight, r.left() - 2);
  QFont font = FForm->font();
  font.setBold(true);
  // The text is 6 pixels shorter than the caption: 12 pixels for normal forms and 9 for tool
  // windows.
  font.setPixelSize(caption.height() - 6);
  p.setFont(font);
  p.setPen(ToQColor(FActive ? clCaptionText : clInactiveCaptionText));
  const QRect textRect(caption.left() + 3, caption.top(), textRight - caption.left() - 3, caption.height());
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             QFontMetrics(font).elidedText(FForm->windowTitle(), Qt::ElideRight, textRect.width()));
  const bool tool = FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin;
  const bool maximized = FForm->isMaximized();
  struct Button {
    intptr_t hit;
    TCaptionGlyph glyph;
    int kind;
  };
  // When maximised, the middle button gets the restore glyph and kind. Tool windows use their own
  // close kind.
  const Button buttons[] = {{HTCLOSE, cgClose, tool ? 62 : 57},
                            {HTMAXBUTTON, maximized ? cgRestore : cgMaximize, maximized ? 72 : 52},
                            {HTMINBUTTON, cgMinimize, 42}};
  for (const Button& b : buttons) {
    const QRect r = ButtonRect(b.hit);
    if (r.isEmpty()) continue;
    // Hot is always passed as false, so themed buttons never show a hover state from here.
    const bool pressed = FPressedHit == b.hit;
    // Tool windows use the small glyph set.
    if (!DrawThemedCaptionButton(Canvas, r, b.kind, pressed, false, FActive))
      DrawClassicCaptionButton(p, r, b.glyph, tool, pressed);
  }
}

void TFormFrame::Invalidate() {
  // update() only schedules a repaint, and the layer's paintEvent then sends WM_NCPAINT again.
  if (FLayer) FLayer->update();
}

QWidget* TFormFrame::Layer() const { return FLayer; }

void TFormFrame::Relayout() {
  if (!FForm || !FLayer) return;
  const QRect client = ClientRect();
  // The margins keep the form's layout inside the client rect. QRect::right() is inclusive, so
  // with width 300 and a client area at x 4, width 292, right is 295 and the right margin is
  // 300-295-1 = 4.
  FForm->setContentsMargins(client.left(), client.top(), FForm->width() - client.right() - 1,
                            FForm->height() - client.bottom() - 1);
  FLayer->setGeometry(FForm->rect());
  // The mask limits the layer to the frame ring, so the form's children show and take the mouse in
  // the client area.
  FLayer->setMask(QRegion(FForm->rect()).subtracted(QRegion(client)));
  // Raising keeps the layer above children added later. CM_CONTROLLISTCHANGE runs this again.
  FLayer->raise();
  Invalidate();
}

namespace {

// These client mouse messages trigger the extra hit-test in WindowProc.
bool IsClientMouseMessage(uint32_t Msg) {
  switch (Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return true;
    default:
      return false;
  }
}

// Only a mouse event Qt is delivering counts. A message sent with no such event in progress skips
// the hit-test.
bool IsMouseEvent(const QEvent* Event) {
  if (!Event) return false;
  switch (Event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TFormFrame::WindowProc(TMessage& Message) {
  // The system asks the window that gets a mouse message where the mouse is first. The
  // form gets the mouse itself over its bare client area and, above all, while it holds
  // the mouse (a caption button pressed): the hit-test tells the procedures whether the
  // mouse is over what they drew, wherever it has gone since the press.
  if (IsClientMouseMessage(Message.Msg) && FForm && IsMouseEvent(CurrentEvent())) {
    // The hit-test result is dropped. The guard returns if handling the hit-test deleted the frame
    // or the form.
    const QPointer<TFormFrame> alive(this);
    Perform(FForm, WM_NCHITTEST, 0, Message.LParam);
    if (!alive || !FForm) return;
  }
  switch (Message.Msg) {
    case WM_NCHITTEST:
      Message.Result = HitTest(LParamToPoint(Message.LParam));
      return;
    case WM_NCPAINT:
      // A null canvas in WParam paints nothing.
      if (auto* canvas = FromParam<TCanvas>(Message.WParam)) PaintNonClient(*canvas);
      return;
    case WM_NCACTIVATE:
      FActive = Message.WParam != 0;
      Invalidate();
      Message.Result = 1;
      return;
    // Moves over the frame are swallowed and give no hover feedback.
    case WM_NCMOUSEMOVE:
      return;
    case WM_NCLBUTTONDOWN: {
      const auto hit = static_cast<intptr_t>(Message.WParam);
      QWindow* window = FForm ? FForm->windowHandle() : nullptr;
      if (hit == HTCLOSE || hit == HTMAXBUTTON || hit == HTMINBUTTON) {
        // Only the button is remembered here. Its action waits until the release lands on the same
        // button.
        FPressedHit = hit;
        Invalidate();
      } else if (hit == HTCAPTION && window) {
        window->startSystemMove();
      } else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT && window) {
        // The table is indexed by hit minus HTLEFT, so its order must match the consecutive hit
        // codes from HTLEFT to HTBOTTOMRIGHT.
        static const Qt::Edges kEdges[] = {Qt::LeftEdge, Qt::RightEdge, Qt::TopEdge, Qt::TopEdge | Qt::LeftEdge,
                                           Qt::TopEdge | Qt::RightEdge, Qt::BottomEdge,
                                           Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge};
        window->startSystemResize(kEdges[hit - HTLEFT]);
      }
      return;
    }
    case WM_NCLBUTTONDBLCLK:
      // A double click on the caption toggles maximise only for the sizeable styles.
      if (static_cast<intptr_t>(Message.WParam) == HTCAPTION && FForm &&
          (FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin))
        FForm->isMaximized() ? FForm->showNormal() : FForm->showMaximized();
      return;
    case WM_NCLBUTTONUP: {
      // The press is cleared whatever happens next, so a release that does not match still ends
      // it.
      const intptr_t pressed = std::exchange(FPressedHit, HTNOWHERE);
      if (pressed == HTNOWHERE) return;
      Invalidate();
      // A release over anything other than the pressed button cancels it with only a repaint.
      if (pressed != static_cast<intptr_t>(Message.WParam) || !FForm) return;
      if (pressed == HTCLOSE) FForm->close();
      if (pressed == HTMAXBUTTON) FForm->isMaximized() ? FForm->showNormal() : FForm->showMaximized();
      if (pressed == HTMINBUTTON) FForm->showMinimized();
      return;
    }
    default:
      break;
  }
  const uint32_t msg = Message.Msg;
  const uintptr_t wparam = Message.WParam;
  const QPointer<TFormFrame> alive(this);
  // msg and wparam were copied before this call, so the follow-up below does not depend on what
  // the previous procedure leaves in Message.
  FSubclass.CallPrevious(Message);
  if (!alive) return;  // the form went while the message was handled
  switch (msg) {
    case WM_LBUTTONUP:
      // A release that arrives as WM_LBUTTONUP, after a drag from a caption button into the client
      // area, cancels the press without running its action.
      if (std::exchange(FPressedHit, HTNOWHERE) != HTNOWHERE) Invalidate();
      break;
    case WM_SIZE:
    case CM_CONTROLLISTCHANGE:
      // A new size or a change in children recomputes the margins and the mask, and raises the
      // layer again.
      Relayout();
      break;
    case CM_TEXTCHANGED:
      Invalidate();
      break;
    case WM_ACTIVATE:
      // The system tells the frame through the procedures, so they repaint too.
      if (FForm) Perform(FForm, WM_NCACTIVATE, wparam != 0 ? 1 : 0);
      break;
    default:
      break;
  }
}

}  // namespace components
