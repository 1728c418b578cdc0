// The visual-style manager: a non-visual component that subclasses the standard
// controls of every form (through their window procedures, ui/window_proc.h)
// so they paint in the active visual style, and gives each control its own previous
// procedure back when it lets go. This program creates none; the rest of the system
// uses only VisualStyleManagerGlobal (nil here) and PerformEraseBackground.
//
// Control classes are Qt's: button controls are push buttons, check boxes and radio
// buttons; speed buttons are tool buttons; group boxes are QGroupBox; panels are plain
// QFrames; frames are the program's own QFrame classes (a reusable group of controls,
// not one of Qt's QFrame kinds); tab sheets are the pages of a QTabWidget; list views
// are QTreeWidgets; track bars are QSliders; check-list boxes are list widgets with
// check boxes on their items; status bars are QStatusBars; animation controls are the
// labels that play frames (ui::TMessageAnimate, or a label showing a movie); forms are
// the top-level widgets and the forms of the forms layer, also one placed inside
// another widget; tool bars are QToolBars; any other widget
// but a label (a graphic control) is a windowed control, a static text (a label of its
// own window, ui::TMessageStaticText) included.
//
// Everything runs on the GUI thread but the global-manager variable and the options'
// forwarding, which are guarded by the unit's lock.
#pragma once
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/component.h"
#include "ui/window_proc.h"

namespace ui {
class TCanvas;
}

namespace themes {

class TVisualStyleServices;
class TVisualStyleManager;

enum TThemeOption : uint32_t {
  toAllowNonClientArea, toAllowControls, toAllowWebContent, toSubclassAnimate, toSubclassButtons,
  toSubclassCheckListbox, toSubclassDBLookup, toSubclassFrame, toSubclassGroupBox, toSubclassListView,
  toSubclassPanel, toSubclassTabSheet, toSubclassSpeedButtons, toSubclassStatusBar, toSubclassTrackBar,
  toSubclassWinControl, toResetMouseCapture, toSetTransparency, toAlternateTabSheetDraw
};
// A set of TThemeOption: bit N is option N.
using TThemeOptions = uint32_t;
constexpr TThemeOptions OptionBit(TThemeOption Option) { return TThemeOptions{1} << Option; }
// Every option but toSubclassAnimate and toAlternateTabSheetDraw.
constexpr TThemeOptions DefaultThemeOptions = 0x3FFF7;

// The classes the window-procedure lists accept.
enum class TControlClass {
  ListView, TabSheet, GroupBox, ButtonControl, SpeedButton, TrackBar, Animate, StatusBar, CheckListBox, Form,
  Frame, Panel, WinControl
};
inline constexpr std::size_t ControlClassCount = static_cast<std::size_t>(TControlClass::WinControl) + 1;
// The class a control is taken for (the first that fits, in the manager's order), or
// none for a graphic control. Form: a top-level widget or a form of the forms layer.
bool IsControlOfClass(const QWidget* Control, TControlClass Class);
// A label drawn on its parent (no window of its own in the original class library):
// never subclassed; an animation or a static text is not one.
bool IsGraphicControl(const QWidget* Control);

// The controls subclassed with one procedure: each entry keeps the control and the
// procedure it had before, sorted by the control's address for lookups.
class TWindowProcList {
 public:
  using TProc = std::function<void(QWidget* Control, ui::TMessage& Message)>;
  TWindowProcList(TVisualStyleManager* Owner, TControlClass Class, TProc Proc);
  virtual ~TWindowProcList();
  TWindowProcList(const TWindowProcList&) = delete;
  TWindowProcList& operator=(const TWindowProcList&) = delete;

  // A control of the list's class not yet listed: keeps its procedure, installs the
  // list's; the index, or -1.
  int Add(QWidget* Control);
  // The message to the control's previous procedure (see the .cpp for CM_RECREATEWND
  // and WM_DESTROY).
  void Dispatch(QWidget* Control, ui::TMessage& Message);
  // Gives the control its previous procedure back and lets go of its windowed children.
  void Remove(QWidget* Control);
  // Removes every entry.
  virtual void Clear();
  int IndexOf(QWidget* Control);
  int Count() const { return static_cast<int>(FEntries.size()); }
  TControlClass ControlClass() const { return FClass; }

 private:
  struct Entry {
    QWidget* Control;
    ui::TWndMethod Previous;
  };
  TVisualStyleManager* FOwner;
  TControlClass FClass;
  TProc FProc;
  std::vector<Entry> FEntries;
  bool FNeedsSort = false;
  QWidget* FLastControl = nullptr;
  int FLastIndex = -1;
};

// A listener method: its code and its object, compared together.
struct TMethodId {
  const void* Code = nullptr;
  const void* Data = nullptr;
  bool operator==(const TMethodId&) const = default;
};

class TVisualStyleManager : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TVisualStyleManager* Sender)>;
  using TControlMessageEvent =
      std::function<void(TVisualStyleManager* Sender, QWidget* Control, ui::TMessage& Message, bool& Handled)>;
  using TAllowSubclassingEvent = std::function<void(TVisualStyleManager* Sender, QWidget* Control, bool& Allow)>;

  // Services: those of the process when nullptr.
  explicit TVisualStyleManager(TComponent* Owner = nullptr, TVisualStyleServices* Services = nullptr);
  ~TVisualStyleManager() override;

  TThemeOptions Options() const { return FOptions; }
  void SetOptions(TThemeOptions Value);
  TNotifyEvent OnThemeChange;
  TControlMessageEvent OnControlMessage;
  TAllowSubclassingEvent OnAllowSubclassing;

  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  virtual void RememberRecreatedControl(QWidget* Control);
  virtual bool DoAllowSubclassing(QWidget* Control);
  virtual bool DoControlMessage(QWidget* Control, ui::TMessage& Message);
  virtual void DoOnThemeChange();
  virtual void MakeGlobal();
  virtual void HandleControlChange(QWidget* Control, bool Inserting);
  virtual bool IsSpecialControl(const QWidget* Control) const;

  void CollectControls(QWidget* Parent);
  void CollectChildControls(QWidget* Parent);
  void ClearWindowProcLists();
  void PrepareControls(QWidget* Parent);
  void BroadcastThemeChanged();

  void AddListener(TMethodId Listener, TControlMessageEvent Handler);
  bool FindListener(TMethodId Listener, int& Index) const;
  void RemoveListener(TMethodId Listener);
  void UpdateKeyboardCues(QWidget* Control, uintptr_t Key);

  TVisualStyleServices& Services() const { return *FServices; }
  bool ThemesActive() const;
  bool IsFollower() const { return FFollower; }
  bool MainWindowHooked() const { return FHookId != 0; }
  // The list of a class (tests and the procedures).
  TWindowProcList& ListOf(TControlClass Class) const;
  bool IsRecreated(QWidget* Control) const;
  void ForgetRecreated(QWidget* Control);

 private:
  struct Listener {
    TMethodId Id;
    TControlMessageEvent Handler;
  };
  bool MainWindowHook(ui::TMessage& Message);
  void ApplyOptions();
  void RefreshOptionBits();
  std::unique_ptr<TWindowProcList> MakeList(TControlClass Class);
  void TakeWaitingForms();
  // The list a control was taken into, nullptr when none holds it.
  TWindowProcList* ListHolding(QWidget* Control) const;
  // The form whose widget is Control no longer waits for the wake-up.
  void ForgetWaitingForm(QWidget* Control);

  TVisualStyleServices* FServices;
  TThemeOptions FOptions = DefaultThemeOptions;
  std::vector<std::unique_ptr<TWindowProcList>> FLists;  // by TControlClass
  std::vector<std::unique_ptr<Listener>> FListeners;
  std::vector<TComponent*> FPendingForms;  // forms inserted, waiting for the wake-up
  std::vector<QWidget*> FRecreated;
  bool FFollower = false;
  int FHookId = 0;
  int FFormHookId = 0;
};

// The global manager, nil while none exists (always, in this program).
TVisualStyleManager* VisualStyleManagerGlobal();

// Asks the control's parent to erase its background onto DC under the control: the
// canvas origin moves by the control's position while the parent answers
// WM_ERASEBKGND. The manager plays no part.
void PerformEraseBackground(TVisualStyleManager* Manager, QWidget* Control, ui::TCanvas* DC);

}  // namespace themes
