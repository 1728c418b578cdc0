// The window-procedure model of the forms layer: every control can carry a window
// procedure that sees its messages before Qt does. The program was written against a
// message-driven window system; here a message is a small record, a control's window
// procedure is a replaceable callable, and a procedure that wants to subclass a control
// saves the control's current procedure, installs its own and passes whatever it does
// not handle to the saved one. Putting the saved procedure back undoes it; the chain is
// only as long as the procedures make it.
//
// Where messages come from:
// - Qt events of the control, mapped to message numbers (MessageFromEvent) while the
//   control has a procedure of its own (an event filter installed by SetWindowProc);
//   when the chain ends in the default procedure, Qt handles the event as usual, and
//   when a procedure answers it without passing it on, Qt never sees it.
// - Perform: a message sent straight to the control's procedure (controls that emit the
//   drawing messages from their paint path, non-client messages of a form's own frame,
//   the background a control asks its parent to erase).
// - WM_NCPAINT of a control with a frame, from the layer over its frame ring (see
//   NonClientRegion).
// - WM_PRINTCLIENT (WParam a canvas in the control's coordinates, LParam PRF_CLIENT)
//   when the control's picture is painted into another painter under a child of it (a
//   parent background, PaintWidgetOnly in window_helpers.h); a procedure that answers
//   it gives that picture, otherwise Qt renders the control.
// - PostMessage: a message posted as a Qt event and performed when the event loop gets
//   to it (the wake-up message WM_NULL).
// - The application window: a hidden object standing for the application's own window;
//   hooks see each of its messages before its default processing.
//
// Everything here runs on the GUI thread.
#pragma once
#include <QEvent>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>

class QImage;
class QObject;
class QPainter;
class QRegion;
class QWidget;

namespace ui {

class TCanvas;

// One message: its number, two parameters and the answer. Parameters that stand for a
// pointer (a canvas, a control, a record) carry it as an integer.
struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

// Message numbers. Window messages keep the numbers the procedures were written for.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_ENABLE = 0x000A;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_DRAWITEM = 0x002B;
constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
constexpr uint32_t WM_NOTIFY = 0x004E;
constexpr uint32_t WM_NCCALCSIZE = 0x0083;
constexpr uint32_t WM_NCHITTEST = 0x0084;
constexpr uint32_t WM_NCPAINT = 0x0085;
constexpr uint32_t WM_NCACTIVATE = 0x0086;
constexpr uint32_t WM_NCMOUSEMOVE = 0x00A0;
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
constexpr uint32_t WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr uint32_t WM_NCRBUTTONDOWN = 0x00A4;
constexpr uint32_t WM_NCRBUTTONUP = 0x00A5;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_CHANGEUISTATE = 0x0127;
constexpr uint32_t WM_UPDATEUISTATE = 0x0128;
constexpr uint32_t WM_QUERYUISTATE = 0x0129;
constexpr uint32_t WM_CTLCOLORBTN = 0x0135;
constexpr uint32_t WM_CTLCOLORSTATIC = 0x0138;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_NCMOUSELEAVE = 0x02A2;
constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
constexpr uint32_t WM_PRINTCLIENT = 0x0318;
constexpr uint32_t WM_THEMECHANGED = 0x031A;
// WM_PRINTCLIENT's LParam: the client area is asked for.
constexpr intptr_t PRF_CLIENT = 0x4;

// Messages of the control layer.
constexpr uint32_t CM_BASE = 0xB000;
constexpr uint32_t CM_ENABLEDCHANGED = CM_BASE + 12;
constexpr uint32_t CM_COLORCHANGED = CM_BASE + 13;
constexpr uint32_t CM_FONTCHANGED = CM_BASE + 14;
constexpr uint32_t CM_TEXTCHANGED = CM_BASE + 18;
constexpr uint32_t CM_MOUSEENTER = CM_BASE + 19;
constexpr uint32_t CM_MOUSELEAVE = CM_BASE + 20;
constexpr uint32_t CM_CONTROLLISTCHANGE = CM_BASE + 44;  // 0xB02C: WParam control, LParam 1 in / 0 out
constexpr uint32_t CM_RECREATEWND = CM_BASE + 51;        // 0xB033
// Asked of a control before it is subclassed by the style manager; nonzero refuses.
constexpr uint32_t CM_ALLOWSUBCLASSING = CM_BASE + 2000;  // 0xB7D0

// Notifications a control's parent reflects back to it: the window message + CN_BASE.
constexpr uint32_t CN_BASE = 0xBC00;
constexpr uint32_t CN_DRAWITEM = CN_BASE + WM_DRAWITEM;
constexpr uint32_t CN_NOTIFY = CN_BASE + WM_NOTIFY;
constexpr uint32_t CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
constexpr uint32_t CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN;
constexpr uint32_t CN_CTLCOLORBTN = CN_BASE + WM_CTLCOLORBTN;
constexpr uint32_t CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;

// Sent to the application window when the global style manager goes, so another one takes
// over (48306).
constexpr uint32_t CM_MANAGERHANDOVER = 0xBCB2;

// Modifier flags of mouse messages (WParam).
constexpr uintptr_t MK_LBUTTON = 0x1;
constexpr uintptr_t MK_RBUTTON = 0x2;
constexpr uintptr_t MK_SHIFT = 0x4;
constexpr uintptr_t MK_CONTROL = 0x8;
constexpr uintptr_t MK_MBUTTON = 0x10;

// Pointer parameters.
template <class T>
inline uintptr_t AsWParam(T* P) { return reinterpret_cast<uintptr_t>(P); }
template <class T>
inline intptr_t AsLParam(T* P) { return reinterpret_cast<intptr_t>(P); }
template <class T>
inline T* FromParam(uintptr_t V) { return reinterpret_cast<T*>(V); }
template <class T>
inline T* FromParam(intptr_t V) { return reinterpret_cast<T*>(V); }
// A point packed as the mouse messages carry it: x in the low 16 bits, y in the high.
intptr_t PointToLParam(QPoint P);
// Qt's key code as the virtual key code the procedures test (Tab 9, Alt 18, the arrows
// 37 to 40, letters and digits as their upper-case characters); 0 for others.
uintptr_t VirtualKey(int Key);
QPoint LParamToPoint(intptr_t LParam);

// A window procedure. Copies of one procedure compare equal; two procedures made
// separately never do, even from the same function, so a subclasser can tell whether
// the control still carries the procedure it installed, and a restore is exact.
class TWndMethod {
 public:
  TWndMethod() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TWndMethod>>>
  TWndMethod(F Proc) : FProc(std::make_shared<const std::function<void(TMessage&)>>(std::move(Proc))) {}

  void operator()(TMessage& Message) const {
    if (FProc) (*FProc)(Message);
  }
  explicit operator bool() const { return FProc != nullptr; }
  bool operator==(const TWndMethod& Other) const { return FProc == Other.FProc; }

 private:
  std::shared_ptr<const std::function<void(TMessage&)>> FProc;
};

// The control's current window procedure: its default procedure until one is set.
TWndMethod GetWindowProc(QWidget* Control);
// Installs Proc (an empty one means the default procedure again). The first procedure
// set on a control starts mapping its Qt events to messages.
void SetWindowProc(QWidget* Control, TWndMethod Proc);
// The end of every chain. For messages mapped from a Qt event it lets Qt handle the
// event; WM_ERASEBKGND (WParam a canvas) fills the canvas under the control with its
// background (result 1); everything else answers 0.
TWndMethod DefaultWindowProc(QWidget* Control);
// Whether the control still has its default procedure.
bool HasDefaultWindowProc(QWidget* Control);

// The non-client area of a control: the frame ring of a QFrame whose frame has a width
// (rect less contents rectangle). While such a control carries a procedure of its own,
// a layer over the ring, above every child, paints what the procedures paint on
// WM_NCPAINT (WParam a canvas of the whole control, after Qt painted the control): an
// unanswered WM_NCPAINT leaves Qt's frame as it is. Empty for other controls.
QRegion NonClientRegion(const QWidget* Control);
// What Qt paints in that area, on Painter in the control's coordinates: for a procedure
// that answers WM_PAINT itself, which keeps Qt from painting the frame with the rest.
void PaintNonClientArea(const QWidget* Control, QPainter& Painter);
// Widgets the forms layer puts on a control for itself (the non-client layer, a form's
// frame layer): never a control of the form, never reported as one.
bool IsInternalWidget(const QObject* Object);

// Sends the message to the control's current procedure and gives the result.
intptr_t Perform(QWidget* Control, uint32_t Msg, uintptr_t WParam = 0, intptr_t LParam = 0);
// The same with a whole record; true when the message reached the default procedure,
// that is, nobody in the chain answered it on its own (a control that emits a drawing
// message then draws the way Qt would).
bool Dispatch(QWidget* Control, TMessage& Message);

// The message a Qt event of a control stands for; false for events without one.
// Parameters: keys give the virtual key code in WParam (Tab 9, Alt 18, the arrows 37
// to 40, letters and digits as upper-case characters; WM_SYSKEYDOWN while Alt is
// held); mouse events the MK_ flags in
// WParam and the position in LParam; a child widget, once polished, gives
// CM_CONTROLLISTCHANGE with the child in WParam and LParam 1; a paint event gives
// WM_PAINT with WParam 0 (the procedure paints through a TPaintCanvas); the control's
// destruction gives WM_DESTROY (from QWidget's destructor: no longer its own class); a
// style or theme change gives WM_THEMECHANGED, which the procedures of a control hear
// once for each change of the look, however many times Qt tells the control of it.
bool MessageFromEvent(QObject* Receiver, QEvent* Event, TMessage& Message);
// The Qt event being delivered as a message, nullptr outside such a delivery.
QEvent* CurrentEvent();

// A procedure answering WM_PAINT paints on a canvas the size of the control, which
// EndPaint draws on the control (only inside the control's paint event).
class TPaintCanvas {
 public:
  explicit TPaintCanvas(QWidget* Control);
  ~TPaintCanvas();
  TPaintCanvas(const TPaintCanvas&) = delete;
  TPaintCanvas& operator=(const TPaintCanvas&) = delete;
  TCanvas* Canvas() { return FCanvas.get(); }

 private:
  QWidget* FControl;
  std::unique_ptr<QImage> FImage;
  std::unique_ptr<TCanvas> FCanvas;
};

// Posted messages: a Qt event carrying the record, performed on the target's procedure
// when the event loop delivers it (the application window when Target is nullptr).
void PostMessage(QObject* Target, uint32_t Msg, uintptr_t WParam = 0, intptr_t LParam = 0);
// The event type of posted messages.
QEvent::Type PostedMessageEventType();

// The application window: a hidden object of its own. Hooks see each of its messages
// in the order they were added and cannot swallow them (a hook returning true only
// stops the hooks after it); its default processing answers 0.
using TMessageHook = std::function<bool(TMessage&)>;
int HookMainWindow(TMessageHook Hook);
void UnhookMainWindow(int Id);
intptr_t PerformApplication(uint32_t Msg, uintptr_t WParam = 0, intptr_t LParam = 0);
QObject* ApplicationWindow();

}  // namespace ui
