#include "ui/window_proc.h"

#include <QApplication>
#include <QChildEvent>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os/event_loop.h"
#include "ui/canvas.h"
#include "ui/message_controls.h"
#include "ui/window_helpers.h"

namespace ui {

namespace {

// The message being dispatched to a control: its default procedure marks that it was
// reached, and a Qt event delivered as a message is kept for the procedures to read.
struct TDispatchFrame {
  QWidget* Control = nullptr;
  bool ReachedDefault = false;
  QEvent* Event = nullptr;
};
thread_local TDispatchFrame* CurrentFrame = nullptr;

class TPostedMessageEvent : public QEvent {
 public:
  explicit TPostedMessageEvent(const TMessage& Message) : QEvent(PostedMessageEventType()), FMessage(Message) {}
  TMessage FMessage;
};

class TWindowProcHost;
std::unordered_map<const QWidget*, TWindowProcHost*>& Hosts() {
  static std::unordered_map<const QWidget*, TWindowProcHost*> hosts;
  return hosts;
}

// Runs Proc (a copy: a procedure may replace itself while it runs) on Message for
// Control; true when the control's default procedure was reached.
bool RunProc(QWidget* Control, TWndMethod Proc, TMessage& Message, QEvent* Event) {
  TDispatchFrame frame{Control, false, Event};
  TDispatchFrame* outer = std::exchange(CurrentFrame, &frame);
  struct Restore {
    TDispatchFrame* Outer;
    ~Restore() { CurrentFrame = Outer; }
  } restore{outer};
  Proc(Message);
  return frame.ReachedDefault;
}

// What the control paints, not only its background colour: a child erasing through its
// parent shows the parent's picture or gradient under itself.
void EraseWithBackground(QWidget* Control, TMessage& Message) {
  auto* canvas = FromParam<TCanvas>(Message.WParam);
  if (canvas) PaintWidgetOnly(Control, canvas->Painter(), Control->rect(), QPoint(0, 0));
  Message.Result = 1;
}

// Over the frame ring of a control: paints what the control's procedures paint on
// WM_NCPAINT, after Qt painted the control and its children. The mouse goes through.
class TNonClientLayer : public QWidget {
 public:
  explicit TNonClientLayer(QWidget* Control) : QWidget(Control), FControl(Control) {
    setObjectName(QStringLiteral("zel_nonclient_layer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    Relayout();
  }

  void Relayout() {
    setGeometry(FControl->rect());
    setMask(NonClientRegion(FControl));
    raise();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // At the density it is shown at, as the form's frame is.
    const qreal dpr = PaintDensity(painter);
    QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
      TCanvas canvas(image);
      TMessage message{WM_NCPAINT, AsWParam(&canvas), 0, 0};
      os::RunGuarded([&] { Dispatch(FControl, message); }, "non-client paint");
    }
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size())), image);
  }

 private:
  QWidget* FControl;
};

// Sits on a control as a child object and an event filter: holds its procedures and
// turns its Qt events into messages while a procedure of its own is installed.
class TWindowProcHost : public QObject {
 public:
  explicit TWindowProcHost(QWidget* Control) : QObject(Control), FControl(Control) {
    setObjectName(QStringLiteral("zel_window_proc"));
    FDefault = TWndMethod([Control](TMessage& Message) {
      if (CurrentFrame && CurrentFrame->Control == Control) CurrentFrame->ReachedDefault = true;
      if (Message.Msg == WM_ERASEBKGND) EraseWithBackground(Control, Message);
    });
    FProc = FDefault;
    Hosts()[Control] = this;
    Control->installEventFilter(this);
    ConnectControlMessages(Control, this);
  }

  // Runs while the control is in QWidget's destructor: the procedures hear WM_DESTROY
  // while the control is still a widget, so a subclasser can put things back.
  ~TWindowProcHost() override {
    if (!(FProc == FDefault)) {
      TMessage message{WM_DESTROY, 0, 0, 0};
      os::RunGuarded([&] { Dispatch(FControl, message); }, "window procedure");
    }
    Hosts().erase(FControl);
  }

  TWndMethod FProc;
  TWndMethod FDefault;

  // The layer over the frame ring exists while a procedure of its own is installed on
  // a control with a frame; it hides again with the default procedure back.
  void UpdateNonClientLayer() {
    const bool wanted = !(FProc == FDefault) && !NonClientRegion(FControl).isEmpty();
    if (wanted && !FLayer) FLayer = new TNonClientLayer(FControl);
    if (!FLayer) return;
    FLayer->setVisible(wanted);
    if (wanted) FLayer->Relayout();
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched != FControl) return false;
    if (FLayer && FLayer->isVisible()) {
      switch (Event->type()) {
        case QEvent::Resize:
        case QEvent::ChildPolished:
        case QEvent::StyleChange:
        case QEvent::LayoutRequest:
          FLayer->Relayout();
          break;
        default:
          break;
      }
    }
    if (Event->type() == PostedMessageEventType()) {
      TMessage message = static_cast<TPostedMessageEvent*>(Event)->FMessage;
      os::RunGuarded([&] { Dispatch(FControl, message); }, "posted message");
      return true;
    }
    if (FProc == FDefault) return false;
    if (Event->type() == TPrintClientEvent::EventType) {
      auto* ask = static_cast<TPrintClientEvent*>(Event);
      TMessage message{WM_PRINTCLIENT, AsWParam(ask->Canvas), PRF_CLIENT, 0};
      bool reached = true;
      os::RunGuarded([&] { reached = Dispatch(FControl, message); }, "print client");
      ask->Answered = !reached;
      return true;
    }
    TMessage message;
    if (!MessageFromEvent(FControl, Event, message)) return false;
    if (message.Msg == WM_THEMECHANGED) {
      // Qt tells one change of the look several times: it answers a theme change with a
      // style change, and an application style sheet over a control with a sheet of its
      // own restyles the control twice. The procedures hear the first of them only,
      // until the event loop comes round again.
      if (FThemeChangeTold) return false;
      FThemeChangeTold = true;
      QCoreApplication::postEvent(this, new QEvent(ThemeChangeToldEventType()));
    }
    bool reached = true;
    os::RunGuarded([&] { reached = DispatchEvent(message, Event); }, "window procedure");
    return !reached;
  }

  bool event(QEvent* Event) override {
    if (Event->type() == ThemeChangeToldEventType()) {
      FThemeChangeTold = false;
      return true;
    }
    return QObject::event(Event);
  }

 private:
  bool DispatchEvent(TMessage& Message, QEvent* Event) { return RunProc(FControl, FProc, Message, Event); }

  static QEvent::Type ThemeChangeToldEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  QWidget* FControl;
  QPointer<TNonClientLayer> FLayer;
  bool FThemeChangeTold = false;
};

TWindowProcHost* HostOf(QWidget* Control, bool Create) {
  if (!Control) return nullptr;
  auto it = Hosts().find(Control);
  if (it != Hosts().end()) return it->second;
  return Create ? new TWindowProcHost(Control) : nullptr;
}

uintptr_t MouseFlags(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers) {
  uintptr_t flags = 0;
  if (Buttons & Qt::LeftButton) flags |= MK_LBUTTON;
  if (Buttons & Qt::RightButton) flags |= MK_RBUTTON;
  if (Buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (Modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (Modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

uint32_t ButtonMessage(Qt::MouseButton Button, uint32_t Left, uint32_t Right, uint32_t Middle) {
  switch (Button) {
    case Qt::LeftButton: return Left;
    case Qt::RightButton: return Right;
    case Qt::MiddleButton: return Middle;
    default: return 0;
  }
}

intptr_t PackSize(QSize Size) { return PointToLParam(QPoint(Size.width(), Size.height())); }

}  // namespace

uintptr_t VirtualKey(int Key) {
  if ((Key >= Qt::Key_A && Key <= Qt::Key_Z) || (Key >= Qt::Key_0 && Key <= Qt::Key_9))
    return static_cast<uintptr_t>(Key);
  if (Key >= Qt::Key_F1 && Key <= Qt::Key_F24) return static_cast<uintptr_t>(0x70 + (Key - Qt::Key_F1));
  switch (Key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
  }
}

intptr_t PointToLParam(QPoint P) {
  const uint32_t packed = (static_cast<uint32_t>(static_cast<uint16_t>(P.y())) << 16) |
                          static_cast<uint16_t>(P.x());
  return static_cast<intptr_t>(packed);
}

QPoint LParamToPoint(intptr_t LParam) {
  const auto packed = static_cast<uint32_t>(LParam);
  return {static_cast<int16_t>(packed & 0xFFFF), static_cast<int16_t>(packed >> 16)};
}

TWndMethod GetWindowProc(QWidget* Control) {
  TWindowProcHost* host = HostOf(Control, true);
  return host ? host->FProc : TWndMethod();
}

void SetWindowProc(QWidget* Control, TWndMethod Proc) {
  TWindowProcHost* host = HostOf(Control, true);
  if (!host) return;
  host->FProc = Proc ? std::move(Proc) : host->FDefault;
  host->UpdateNonClientLayer();
}

QRegion NonClientRegion(const QWidget* Control) {
  const auto* frame = qobject_cast<const QFrame*>(Control);
  if (!frame || frame->frameWidth() <= 0) return {};
  return QRegion(frame->rect()).subtracted(QRegion(frame->contentsRect()));
}

void PaintNonClientArea(const QWidget* Control, QPainter& Painter) {
  const auto* frame = qobject_cast<const QFrame*>(Control);
  if (!frame || frame->frameWidth() <= 0) return;
  // The frame's own option, as QFrame fills it for its paint event.
  QStyleOptionFrame option;
  option.initFrom(frame);
  option.frameShape = frame->frameShape();
  option.rect = frame->frameRect();
  switch (frame->frameShape()) {
    case QFrame::Box:
    case QFrame::HLine:
    case QFrame::VLine:
    case QFrame::StyledPanel:
    case QFrame::Panel:
      option.lineWidth = frame->lineWidth();
      option.midLineWidth = frame->midLineWidth();
      break;
    default:
      option.lineWidth = frame->frameWidth();
      break;
  }
  if (frame->frameShadow() == QFrame::Sunken) option.state |= QStyle::State_Sunken;
  else if (frame->frameShadow() == QFrame::Raised) option.state |= QStyle::State_Raised;
  frame->style()->drawControl(QStyle::CE_ShapedFrame, &option, &Painter, frame);
}

bool IsInternalWidget(const QObject* Object) {
  return Object && Object->objectName().startsWith(QStringLiteral("zel_"));
}

TWndMethod DefaultWindowProc(QWidget* Control) {
  TWindowProcHost* host = HostOf(Control, true);
  return host ? host->FDefault : TWndMethod();
}

bool HasDefaultWindowProc(QWidget* Control) {
  TWindowProcHost* host = HostOf(Control, false);
  return !host || host->FProc == host->FDefault;
}

bool Dispatch(QWidget* Control, TMessage& Message) {
  TWindowProcHost* host = HostOf(Control, true);
  if (!host) return true;
  return RunProc(Control, host->FProc, Message, nullptr);
}

intptr_t Perform(QWidget* Control, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  TMessage message{Msg, WParam, LParam, 0};
  Dispatch(Control, message);
  return message.Result;
}

QEvent* CurrentEvent() { return CurrentFrame ? CurrentFrame->Event : nullptr; }

bool MessageFromEvent(QObject* Receiver, QEvent* Event, TMessage& Message) {
  Message = TMessage{};
  switch (Event->type()) {
    case QEvent::Paint: Message.Msg = WM_PAINT; return true;
    case QEvent::Resize:
      Message.Msg = WM_SIZE;
      Message.LParam = PackSize(static_cast<QResizeEvent*>(Event)->size());
      return true;
    case QEvent::Move: Message.Msg = WM_MOVE; return true;
    case QEvent::Show: Message.Msg = WM_SHOWWINDOW; Message.WParam = 1; return true;
    case QEvent::Hide: Message.Msg = WM_SHOWWINDOW; Message.WParam = 0; return true;
    case QEvent::Close: Message.Msg = WM_CLOSE; return true;
    case QEvent::FocusIn: Message.Msg = WM_SETFOCUS; return true;
    case QEvent::FocusOut: Message.Msg = WM_KILLFOCUS; return true;
    case QEvent::WindowActivate: Message.Msg = WM_ACTIVATE; Message.WParam = 1; return true;
    case QEvent::WindowDeactivate: Message.Msg = WM_ACTIVATE; Message.WParam = 0; return true;
    case QEvent::EnabledChange: Message.Msg = CM_ENABLEDCHANGED; return true;
    case QEvent::FontChange: Message.Msg = CM_FONTCHANGED; return true;
    case QEvent::PaletteChange: Message.Msg = CM_COLORCHANGED; return true;
    case QEvent::WindowTitleChange: Message.Msg = CM_TEXTCHANGED; return true;
    case QEvent::StyleChange:
    case QEvent::ThemeChange: Message.Msg = WM_THEMECHANGED; return true;
    case QEvent::Enter: Message.Msg = CM_MOUSEENTER; return true;
    case QEvent::Leave: Message.Msg = CM_MOUSELEAVE; return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(Event);
      const bool down = Event->type() == QEvent::KeyPress;
      // A key with Alt held, or Alt itself, is a system key.
      const bool system = (key->modifiers() & Qt::AltModifier) || key->key() == Qt::Key_Alt;
      Message.Msg = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
      Message.WParam = VirtualKey(key->key());
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(Event);
      const Qt::MouseButton b = mouse->button();
      switch (Event->type()) {
        case QEvent::MouseButtonPress:
          Message.Msg = ButtonMessage(b, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN); break;
        case QEvent::MouseButtonRelease:
          Message.Msg = ButtonMessage(b, WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP); break;
        case QEvent::MouseButtonDblClick:
          Message.Msg = ButtonMessage(b, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, 0); break;
        case QEvent::MouseMove: Message.Msg = WM_MOUSEMOVE; break;
        case QEvent::NonClientAreaMouseButtonPress:
          Message.Msg = ButtonMessage(b, WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN, 0); break;
        case QEvent::NonClientAreaMouseButtonRelease:
          Message.Msg = ButtonMessage(b, WM_NCLBUTTONUP, WM_NCRBUTTONUP, 0); break;
        case QEvent::NonClientAreaMouseButtonDblClick:
          Message.Msg = ButtonMessage(b, WM_NCLBUTTONDBLCLK, 0, 0); break;
        default: Message.Msg = WM_NCMOUSEMOVE; break;
      }
      if (Message.Msg == 0) return false;  // a button the procedures know no message of
      Message.WParam = MouseFlags(mouse->buttons(), mouse->modifiers());
      Message.LParam = PointToLParam(mouse->position().toPoint());
      return true;
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(Event);
      Message.Msg = WM_MOUSEWHEEL;
      const auto delta = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(wheel->angleDelta().y(), -32768, 32767)));
      Message.WParam = (uintptr_t{delta} << 16) | MouseFlags(wheel->buttons(), wheel->modifiers());
      Message.LParam = PointToLParam(wheel->position().toPoint());
      return true;
    }
    // A child is reported once it is polished: one added in its constructor is not yet
    // what it will be. Children that leave are not reported: one leaving because it is
    // destroyed is no longer a widget by then; its own WM_DESTROY tells its procedures.
    case QEvent::ChildPolished: {
      QObject* child = static_cast<QChildEvent*>(Event)->child();
      if (!child || !child->isWidgetType() || child->parent() != Receiver || IsInternalWidget(child)) return false;
      Message.Msg = CM_CONTROLLISTCHANGE;
      Message.WParam = AsWParam(static_cast<QWidget*>(child));
      Message.LParam = 1;
      return true;
    }
    default: return false;
  }
}

TPaintCanvas::TPaintCanvas(QWidget* Control) : FControl(Control) {
  // At the density the control is shown at: the procedures draw in the control's units
  // and their text and lines come out at every pixel of a scaled screen.
  const qreal dpr = PaintDensity(Control);
  FImage = std::make_unique<QImage>(Control->size() * dpr, QImage::Format_ARGB32_Premultiplied);
  FImage->setDevicePixelRatio(dpr);
  FImage->fill(Qt::transparent);
  FCanvas = std::make_unique<TCanvas>(*FImage);
}

TPaintCanvas::~TPaintCanvas() {
  FCanvas.reset();  // the painter ends before the image is shown
  QPainter painter(FControl);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(FControl->size())), *FImage);
}

QEvent::Type PostedMessageEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

namespace {

class TApplicationWindow : public QObject {
 public:
  TApplicationWindow() {
    setObjectName(QStringLiteral("zel_application_window"));
    if (QCoreApplication::instance()) {
      // Dies with the application, like the window it stands for.
      setParent(QCoreApplication::instance());
      QCoreApplication::instance()->installEventFilter(this);
    }
  }
  ~TApplicationWindow() override { Instance() = nullptr; }

  static TApplicationWindow*& Instance() {
    static TApplicationWindow* instance = nullptr;
    return instance;
  }

  intptr_t Deliver(TMessage& Message) {
    const auto hooks = FHooks;  // a hook may remove itself
    for (const auto& [id, hook] : hooks) {
      const bool stillHooked =
          std::any_of(FHooks.begin(), FHooks.end(), [id = id](const auto& h) { return h.first == id; });
      if (stillHooked && hook(Message)) break;
    }
    return Message.Result;
  }

  bool event(QEvent* Event) override {
    if (Event->type() == PostedMessageEventType()) {
      TMessage message = static_cast<TPostedMessageEvent*>(Event)->FMessage;
      os::RunGuarded([&] { Deliver(message); }, "posted message");
      return true;
    }
    return QObject::event(Event);
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // The desktop's theme changing is told to the application window, as the system
    // tells every top-level window.
    if (Watched == QCoreApplication::instance() && Event->type() == QEvent::ThemeChange) {
      TMessage message{WM_THEMECHANGED, 0, 0, 0};
      os::RunGuarded([&] { Deliver(message); }, "theme change");
    }
    return false;
  }

  std::vector<std::pair<int, TMessageHook>> FHooks;
  int FNextHook = 1;
};

TApplicationWindow& AppWindow() {
  TApplicationWindow*& instance = TApplicationWindow::Instance();
  if (!instance) instance = new TApplicationWindow();
  return *instance;
}

}  // namespace

QObject* ApplicationWindow() { return &AppWindow(); }

int HookMainWindow(TMessageHook Hook) {
  TApplicationWindow& window = AppWindow();
  window.FHooks.emplace_back(window.FNextHook, std::move(Hook));
  return window.FNextHook++;
}

void UnhookMainWindow(int Id) {
  TApplicationWindow* window = TApplicationWindow::Instance();
  if (!window) return;
  auto& hooks = window->FHooks;
  hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [Id](const auto& h) { return h.first == Id; }),
              hooks.end());
}

intptr_t PerformApplication(uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  TMessage message{Msg, WParam, LParam, 0};
  return AppWindow().Deliver(message);
}

void PostMessage(QObject* Target, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  if (!Target) {
    Target = &AppWindow();
  } else if (Target->isWidgetType()) {
    HostOf(static_cast<QWidget*>(Target), true);  // its host performs the message
  }
  QCoreApplication::postEvent(Target, new TPostedMessageEvent(TMessage{Msg, WParam, LParam, 0}));
}

}  // namespace ui
