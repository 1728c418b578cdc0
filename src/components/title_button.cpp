#include "components/title_button.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <stdexcept>

#include "base/timing.h"
#include "components/caption_frame.h"
#include "platform/os/tick.h"
#include "ui/ui_component.h"

namespace components {

using namespace ui;

namespace {

uint16_t& NextId() {
  static uint16_t next = 200;
  return next;
}

// The mouse capture: one window of the program holds it at a time. Qt grabs the mouse
// for the widget; the window that loses the capture is told with WM_CAPTURECHANGED.
QPointer<QWidget>& CaptureWindow() {
  static QPointer<QWidget> window;
  return window;
}

// Whether the capture window followed the mouse with its buttons up before it took the
// capture: Qt gives a widget without mouse tracking no such moves, the system gives the
// capture window every move.
bool& CaptureWindowTracked() {
  static bool tracked = false;
  return tracked;
}

// The capture goes from its window, which is told who has it now (nullptr: nobody).
void LoseCapture(QWidget* To) {
  QPointer<QWidget> old = CaptureWindow();
  CaptureWindow() = nullptr;
  if (!old) return;
  old->releaseMouse();
  old->setMouseTracking(CaptureWindowTracked());
  Perform(old, WM_CAPTURECHANGED, 0, AsLParam(To));
}

void SetCapture(QWidget* Window) {
  if (CaptureWindow() != Window) {
    LoseCapture(Window);
    if (Window) {
      CaptureWindowTracked() = Window->hasMouseTracking();
      Window->setMouseTracking(true);
    }
  }
  CaptureWindow() = Window;
  if (Window && Window->isVisible()) Window->grabMouse();
}

bool IsToolWindow(QWidget* Form) {
  TFormFrame* frame = TFormFrame::Find(Form);
  return frame && (frame->BorderStyle() == bsToolWindow || frame->BorderStyle() == bsSizeToolWin);
}

// The rows the cursor shows, so the hint appears below it; the system's arrow when the
// cursor has no bitmap of its own.
int CursorHeight(QWidget* Form) {
  const QCursor cursor = Form ? Form->cursor() : QCursor();
  const QBitmap mask = cursor.mask();
  int rows = 20;
  if (!mask.isNull()) {
    const QImage image = mask.toImage();
    rows = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelIndex(x, y) != 0) {
          rows = y + 1;
          break;
        }
  }
  return std::min(rows, GetSystemMetrics(SM_CYCURSOR));
}

}  // namespace

VZelTitleButton::VZelTitleButton(TComponent* AOwner) : TComponent(AOwner) {
  auto* form = dynamic_cast<TUiForm*>(AOwner);
  if (!form || !form->Widget()) throw std::runtime_error(TitleButtonOwnerError);
  FForm = form->Widget();
  TFormFrame::Of(FForm);  // the caption the button lives in
  FSubclass.Install(FForm, [this](TMessage& Message) { WindowProc(Message); });
  FId = NextId()++;
  // A resting mouse makes no events: the timer wakes the loop once the hint pause is
  // over, so the application goes idle again and the hint can show.
  FHintTimer = std::make_unique<QTimer>();
  FHintTimer->setSingleShot(true);
  QObject::connect(FHintTimer.get(), &QTimer::timeout, [] {});
  VZelApplicationEvents& multicaster = TitleButtonZelAppEvents();
  multicaster.SetIdleHandler(this, [this](TComponent* Sender, bool& Done) { AppIdle(Sender, Done); });
  multicaster.SetHintHandler(this, [this](TComponent* Sender) { AppHint(Sender); });
  FreeNotification(&multicaster);
  Repaint();
}

VZelTitleButton::~VZelTitleButton() {
  FRaised.Drop();  // the messages below must not run them on a button half gone
  NotifyDestroying();  // the multicaster drops this button's record
  HideHint();
  if (FHintPauseSaved) ApplicationHints().HintPause = FSavedHintPause;
  if (FTracking) {
    FTracking = false;
    ApplicationHints().ShowHint = FSavedShowHint;
    if (FCaptured && CaptureWindow() == FForm) LoseCapture(nullptr);
  }
  const bool repaint = !FFormDestroyed && FForm;
  FVisible = false;
  FSubclass.Remove(repaint);
  if (repaint) Repaint();
}

void VZelTitleButton::SetBtnPosition(int Value) {
  FBtnPosition = Value;
  Repaint();
}

void VZelTitleButton::SetGap(int Value) {
  FGap = Value;
  Repaint();
}

void VZelTitleButton::SetGlyph(const QImage& Value) {
  FGlyph = Value;
  if (FKind == titleBtnKindCustom) Repaint();
}

void VZelTitleButton::SetKeepPressed(bool Value) {
  FKeepPressed = Value;
  FPressed = false;
  FLatched = false;
}

void VZelTitleButton::SetKind(TitleBtnKind Value) {
  FKind = Value;
  Repaint();
}

void VZelTitleButton::SetVisible(bool Value) {
  FVisible = Value;
  if (!Value) FRect = QRect();
  Repaint();
}

void VZelTitleButton::Repaint() {
  if (!FForm) return;
  QWidget* focused = QApplication::focusWidget();
  const bool active = FForm->isActiveWindow() || (focused && FForm->isAncestorOf(focused));
  Perform(FForm, WM_NCACTIVATE, active ? 1 : 0);
}

QRect VZelTitleButton::ComputeRect() const {
  if (!FForm || !FVisible) return {};
  TFormFrame* frame = TFormFrame::Find(FForm);
  const TFormBorderStyle border = frame ? frame->BorderStyle() : bsSizeable;
  const bool tool = border == bsToolWindow || border == bsSizeToolWin;
  int x = FForm->width() - FGap;
  int y = GetSystemMetrics(SM_CXEDGE);
  const int w = GetSystemMetrics(tool ? SM_CXSMSIZE : SM_CXSIZE) - 2;
  const int h = GetSystemMetrics(tool ? SM_CYSMSIZE : SM_CYSIZE) - 4;
  int buttons = 1, extra = 1;
  if (border == bsNone) buttons = extra = 0;
  if (border == bsSingle || border == bsSizeable) buttons = 3, extra = 2;
  x -= 2 * GetSystemMetrics(SM_CXDLGFRAME) + buttons * w + 2 * extra;
  int frameWidth;
  if (FForm->isMinimized()) {
    y += GetSystemMetrics(SM_CYDLGFRAME);
    x += 1;
    frameWidth = 0;
  } else if (border != bsSizeable && border != bsSizeToolWin) {
    y += GetSystemMetrics(SM_CYDLGFRAME);
    x -= GetSystemMetrics(SM_CXDLGFRAME) - 1;
    frameWidth = GetSystemMetrics(SM_CXDLGFRAME);
  } else {
    y = GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CYFRAME);
    x -= GetSystemMetrics(SM_CXFRAME);
    frameWidth = GetSystemMetrics(SM_CXFRAME);
  }
  x -= (FBtnPosition + 1) * w;
  // Drawn shifted right by the frame width, and hit-tested where it is drawn. The
  // frame lays out its own buttons the same way in both looks, so the themed look
  // needs no further shift.
  return QRect(x + frameWidth, y, w, h);
}

void VZelTitleButton::Paint(TCanvas& Canvas) {
  FRect = ComputeRect();
  if (FRect.isEmpty()) return;
  if (!FPaintOffscreen) {
    PaintButton(Canvas, FRect);
    return;
  }
  const qreal dpr = Canvas.Image().devicePixelRatioF();
  QImage image(FRect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  {
    TCanvas offscreen(image);
    offscreen.Painter().setRenderHints(Canvas.Painter().renderHints());
    PaintButton(offscreen, QRect(QPoint(0, 0), FRect.size()));
  }
  Canvas.Painter().drawImage(FRect.topLeft(), image);
}

void VZelTitleButton::PaintButton(TCanvas& Canvas, const QRect& Rect) {
  QPainter& p = Canvas.Painter();
  const bool small = IsToolWindow(FForm);
  if (FKind == titleBtnKindCustom) {
    const QRect inner = Rect.adjusted(2, 2, -2, -2);
    p.fillRect(inner, ToQColor(clBtnFace));
    if (!FGlyph.isNull()) {
      const int shift = FPressed ? 2 : 1;
      p.drawImage(inner.translated(shift, shift), FGlyph);
    }
    return;
  }
  if (FKind == titleBtnKindTrayMinimize) {
    DrawClassicCaptionButton(p, Rect, cgTray, small, FPressed);
    return;
  }
  struct Look {
    TCaptionGlyph glyph;
    int kind;
  };
  static const Look kLooks[] = {{cgClose, 57}, {cgMaximize, 52}, {cgMinimize, 42}, {cgRestore, 72}, {cgHelp, 82}};
  Look look = kLooks[FKind];
  if (FKind == titleBtnKindClose && small) look.kind = 62;
  if (!DrawThemedCaptionButton(Canvas, Rect, look.kind, FPressed, FHot, FFormActive))
    DrawClassicCaptionButton(p, Rect, look.glyph, small, FPressed);
}

void VZelTitleButton::SetPressed(bool Value) {
  if (Value == FPressed) return;
  FPressed = Value;
  Repaint();
}

void VZelTitleButton::SetHot(bool Value) {
  if (Value == FHot) return;
  FHot = Value;
  if (Value) {
    FHotTick = os::GetTickCount();
    FHintSuppressed = false;
    FHintTimer->start(ApplicationHints().HintPause + 1);
  } else {
    FHintTimer->stop();
    HideHint();
    FHintSuppressed = true;
  }
  Repaint();
}

void VZelTitleButton::StartTracking() {
  FTracking = true;
  FCaptured = true;
  SetCapture(FForm);
  FSavedShowHint = ApplicationHints().ShowHint;
  ApplicationHints().ShowHint = false;
}

// Tracking is over before the capture goes, so the capture change it causes finds
// nothing more to do.
void VZelTitleButton::EndTracking() {
  if (!FTracking) return;
  FTracking = false;
  FLatched = false;
  ApplicationHints().ShowHint = FSavedShowHint;
  if (FCaptured && CaptureWindow() == FForm) LoseCapture(nullptr);
  FCaptured = false;
}

void VZelTitleButton::HideHint() {
  if (FHintWindow) {
    FHintWindow->hide();
    delete FHintWindow;
    FHintWindow = nullptr;
  }
  FHintShown = false;
}

QWidget* VZelTitleButton::ControlAt(QPoint Global) const {
  if (FHot) return nullptr;
  QWidget* window = QApplication::topLevelAt(Global);
  if (!window) return nullptr;
  QWidget* control = window->childAt(window->mapFromGlobal(Global));
  // The frame's layer is part of the window, not a control on it.
  if (control && control->objectName() == QStringLiteral("zel_form_frame_layer")) control = nullptr;
  return control ? control : window;
}

// The message goes through the procedures under this one first, other title buttons'
// among them, and this one's code goes on afterwards: a handler run in the middle of it
// could free what is still to be read (the button, its form, a button above it in the
// chain, or the form Qt is delivering an event to). The handlers wait until the
// outermost procedure has returned, and while Qt delivers one of the form's events
// (the message came from it), until Qt is done with it.
void VZelTitleButton::WindowProc(TMessage& Message) {
  std::optional<TQtRaisedHandlers::TInsideQt> inside;
  if (CurrentEvent()) inside.emplace(FRaised);
  FRaised.Call([&] { HandleMessage(Message); });
}

void VZelTitleButton::RaiseClick() {
  // The handler runs from a copy: freeing the button frees OnClick too.
  FRaised.Raise(0, [this] { if (const TNotifyEvent handler = OnClick) handler(this); }, "VZelTitleButton click");
}

void VZelTitleButton::RaiseControlEvent(bool Click, QPoint Global) {
  const QPointer<QWidget> control = ControlAt(Global);
  FRaised.Raise(
      0,
      [this, Click, control, Global] {
        // The control may have gone while the handler waited.
        if (const VZelControlClickEvent handler = Click ? OnControlClick : OnControlMove)
          handler(this, control.data(), Global);
      },
      Click ? "VZelTitleButton control click" : "VZelTitleButton control move");
}

void VZelTitleButton::HandleMessage(TMessage& Message) {
  const QPointer<QObject> self(this);
  FSubclass.CallPrevious(Message);
  if (!self || !FForm) return;
  if (Message.Msg == WM_DESTROY) {
    FFormDestroyed = true;
    EndTracking();
    FPressed = false;
    return;
  }
  if (Destroying() || !FVisible) return;
  switch (Message.Msg) {
    case WM_NCHITTEST:
      if (Message.Result == HTCAPTION && FRect.contains(LParamToPoint(Message.LParam))) {
        if (FTracking) SetPressed(true);
        Message.Result = FId;
        SetHot(true);
      } else {
        if (!FLatched) SetPressed(false);
        SetHot(false);
      }
      break;
    case WM_NCPAINT:
      if (auto* canvas = FromParam<TCanvas>(Message.WParam)) Paint(*canvas);
      break;
    case WM_NCACTIVATE:
      FFormActive = Message.WParam == 1;
      break;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      if (Message.WParam == FId) {
        SetPressed(true);
        if (!FTracking) StartTracking();
      } else if (!FLatched) {
        SetPressed(false);
        EndTracking();
      }
      break;
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE:
      if (FPressed && OnControlMove) RaiseControlEvent(false, FForm->mapToGlobal(LParamToPoint(Message.LParam)));
      break;
    case WM_NCLBUTTONUP:
    case WM_LBUTTONUP: {
      if (!FTracking) break;
      const QPoint global = FForm->mapToGlobal(LParamToPoint(Message.LParam));
      if (FLatched) {
        EndTracking();
        SetPressed(false);
        if (OnControlClick) RaiseControlEvent(true, global);
      } else if (!FKeepPressed) {
        EndTracking();
        if (FPressed) {
          SetPressed(false);
          if (OnClick) RaiseClick();
        }
      } else {
        FLatched = true;
        if (FPressed && OnClick) RaiseClick();
      }
      break;
    }
    case WM_CAPTURECHANGED: {
      if (!FTracking) break;
      const bool latched = FLatched;
      FTracking = false;
      FLatched = false;
      FCaptured = false;
      ApplicationHints().ShowHint = FSavedShowHint;
      const bool otherWindow = Message.LParam != 0 && Message.LParam != AsLParam(FForm.data());
      SetPressed(false);
      if (latched && otherWindow && OnControlClick) RaiseControlEvent(true, QCursor::pos());
      break;
    }
    case WM_ACTIVATE:
      // Another window of the program becoming active takes the mouse from this one.
      if (Message.WParam == 0 && FTracking && CaptureWindow() == FForm) LoseCapture(QApplication::activeWindow());
      break;
    case CM_MOUSELEAVE:
      SetHot(false);
      break;
    default:
      break;
  }
}

void VZelTitleButton::AppIdle(TComponent*, bool&) {
  TApplicationHints& hints = ApplicationHints();
  if (FHintShown || FHintSuppressed || !FHot || FHint.empty()) return;
  if (!TimeoutElapsed(FHotTick, static_cast<uint32_t>(std::max(hints.HintPause, 0)), os::GetTickCount())) return;
  FSavedHintPause = hints.HintPause;
  FHintPauseSaved = true;
  hints.HintPause = hints.HintShortPause;
  FHintWindow = new QLabel(nullptr, Qt::ToolTip);
  FHintWindow->setTextFormat(Qt::PlainText);  // a hint is shown as written
  FHintWindow->setText(ToQ(FHint));
  FHintWindow->setAlignment(Qt::AlignCenter);
  FHintWindow->setAutoFillBackground(true);
  QPalette palette = FHintWindow->palette();
  palette.setColor(QPalette::Window, ToQColor(hints.HintColor));
  palette.setColor(QPalette::WindowText, ToQColor(clInfoText));
  FHintWindow->setPalette(palette);
  const QRect text = QFontMetrics(FHintWindow->font()).boundingRect(QRect(), 0, FHintWindow->text());
  FHintWindow->setGeometry(QRect(QCursor::pos() + QPoint(0, CursorHeight(FForm)), QSize(text.width() + 6, text.height() + 3)));
  FHintWindow->show();
  FHintShown = true;
}

void VZelTitleButton::AppHint(TComponent*) {
  if (!FHintSuppressed) return;
  if (FHintPauseSaved) {
    ApplicationHints().HintPause = FSavedHintPause;
    FHintPauseSaved = false;
  }
  FHintSuppressed = false;
}

}  // namespace components
