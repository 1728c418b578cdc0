/*
 * Subclasses controls by class so that they can be drawn in the visual style. Each TWindowProcList
 * keeps the controls of one TControlClass, sorted by address, with the procedure each had before,
 * and sends their messages to ThemedWindowProc. One manager at a time is global, guarded by the
 * unit lock; the others are followers that pass options and form notifications on to it. Forms
 * reported by the form hook wait in FPendingForms until the main-window hook takes them and their
 * children; controls recreated in the meantime are collected again there. An option change sets
 * the theme app properties, sends WM_THEMECHANGED through every form and repaints them.
 */
#include "themes/visual_style_manager.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLCDNumber>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <mutex>
#include <typeinfo>

#include "ui/canvas.h"
#include "ui/message_controls.h"
#include "ui/ui_component.h"
#include "ui/window_helpers.h"
#include "themes/theme_binding.h"
#include "themes/themed_procedures.h"
#include "themes/visual_style_services.h"

namespace themes {

using ui::TMessage;

namespace {

// A function-local static, so the mutex exists before any manager uses it, whatever the order of
// static initialisation.
std::mutex& UnitLock() {
  static std::mutex lock;
  return lock;
}
// The manager that does the subclassing, read through VisualStyleManagerGlobal under the lock; it
// is null between a global manager's destruction and the handover message being handled.
TVisualStyleManager* GlobalManager = nullptr;


// QTabWidget keeps its pages in an internal QStackedWidget, so a page is a widget whose parent is
// a stack and whose grandparent is a tab widget.
bool IsTabSheet(const QWidget* W) {
  const QWidget* stack = W->parentWidget();
  return stack && qobject_cast<const QStackedWidget*>(stack) && stack->parentWidget() &&
         qobject_cast<const QTabWidget*>(stack->parentWidget());
}

// The screen forms, in creation order.
std::vector<QWidget*> ScreenForms() {
  // Forms that have no widget yet are skipped.
  std::vector<QWidget*> forms;
  for (ui::TUiForm* form : ui::Application().Forms())
    if (QWidget* w = form->Widget()) forms.push_back(w);
  return forms;
}

// The controls on Parent: its child widgets but those the forms layer adds for itself.
std::vector<QWidget*> ChildControls(QWidget* Parent) {
  // Direct children only; callers recurse themselves, so each can choose where to stop.
  const QList<QWidget*> children = Parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  std::vector<QWidget*> controls;
  for (QWidget* child : children)
    if (!ui::IsInternalWidget(child)) controls.push_back(child);
  return controls;
}

// Either the program's animate control or a label that is playing a movie.
bool IsAnimation(const QWidget* W) {
  if (dynamic_cast<const ui::TMessageAnimate*>(W)) return true;
  const auto* label = qobject_cast<const QLabel*>(W);
  return label && label->movie();
}

// A QFrame of the program's own class: not a plain QFrame (a panel) nor one of the
// kinds Qt derives from QFrame.
bool IsProgramFrame(const QWidget* W) {
  // typeid compares the exact dynamic type, so a plain QFrame fails here and is a Panel instead; a
  // QLabel is also a QFrame but is excluded by name.
  return qobject_cast<const QFrame*>(W) && typeid(*W) != typeid(QFrame) &&
         !qobject_cast<const QAbstractScrollArea*>(W) && !qobject_cast<const QLabel*>(W) &&
         !qobject_cast<const QLCDNumber*>(W) && !qobject_cast<const QSplitter*>(W) &&
         !qobject_cast<const QStackedWidget*>(W) && !qobject_cast<const QToolBox*>(W);
}

bool IsCheckListBox(const QWidget* W) {
  if (dynamic_cast<const ui::TMessageCheckListBox*>(W)) return true;
  const auto* list = qobject_cast<const QListWidget*>(W);
  if (!list) return false;
  // Every item is checkable by default; one shows a check box once it has a state.
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::CheckStateRole).isValid()) return true;
  return false;
}

// findChildren searches recursively by default, so every descendant is scheduled for a repaint,
// not just the direct children.
void Redraw(QWidget* Form) {
  Form->update();
  for (QWidget* child : Form->findChildren<QWidget*>()) child->update();
}

}  // namespace

// Graphic controls are never subclassed, recursed into or given a dialog texture: a TGraphicLabel,
// or any label that is neither an animation nor a TMessageStaticText.
bool IsGraphicControl(const QWidget* W) {
  if (dynamic_cast<const ui::TGraphicLabel*>(W)) return true;
  return qobject_cast<const QLabel*>(W) && !IsAnimation(W) && !dynamic_cast<const ui::TMessageStaticText*>(W);
}

// The classes overlap (a QToolButton is also a WinControl, a plain QFrame a Panel and a
// WinControl), so HandleControlChange tests them in a fixed order, with WinControl last. A null
// widget matches no class.
bool IsControlOfClass(const QWidget* W, TControlClass Class) {
  if (!W) return false;
  switch (Class) {
    case TControlClass::ButtonControl:
      // QToolButton derives from QAbstractButton; excluding it keeps tool buttons in SpeedButton
      // alone.
      return qobject_cast<const QAbstractButton*>(W) && !qobject_cast<const QToolButton*>(W);
    case TControlClass::SpeedButton: return qobject_cast<const QToolButton*>(W) != nullptr;
    case TControlClass::GroupBox: return qobject_cast<const QGroupBox*>(W) != nullptr;
    case TControlClass::TabSheet: return IsTabSheet(W);
    case TControlClass::Panel: return typeid(*W) == typeid(QFrame);
    case TControlClass::Frame: return IsProgramFrame(W);
    case TControlClass::ListView: return qobject_cast<const QTreeWidget*>(W) != nullptr;
    case TControlClass::TrackBar: return qobject_cast<const QSlider*>(W) != nullptr;
    case TControlClass::CheckListBox: return IsCheckListBox(W);
    case TControlClass::StatusBar: return qobject_cast<const QStatusBar*>(W) != nullptr;
    case TControlClass::Animate: return IsAnimation(W);
    // A form of the forms layer is a form wherever it sits, inside another widget too.
    case TControlClass::Form: return W->isWindow() || ui::Application().FormOf(W) != nullptr;
    // The catch-all class: any widget that is not graphic.
    case TControlClass::WinControl: return !IsGraphicControl(W);
  }
  return false;
}

// --- TWindowProcList --------------------------------------------------------------

TWindowProcList::TWindowProcList(TVisualStyleManager* Owner, TControlClass Class, TProc Proc)
    : FOwner(Owner), FClass(Class), FProc(std::move(Proc)) {}

TWindowProcList::~TWindowProcList() { Clear(); }

// Sorting happens only here, after an Add set FNeedsSort. It invalidates the one-entry cache,
// because positions move. The lookup is a binary search on std::less, which gives a total order
// for pointers.
int TWindowProcList::IndexOf(QWidget* Control) {
  if (!Control) return -1;
  if (FNeedsSort && FEntries.size() > 1) {
    std::sort(FEntries.begin(), FEntries.end(),
              [](const Entry& A, const Entry& B) { return std::less<QWidget*>()(A.Control, B.Control); });
    FLastControl = nullptr;
    FLastIndex = -1;
  }
  FNeedsSort = false;
  // A repeated lookup of the same control costs no search.
  if (Control == FLastControl && FLastIndex >= 0) return FLastIndex;
  const auto it = std::lower_bound(FEntries.begin(), FEntries.end(), Control, [](const Entry& E, QWidget* C) {
    return std::less<QWidget*>()(E.Control, C);
  });
  // A miss leaves the cache as it was.
  if (it == FEntries.end() || it->Control != Control) return -1;
  FLastControl = Control;
  FLastIndex = static_cast<int>(it - FEntries.begin());
  return FLastIndex;
}

// Adds only a control of this list's class that is not already in it. The returned index is its
// position at the end of the vector; the next IndexOf may sort and move it.
int TWindowProcList::Add(QWidget* Control) {
  if (!IsControlOfClass(Control, FClass) || IndexOf(Control) >= 0) return -1;
  // The previous procedure is saved before the new one is installed, so Dispatch can chain to it
  // and Remove can restore it.
  FEntries.push_back({Control, ui::GetWindowProc(Control)});
  // The installed procedure captures this, so every control must get its procedure back before the
  // list dies; the destructor's Clear does that.
  ui::SetWindowProc(Control, [this, Control](TMessage& M) { FProc(Control, M); });
  FNeedsSort = true;
  return static_cast<int>(FEntries.size()) - 1;
}

// Passes Message to the procedure the control had before it was subclassed and keeps the list in
// step with recreation and destruction.
void TWindowProcList::Dispatch(QWidget* Control, TMessage& Message) {
  const int index = IndexOf(Control);
  if (index < 0) {
    // Let go of meanwhile (a procedure copy still running): the end of the chain.
    ui::DefaultWindowProc(Control)(Message);
    return;
  }
  TVisualStyleManager* global = VisualStyleManagerGlobal();
  // Recorded before the previous procedure runs, so TakeWaitingForms collects the recreated
  // control's children again.
  if (Message.Msg == ui::CM_RECREATEWND && global) global->RememberRecreatedControl(Control);
  // Copied out of the entry: the previous procedure may end in Remove, which erases the entry, and
  // the running std::function must not be destroyed under it.
  const ui::TWndMethod previous = FEntries[static_cast<std::size_t>(index)].Previous;
  previous(Message);
  // A control's window goes only with the control here, so it always leaves the list.
  if (Message.Msg == ui::WM_DESTROY) Remove(Control);
}

// Gives the control back its previous procedure. For a windowed control it also hands back every
// non-graphic descendant, depth first, through the owner's HandleControlChange, whichever list
// holds each one. The control is dropped from the recreated list even when no entry is found.
void TWindowProcList::Remove(QWidget* Control) {
  const int index = IndexOf(Control);
  if (index >= 0) {
    // A copy, because the erase on the next line destroys the entry whose Previous is restored
    // below.
    const Entry entry = FEntries[static_cast<std::size_t>(index)];
    FEntries.erase(FEntries.begin() + index);
    // Any cached position at or after the deleted one no longer names its control.
    if (index <= FLastIndex) {
      FLastControl = nullptr;
      FLastIndex = -1;
    }
    ui::SetWindowProc(Control, entry.Previous);
    if (IsControlOfClass(Control, TControlClass::WinControl)) {
      // Held in a std::function so the lambda can call itself.
      std::function<void(QWidget*)> release = [&](QWidget* Parent) {
        for (QWidget* child : ChildControls(Parent)) {
          if (IsGraphicControl(child)) continue;
          // Grandchildren are handed back before their parent.
          release(child);
          FOwner->HandleControlChange(child, false);
        }
      };
      release(Control);
    }
  }
  if (TVisualStyleManager* global = VisualStyleManagerGlobal()) global->ForgetRecreated(Control);
}

// Removes from the back, so each erase touches only the last element. Remove also reaches other
// lists for the children, but never this list's remaining entries.
void TWindowProcList::Clear() {
  while (!FEntries.empty()) Remove(FEntries.back().Control);
  FLastControl = nullptr;
  FLastIndex = -1;
}

// --- TVisualStyleManager ------------------------------------------------------------

TVisualStyleManager* VisualStyleManagerGlobal() {
  std::lock_guard<std::mutex> lock(UnitLock());
  return GlobalManager;
}

// The list's procedure forwards to ThemedWindowProc with the list's class; it captures the
// manager, which owns the list.
std::unique_ptr<TWindowProcList> TVisualStyleManager::MakeList(TControlClass Class) {
  return std::make_unique<TWindowProcList>(this, Class, [this, Class](QWidget* Control, TMessage& M) {
    ThemedWindowProc(*this, Class, Control, M);
  });
}

// Builds one list per class in enum order, so ListOf can index by the enum value. The first
// manager constructed becomes global; later ones become followers that start with its options. The
// main-window hook is installed only when themes are active at construction.
TVisualStyleManager::TVisualStyleManager(TComponent* Owner, TVisualStyleServices* Services)
    : TComponent(Owner), FServices(Services ? Services : &GetVisualStyleServices()) {
  FLists.resize(ControlClassCount);
  for (std::size_t c = 0; c < ControlClassCount; ++c) FLists[c] = MakeList(static_cast<TControlClass>(c));
  if (ThemesActive()) FHookId = ui::HookMainWindow([this](TMessage& M) { return MainWindowHook(M); });
  FFormHookId = ui::Application().AddFormHook(
      [this](TComponent* Form, TOperation Operation) { Notification(Form, Operation); });
  std::lock_guard<std::mutex> lock(UnitLock());
  if (GlobalManager) {
    FFollower = true;
    FOptions = GlobalManager->FOptions;
  } else {
    GlobalManager = this;
  }
}

TVisualStyleManager::~TVisualStyleManager() {
  ui::Application().RemoveFormHook(FFormHookId);
  // Every control gets its procedure back while all lists still exist: letting go of a
  // container lets go of its children in their own lists.
  for (auto& list : FLists) list->Clear();
  // The lists are reset only after all of them are cleared, because clearing one reaches into the
  // others through HandleControlChange.
  for (auto& list : FLists) list.reset();
  // A hook id of 0 means no hook was installed.
  if (FHookId) ui::UnhookMainWindow(FHookId);
  FHookId = 0;
  // The handover message is sent only after the lock is released, because the receiving hook takes
  // the same non-recursive mutex.
  bool wasGlobal = false;
  {
    std::lock_guard<std::mutex> lock(UnitLock());
    if (GlobalManager == this) {
      GlobalManager = nullptr;
      wasGlobal = true;
    }
  }
  // Sent, not posted: a follower's hook takes over at once, so there is a global manager
  // again before anything else runs.
  if (wasGlobal && QCoreApplication::instance()) ui::PerformApplication(ui::CM_MANAGERHANDOVER);
}

bool TVisualStyleManager::ThemesActive() const { return FServices->ThemesActive(); }

// No bounds check: Class must lie below ControlClassCount.
TWindowProcList& TVisualStyleManager::ListOf(TControlClass Class) const {
  return *FLists[static_cast<std::size_t>(Class)];
}

// A follower passes the value to the global manager and keeps its own FOptions unchanged. Only the
// global manager applies a change, and only when the style library is available.
void TVisualStyleManager::SetOptions(TThemeOptions Value) {
  if (FFollower) {
    TVisualStyleManager* global = VisualStyleManagerGlobal();
    if (global && global != this) {
      global->SetOptions(Value);
      return;
    }
  }
  if (Value == FOptions) return;
  FOptions = Value;
  if (FServices->LibraryAvailable() && VisualStyleManagerGlobal() == this) ApplyOptions();
}

// Maps the three Allow option bits to STAP flags. While loading it stops after setting the
// properties. Otherwise it refreshes the theme state, reads the bits back, tells every control,
// then the application, and repaints all forms, in that order.
void TVisualStyleManager::ApplyOptions() {
  uint32_t flags = 0;
  if (FOptions & OptionBit(toAllowNonClientArea)) flags |= STAP_ALLOW_NONCLIENT;
  if (FOptions & OptionBit(toAllowControls)) flags |= STAP_ALLOW_CONTROLS;
  if (FOptions & OptionBit(toAllowWebContent)) flags |= STAP_ALLOW_WEBCONTENT;
  SetThemeAppProperties(flags);
  if (Loading()) return;
  FServices->RefreshThemeState();
  RefreshOptionBits();
  BroadcastThemeChanged();
  ui::PerformApplication(ui::WM_THEMECHANGED);
  for (QWidget* form : ScreenForms()) Redraw(form);
}

// Only the three Allow bits are replaced; every other option stays. For example, toAllowControls
// plus toSubclassButtons, with the properties reporting only STAP_ALLOW_NONCLIENT, becomes
// toAllowNonClientArea plus toSubclassButtons.
void TVisualStyleManager::RefreshOptionBits() {
  const uint32_t now = GetThemeAppProperties();
  FOptions &= ~(OptionBit(toAllowNonClientArea) | OptionBit(toAllowControls) | OptionBit(toAllowWebContent));
  if (now & STAP_ALLOW_NONCLIENT) FOptions |= OptionBit(toAllowNonClientArea);
  if (now & STAP_ALLOW_CONTROLS) FOptions |= OptionBit(toAllowControls);
  if (now & STAP_ALLOW_WEBCONTENT) FOptions |= OptionBit(toAllowWebContent);
}

void TVisualStyleManager::Loaded() {
  TComponent::Loaded();
  // Only the global manager collects; a follower's lists stay empty.
  if (VisualStyleManagerGlobal() == this) CollectControls(nullptr);
}

void TVisualStyleManager::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Only forms are reported here (a form being inserted is still being built: its
  // address is all that is kept until the wake-up message).
  if (!AComponent || AComponent == this || AComponent->Owner() != &ui::Application()) return;
  // A follower keeps no forms of its own and forwards the notification to the global manager.
  if (FFollower) {
    TVisualStyleManager* global = VisualStyleManagerGlobal();
    if (global && global != this) global->Notification(AComponent, Operation);
    return;
  }
  if (VisualStyleManagerGlobal() != this) return;
  // Each form is queued once, and an empty message is posted so a later message pass occurs;
  // MainWindowHook takes the waiting forms on every message it sees.
  if (Operation == opInsert) {
    if (std::find(FPendingForms.begin(), FPendingForms.end(), AComponent) == FPendingForms.end()) {
      FPendingForms.push_back(AComponent);
      ui::PostMessage(nullptr, ui::WM_NULL);
    }
  } else {
    // A form that goes away leaves the queue, and its widget is handed back with all its
    // descendants.
    FPendingForms.erase(std::remove(FPendingForms.begin(), FPendingForms.end(), AComponent), FPendingForms.end());
    if (auto* form = dynamic_cast<ui::TUiForm*>(AComponent); form && form->Widget())
      HandleControlChange(form->Widget(), false);
  }
}

// Each control is kept once, however often it is recreated.
void TVisualStyleManager::RememberRecreatedControl(QWidget* Control) {
  if (std::find(FRecreated.begin(), FRecreated.end(), Control) == FRecreated.end()) FRecreated.push_back(Control);
}

bool TVisualStyleManager::IsRecreated(QWidget* Control) const {
  return std::find(FRecreated.begin(), FRecreated.end(), Control) != FRecreated.end();
}

void TVisualStyleManager::ForgetRecreated(QWidget* Control) {
  FRecreated.erase(std::remove(FRecreated.begin(), FRecreated.end(), Control), FRecreated.end());
}

// Subclassing is allowed unless the OnAllowSubclassing handler clears the flag.
bool TVisualStyleManager::DoAllowSubclassing(QWidget* Control) {
  bool allow = true;
  if (OnAllowSubclassing) OnAllowSubclassing(this, Control, allow);
  return allow;
}

// OnControlMessage runs first, then the listeners in the order they were added, stopping at the
// first one that sets handled.
bool TVisualStyleManager::DoControlMessage(QWidget* Control, TMessage& Message) {
  bool handled = false;
  if (OnControlMessage) OnControlMessage(this, Control, Message, handled);
  for (std::size_t i = 0; !handled && i < FListeners.size(); ++i)
    if (FListeners[i]->Handler) FListeners[i]->Handler(this, Control, Message, handled);
  return handled;
}

void TVisualStyleManager::DoOnThemeChange() {
  if (OnThemeChange) OnThemeChange(this);
}

// Takes over in three locked steps. The old global manager becomes a follower first, so it
// collects nothing more. Its lists are then cleared, and this manager collects every form again.
void TVisualStyleManager::MakeGlobal() {
  {
    std::lock_guard<std::mutex> lock(UnitLock());
    if (GlobalManager == this) return;
  }
  TVisualStyleManager* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(UnitLock());
    old = GlobalManager;
    if (old) old->FFollower = true;
  }
  // Outside the lock: Remove calls VisualStyleManagerGlobal, which would block on the same mutex.
  if (old) old->ClearWindowProcLists();
  {
    std::lock_guard<std::mutex> lock(UnitLock());
    GlobalManager = this;
    FFollower = false;
  }
  CollectControls(nullptr);
}

// When inserting, it picks the first class in a fixed order that matches Control. It takes that
// class's list only when the class's option bit is set; forms are always taken. When removing, it
// hands the control back from whichever list holds it.
void TVisualStyleManager::HandleControlChange(QWidget* Control, bool Inserting) {
  if (!Control || ui::IsInternalWidget(Control)) return;
  if (!Inserting) {
    // Handed back by the list that holds it, whatever its class is now: a list widget,
    // for one, is a check-list box only while it has a checkable item.
    ForgetWaitingForm(Control);
    if (TWindowProcList* held = ListHolding(Control)) return held->Remove(Control);
    if (TVisualStyleManager* global = VisualStyleManagerGlobal()) global->ForgetRecreated(Control);
    return;
  }
  TWindowProcList* list = nullptr;
  // The list stays null when the option is off, and the control is then left alone.
  const auto take = [&](TControlClass Class, TThemeOption Option) {
    if (FOptions & OptionBit(Option)) list = &ListOf(Class);
  };
  // A list view newly taken is sent CM_RECREATEWND. The message is posted, so it arrives after the
  // Add below.
  const auto recreateListView = [&] {
    if (list && ListOf(TControlClass::ListView).IndexOf(Control) < 0)
      ui::PostMessage(Control, ui::CM_RECREATEWND);
  };
  // Speed buttons and frames go with their window here (WM_DESTROY takes them off their
  // list), so the free notification they ask for needs nothing more.
  if (!ThemesActive()) {
    // With themes off, only list views are subclassed.
    if (!IsControlOfClass(Control, TControlClass::ListView)) return;
    take(TControlClass::ListView, toSubclassListView);
    recreateListView();
  } else if (IsControlOfClass(Control, TControlClass::ButtonControl)) {
    take(TControlClass::ButtonControl, toSubclassButtons);
  } else if (IsControlOfClass(Control, TControlClass::SpeedButton)) {
    take(TControlClass::SpeedButton, toSubclassSpeedButtons);
  } else if (IsControlOfClass(Control, TControlClass::GroupBox)) {
    take(TControlClass::GroupBox, toSubclassGroupBox);
  } else if (IsControlOfClass(Control, TControlClass::TabSheet)) {
    take(TControlClass::TabSheet, toSubclassTabSheet);
  } else if (IsControlOfClass(Control, TControlClass::Panel)) {
    take(TControlClass::Panel, toSubclassPanel);
  } else if (IsControlOfClass(Control, TControlClass::Frame)) {
    take(TControlClass::Frame, toSubclassFrame);
    // The frame's children are collected only when the frame itself is taken.
    if (list) CollectChildControls(Control);
  } else if (IsControlOfClass(Control, TControlClass::ListView)) {
    take(TControlClass::ListView, toSubclassListView);
    recreateListView();
  } else if (IsControlOfClass(Control, TControlClass::TrackBar)) {
    take(TControlClass::TrackBar, toSubclassTrackBar);
  } else if (IsControlOfClass(Control, TControlClass::CheckListBox)) {
    take(TControlClass::CheckListBox, toSubclassCheckListbox);
  } else if (IsControlOfClass(Control, TControlClass::StatusBar)) {
    take(TControlClass::StatusBar, toSubclassStatusBar);
  } else if (IsControlOfClass(Control, TControlClass::Animate)) {
    take(TControlClass::Animate, toSubclassAnimate);
  } else if (IsControlOfClass(Control, TControlClass::Form)) {
    // Forms are taken whatever the options are; their children are collected before the form
    // itself is added below.
    list = &ListOf(TControlClass::Form);
    CollectChildControls(Control);
    ForgetWaitingForm(Control);
  } else if (IsControlOfClass(Control, TControlClass::WinControl)) {
    take(TControlClass::WinControl, toSubclassWinControl);
  }
  if (!list) return;
  // Taken as another class before its class changed: it stays with that list until it
  // is handed back, never subclassed twice.
  if (TWindowProcList* held = ListHolding(Control); held && held != list) return;
  // Either the handler or the control (by answering CM_ALLOWSUBCLASSING with a nonzero result) can
  // refuse; a refused control also leaves the list if it was already in it.
  if (DoAllowSubclassing(Control) && ui::Perform(Control, ui::CM_ALLOWSUBCLASSING) == 0) {
    list->Add(Control);
  } else {
    list->Remove(Control);
  }
}

// A linear pass over the lists, each with a binary search.
TWindowProcList* TVisualStyleManager::ListHolding(QWidget* Control) const {
  for (const auto& list : FLists)
    if (list->IndexOf(Control) >= 0) return list.get();
  return nullptr;
}

// A form is matched by its widget, since waiting entries are components.
void TVisualStyleManager::ForgetWaitingForm(QWidget* Control) {
  FPendingForms.erase(std::remove_if(FPendingForms.begin(), FPendingForms.end(),
                                     [Control](TComponent* C) {
                                       auto* form = dynamic_cast<ui::TUiForm*>(C);
                                       return form && form->Widget() == Control;
                                     }),
                      FPendingForms.end());
}

bool TVisualStyleManager::IsSpecialControl(const QWidget* Control) const {
  return qobject_cast<const QScrollArea*>(Control) || qobject_cast<const QTableView*>(Control) ||
         qobject_cast<const QTextEdit*>(Control);
}

// List views are cleared always, because they are subclassed even with themes off; the other lists
// are cleared only while themes are active.
void TVisualStyleManager::ClearWindowProcLists() {
  ListOf(TControlClass::ListView).Clear();
  if (!ThemesActive()) return;
  for (TControlClass c : {TControlClass::CheckListBox, TControlClass::StatusBar, TControlClass::Animate,
                          TControlClass::TrackBar, TControlClass::SpeedButton, TControlClass::ButtonControl,
                          TControlClass::TabSheet, TControlClass::WinControl, TControlClass::GroupBox,
                          TControlClass::Form, TControlClass::Panel, TControlClass::Frame})
    ListOf(c).Clear();
}

// A follower does nothing. With a parent, the parent is added as a form (Add refuses anything
// else) and its children are collected; without one, all lists are rebuilt from the screen forms.
void TVisualStyleManager::CollectControls(QWidget* Parent) {
  if (FFollower) return;
  if (Parent) {
    ListOf(TControlClass::Form).Add(Parent);  // taken only when it is a form
    CollectChildControls(Parent);
  } else {
    ClearWindowProcLists();
    for (QWidget* form : ScreenForms()) {
      ListOf(TControlClass::Form).Add(form);
      CollectChildControls(form);
    }
  }
  // Preparation runs only when one of the two options asks for it; a null Parent means every form.
  if (FOptions & (OptionBit(toResetMouseCapture) | OptionBit(toSetTransparency))) PrepareControls(Parent);
}

// Recursion stops at graphic controls and at nested forms.
void TVisualStyleManager::CollectChildControls(QWidget* Parent) {
  Q_ASSERT_X(Parent, "CollectChildControls", "Parent of controls to be collected must be valid.");
  // The assert is compiled out of release builds, so a null parent still returns here.
  if (!Parent || FFollower) return;
  for (QWidget* child : ChildControls(Parent)) {
    HandleControlChange(child, true);
    // A form collects its own children when it is taken.
    if (!IsGraphicControl(child) && !IsControlOfClass(child, TControlClass::Form)) CollectChildControls(child);
  }
}

// Walks the windowed descendants. Tool bars and graphic controls are adjusted but not entered, and
// every other windowed child is entered.
void TVisualStyleManager::PrepareControls(QWidget* Parent) {
  if (!Parent) {
    for (QWidget* form : ScreenForms()) PrepareControls(form);
    return;
  }
  const bool transparency = FOptions & OptionBit(toSetTransparency);
  for (QWidget* child : ChildControls(Parent)) {
    // Every windowed child gets the dialog texture while themes are active.
    if (!IsGraphicControl(child) && ThemesActive()) EnableThemeDialogTexture(child, 6);
    if (auto* toolBar = qobject_cast<QToolBar*>(child)) {
      if (transparency) toolBar->setAutoFillBackground(false);
      // Its buttons follow the mouse in and out while it is held, but for the one that
      // drops a menu down, which needs the mouse until it lets go.
      if (FOptions & OptionBit(toResetMouseCapture))
        for (QToolButton* button : toolBar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
          if (button->popupMode() != QToolButton::MenuButtonPopup) ui::SetCapturesMouse(button, false);
    } else if (IsGraphicControl(child)) {
      // A label shows its parent through.
      if (transparency) {
        child->setAutoFillBackground(false);
        if (auto* label = dynamic_cast<ui::TGraphicLabel*>(child)) label->SetTransparent(true);
      }
    } else {
      // Any other windowed control is entered in turn.
      PrepareControls(child);
    }
  }
}

// Sends WM_THEMECHANGED to each form and then to its windowed descendants, depth first. A list
// view is recreated instead of being entered.
void TVisualStyleManager::BroadcastThemeChanged() {
  std::function<void(QWidget*)> broadcast = [&](QWidget* Parent) {
    for (QWidget* child : ChildControls(Parent)) {
      if (IsGraphicControl(child)) continue;
      ui::Perform(child, ui::WM_THEMECHANGED);
      if (IsControlOfClass(child, TControlClass::ListView)) {
        ui::Perform(child, ui::CM_RECREATEWND);
        continue;
      }
      broadcast(child);
    }
  };
  for (QWidget* form : ScreenForms()) {
    ui::Perform(form, ui::WM_THEMECHANGED);
    broadcast(form);
  }
}

// There is no duplicate check: the same Id can be added twice, and RemoveListener removes only the
// first match.
void TVisualStyleManager::AddListener(TMethodId Id, TControlMessageEvent Handler) {
  FListeners.push_back(std::make_unique<Listener>(Listener{Id, std::move(Handler)}));
}

bool TVisualStyleManager::FindListener(TMethodId Id, int& Index) const {
  // The same method of another object is another listener: code and object together.
  for (std::size_t i = 0; i < FListeners.size(); ++i) {
    if (FListeners[i]->Id == Id) {
      Index = static_cast<int>(i);
      return true;
    }
  }
  Index = -1;
  return false;
}

void TVisualStyleManager::RemoveListener(TMethodId Id) {
  int index = -1;
  if (FindListener(Id, index)) FListeners.erase(FListeners.begin() + index);
}

// Key 9 or 37 to 40 clears the hidden-focus state on the control's window, and key 18 the
// hidden-accelerator state; any other key does nothing. The action goes in the low word and the
// flag in the high word: 2 | (1 << 16) = 0x10002.
void TVisualStyleManager::UpdateKeyboardCues(QWidget* Control, uintptr_t Key) {
  QWidget* form = Control ? Control->window() : nullptr;
  if (!form) return;
  constexpr uintptr_t UIS_CLEAR = 2, UISF_HIDEFOCUS = 1, UISF_HIDEACCEL = 2;
  if (Key == 9 || (Key >= 37 && Key <= 40))
    ui::Perform(form, ui::WM_CHANGEUISTATE, UIS_CLEAR | (UISF_HIDEFOCUS << 16), 0);
  else if (Key == 18)
    ui::Perform(form, ui::WM_CHANGEUISTATE, UIS_CLEAR | (UISF_HIDEACCEL << 16), 0);
}

void TVisualStyleManager::TakeWaitingForms() {
  // Swapped out first, so a form queued while these are handled waits for the next pass instead of
  // changing the vector being walked.
  const std::vector<TComponent*> pending = std::exchange(FPendingForms, {});
  for (TComponent* component : pending) {
    auto* form = dynamic_cast<ui::TUiForm*>(component);
    QWidget* w = form ? form->Widget() : nullptr;
    if (!w) continue;
    ListOf(TControlClass::Form).Add(w);
    // Checked again because a handover can happen between messages.
    if (VisualStyleManagerGlobal() == this) CollectChildControls(w);
    if (FOptions & (OptionBit(toResetMouseCapture) | OptionBit(toSetTransparency))) PrepareControls(w);
    Redraw(w);
  }
  const std::vector<QWidget*> recreated = std::exchange(FRecreated, {});
  // Only a recreated control that has children is collected again.
  for (QWidget* control : recreated)
    if (!ChildControls(control).empty()) CollectControls(control);
}

// On a handover, the first manager whose hook sees no global manager takes over under the lock and
// collects every form outside it. Every message then takes the waiting forms. A theme change
// clears all lists if themes went off, reads the option bits back and raises OnThemeChange.
bool TVisualStyleManager::MainWindowHook(TMessage& Message) {
  if (Message.Msg == ui::CM_MANAGERHANDOVER) {
    bool take = false;
    {
      std::lock_guard<std::mutex> lock(UnitLock());
      if (!GlobalManager) {
        GlobalManager = this;
        FFollower = false;
        take = true;
      }
    }
    // Outside the lock, because collecting calls VisualStyleManagerGlobal.
    if (take) CollectControls(nullptr);
  }
  TakeWaitingForms();
  if (Message.Msg == ui::WM_THEMECHANGED) {
    if (!ThemesActive())
      for (auto& list : FLists) list->Clear();
    RefreshOptionBits();
    DoOnThemeChange();
  }
  return false;  // the message always goes on
}

// Lets the parent erase its background into the control's canvas. The painter is shifted by the
// control's position, so for a control at (10,20) the parent's pixel (10,20) lands at the canvas's
// (0,0); the saved transform is restored afterwards.
void PerformEraseBackground(TVisualStyleManager*, QWidget* Control, ui::TCanvas* DC) {
  // Does nothing without a control, a canvas or a parent.
  if (!Control || !DC || !Control->parentWidget()) return;
  QPainter& painter = DC->Painter();
  const QTransform saved = painter.transform();
  painter.translate(-Control->x(), -Control->y());
  ui::Perform(Control->parentWidget(), ui::WM_ERASEBKGND, ui::AsWParam(DC), ui::AsLParam(DC));
  painter.setTransform(saved);
}

}  // namespace themes
