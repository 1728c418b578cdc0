// What the visual components share with the controls of the class library they were
// written for: the arguments of the mouse and key events (button, shift state and
// position; key code and shift state; character), read from Qt's events in one place,
// and the properties a control takes from its parent while its Parent... flag holds
// (colour, font and its colour, whether hints show).
#pragma once
#include <QFont>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "base/text_wrap.h"
#include "platform/os/event_loop.h"
#include "ui/colors.h"

class QKeyEvent;

namespace components {

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// A set of the shift-state flags below.
using TShiftState = unsigned;
enum TShiftFlag : TShiftState {
  ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2, ssLeft = 1u << 3, ssRight = 1u << 4,
  ssMiddle = 1u << 5, ssDouble = 1u << 6
};

template <class Sender>
using TNotifyEventOf = std::function<void(Sender* S)>;
template <class Sender>
using TMouseEventOf = std::function<void(Sender* S, TMouseButton Button, TShiftState Shift, int X, int Y)>;
template <class Sender>
using TMouseMoveEventOf = std::function<void(Sender* S, TShiftState Shift, int X, int Y)>;
// Key: the virtual key code; a handler that sets it to 0 keeps the control from acting
// on the key.
template <class Sender>
using TKeyEventOf = std::function<void(Sender* S, std::uint16_t& Key, TShiftState Shift)>;
// Key: the character typed (8-bit, the active language's code page); 0 drops it.
template <class Sender>
using TKeyPressEventOf = std::function<void(Sender* S, char& Key)>;

// The modifier keys and the buttons held; Double marks the second press of a double
// click.
TShiftState ShiftState(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons, bool Double = false);
// The button of a mouse event; false for buttons the events do not name.
bool MouseButtonOf(Qt::MouseButton Button, TMouseButton& Result);
// The key code of a key event (0 for keys without one) and its shift state.
std::uint16_t KeyCodeOf(const QKeyEvent* Event);
TShiftState ShiftStateOf(const QKeyEvent* Event);
// The character a key press typed, 0 when it typed none.
char KeyCharOf(const QKeyEvent* Event);

// A component that other components may sit on, as their parent.
class TParentProperties {
 public:
  virtual ~TParentProperties() = default;
  virtual TColor Color() const = 0;
  virtual TColor FontColor() const = 0;
  virtual bool ShowHint() const = 0;
};

// The colour a control takes from Parent: a component's Color, else the colour the
// widget's background is filled with (its palette's background role).
TColor ParentColorOf(const QWidget* Parent);
// The colour of the font a control takes from Parent: a component's FontColor, else the
// widget's text colour (its palette's foreground role).
TColor ParentFontColorOf(const QWidget* Parent);
// Whether hints show on Parent: a component's ShowHint, else the widget's "ShowHint"
// property, else its own parent's; a top-level widget without the property shows them.
bool ShowHintOf(const QWidget* Parent);

// A component's colour, font and hint switch with their Parent... flags (all set at
// creation): while a flag holds the value is the parent's (Owner's parent widget, read
// each time, so it follows); setting the value clears the flag; clearing the flag keeps
// the value it had. Without a parent the component's own value stands. The font itself
// is handed down by Qt: ParentFont holds while the widget has no font of its own, and
// the font's colour goes with it.
class TInheritedProperties {
 public:
  TInheritedProperties(QWidget* Owner, TColor Color) : FOwner(Owner), FColor(Color) {}
  TColor Color() const;
  // False when the colour was already Value (ParentColor then stays as it is).
  bool SetColor(TColor Value);
  bool ParentColor() const { return FParentColor; }
  bool SetParentColor(bool Value);
  // A font set is the owner's own in full (no part of it follows the parent any more),
  // and so is the colour it had.
  void SetFont(const QFont& Value);
  TColor FontColor() const;
  // Makes the font the owner's own too.
  void SetFontColor(TColor Value);
  bool ParentFont() const { return !FOwner->testAttribute(Qt::WA_SetFont); }
  // False when it was already Value.
  bool SetParentFont(bool Value);
  bool ShowHint() const;
  void SetShowHint(bool Value);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool Value);

 private:
  QWidget* FOwner;
  TColor FColor;
  TColor FFontColor = ui::clWindowText;
  bool FParentColor = true;
  bool FShowHint = false;
  bool FParentShowHint = true;
};

// The handlers a component runs for what Qt raises in the middle of its own work on the
// widget: the resize event inside resize(), setGeometry() or show(), the focus events
// inside setFocus(), clearFocus() or hide(), the change events inside setFont() or
// setEnabled(), the enter and leave events that Qt hands to a row of widgets, and the
// right button's press and release, after which Qt sends the context menu event to the
// widget. A handler may free the component, and Qt goes on with the widget once the
// event has returned, so such handlers never run there: they wait until Qt's work is
// over. When a component's own code made the call (Call), they run as soon as it
// returns there; else before the next handler that runs at once (Fire, RunWaiting) or,
// at the latest, from the event loop.
//
// All components wait in one queue, in the order the events came: a move of the focus
// from one control to another is heard as the first one's exit, then the second one's
// enter, whichever control's call or event comes to an end first.
//
// What waits never runs inside a loop that a handler or a context menu runs (a modal
// box, the menu's exec): whatever it frees there (a control, its form, the owner of the
// menu on the stack) would be read again once that loop returns. It waits until the
// handler or the menu is done. The context menu itself comes after the right button's
// own handlers, as the class library orders them: down, up, then the menu.
class TQtRaisedHandlers {
 public:
  explicit TQtRaisedHandlers(QObject* Owner) : FOwner(Owner) {}
  // What waits for the owner goes with it.
  ~TQtRaisedHandlers();
  // What waits for the owner is dropped: for an owner on its way out, whose destructor
  // still makes calls that could run it.
  void Drop();
  TQtRaisedHandlers(const TQtRaisedHandlers&) = delete;
  TQtRaisedHandlers& operator=(const TQtRaisedHandlers&) = delete;

  // Held for the whole run of an event override that Qt calls in the middle of its work.
  class TInsideQt {
   public:
    explicit TInsideQt(TQtRaisedHandlers& Handlers);
    ~TInsideQt();
    TInsideQt(const TInsideQt&) = delete;
    TInsideQt& operator=(const TInsideQt&) = delete;
  };
  // Held while a handler runs (Fire holds it): a loop it runs is no place for what waits.
  class THandlerRun {
   public:
    THandlerRun();
    ~THandlerRun();
    THandlerRun(const THandlerRun&) = delete;
    THandlerRun& operator=(const THandlerRun&) = delete;
  };

  // Runs QtCall, the component's own call into Qt (it must not touch the component once
  // Qt has returned), then what waits unless another call of Qt's is still under way.
  // What the owner's overrides raised inside it (Catch) is thrown here, to the caller.
  // False when a handler freed the owner.
  bool Call(const std::function<void()>& QtCall);
  // Handler waits for Qt's work to be over; one of the same Kind (not 0) of the same
  // owner waiting last already stands for it (two changes of size in a row are one).
  void Raise(int Kind, std::function<void()> Handler, const char* Where);
  // Runs what waits, before a handler that runs at once from an input event Qt delivers
  // from its loop (Qt's work that raised them is over by then), so that the handlers run
  // in the order of their events. False when one of them freed the owner.
  bool RunWaiting();
  // Runs the handler Event (a member of the owner's) at once with Args, from an input
  // event or the program's call: what waits runs first (unless this is a loop run inside
  // a handler), then a copy of Event as it stands by then (nothing when it is empty), so
  // that a handler freeing the owner, and Event with it, still has its own values to
  // read. Its exceptions are reported and go no further. False when the owner is gone
  // afterwards.
  template <class... Params, class... Args>
  bool Fire(const std::function<void(Params...)>& Event, const char* Where, Args&&... A) {
    return Run([&] { if (const std::function<void(Params...)> handler = Event) handler(std::forward<Args>(A)...); },
               Where);
  }
  // The same, for a handler whose exceptions go to the program that made the call.
  template <class... Params, class... Args>
  bool FireRaising(const std::function<void(Params...)>& Event, Args&&... A) {
    return RunRaising(
        [&] { if (const std::function<void(Params...)> handler = Event) handler(std::forward<Args>(A)...); });
  }
  // Raise for the handler Event (a member of the owner's) with Args, kept by value: what
  // runs is a copy of Event as it stands by then.
  template <class... Params, class... Args>
  void Raise(int Kind, const std::function<void(Params...)>& Event, const char* Where, Args... A) {
    Raise(
        Kind, [&Event, A...] { if (const std::function<void(Params...)> handler = Event) handler(A...); }, Where);
  }
  // Runs Work inside an event override; what it throws goes to the caller of the owner's
  // own call under way (Call throws it), or, when the event came from anyone else, is
  // reported and goes no further: nothing is thrown through Qt's event dispatch.
  void Catch(const std::function<void()>& Work, const char* Where);

  // The right button's press and release as the owner's mouse events saw them: the
  // context menu that Qt sends with them is held back until the handlers of both have
  // run, and then comes from the event loop.
  void RightPressed() { FRightDown = true; }
  void RightReleased();
  // The owner's event() for a context menu event: one Qt sends with the right button is
  // kept for later (true, taken); any other is delivered by Deliver (the widget's own
  // event()) while nothing that waits may run.
  bool ContextMenu(QEvent* Event, const std::function<bool()>& Deliver);

 private:
  // Fire and FireRaising for work that calls the handler.
  bool Run(const std::function<void()>& Work, const char* Where);
  bool RunRaising(const std::function<void()>& Work);

  QObject* FOwner;
  int FCalls = 0;  // the owner's own calls into Qt under way
  std::exception_ptr FError;
  bool FRightDown = false;              // a right press whose release has not been heard
  std::unique_ptr<QEvent> FHeldMenu;    // the context menu Qt sent with it
  const QEvent* FReplayed = nullptr;    // the held menu, posted to the owner
};

// For the destructor of a component that may own a context menu. A handler run from
// inside the loop of a menu of Owner's (a program call, a key, a drag, the slot of the
// menu's item) may free Owner, and Qt's destructor would delete the menu while its loop
// and Qt's own code for it are still on the stack. So each of Owner's menus is closed,
// which ends its loop, and taken from Owner's children first: one that lives on the
// stack (the one Qt's own context menu makes, or `QMenu menu(control); menu.exec(...)`
// in a handler) is freed by the scope that holds it once its loop has returned; one made
// with new is deleted from the event loop.
void ReleaseMenus(QWidget* Owner);

// Runs a mouse event's handler with the event's button, shift state (Double: the second
// press of a double click) and position; nothing for a button the events do not name.
// What waits runs first. The right button's press and release are followed by Qt's
// context menu event to the widget: their handler waits (Raised) until Qt is done, and
// the menu after it. False when a handler freed Sender.
template <class Sender>
bool FireMouseEvent(TQtRaisedHandlers& Raised, const TMouseEventOf<Sender>& Handler, Sender* S,
                    const QMouseEvent* Event, bool Double = false) {
  TMouseButton button;
  if (!MouseButtonOf(Event->button(), button)) return true;
  const QPoint at = Event->position().toPoint();
  const TShiftState shift = ShiftState(Event->modifiers(), Event->buttons(), Double);
  if (button == mbRight && Event->type() != QEvent::MouseButtonDblClick) {
    if (Event->type() == QEvent::MouseButtonPress) Raised.RightPressed();
    if (Handler) Raised.Raise(0, Handler, "mouse event", S, button, shift, at.x(), at.y());
    if (Event->type() == QEvent::MouseButtonRelease) Raised.RightReleased();
    return true;
  }
  if (!Handler) return true;
  return Raised.Fire(Handler, "mouse event", S, button, shift, at.x(), at.y());
}

}  // namespace components
