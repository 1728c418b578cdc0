// One extra button in the caption of the form that owns it. It subclasses the form's
// window procedure (the form's frame is drawn by the program, caption_frame.h): it
// answers hit-tests over its own rectangle with its identifier, paints itself after the
// frame in the classic or the visual-style look, follows the mouse with the form's
// capture, shows its own hint, and fires OnClick. With KeepPressed it stays down after a
// click and then reports the control the user points at (OnControlMove) and clicks
// (OnControlClick). The handlers run once the form's procedures are done with the
// message: at once after a message the program sent, from the event loop after one Qt
// delivered; what they throw is reported there.
//
// It is a QObject too, so a form can record it for translation (TUiKind::Custom): the
// hint is its only text.
//
// Every title button shares one application-events component through the multicaster
// (application_events.h) for the idle and hint events its hint needs.
#pragma once
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/component.h"
#include "components/application_events.h"
#include "components/control_events.h"
#include "components/window_subclass.h"
#include "ui/canvas.h"
#include "ui/ui_component.h"
#include "ui/window_proc.h"

class QLabel;
class QTimer;
class QWidget;

namespace ui {
class TUiForm;
}

namespace components {

enum TitleBtnKind {
  titleBtnKindClose, titleBtnKindMaximize, titleBtnKindMinimize, titleBtnKindRestore, titleBtnKindHelp,
  titleBtnKindTrayMinimize, titleBtnKindCustom
};

class VZelTitleButton;
using VZelControlClickEvent = std::function<void(VZelTitleButton* Sender, QWidget* AControl, QPoint Point)>;
using VZelControlMoveEvent = std::function<void(VZelTitleButton* Sender, QWidget* AControl, QPoint Point)>;

// The message text of a title button placed on anything but a form.
// Sent to a window that loses the mouse capture; LParam the window that takes it (0
// when none does).
inline constexpr uint32_t WM_CAPTURECHANGED = 0x0215;

inline constexpr const char* TitleButtonOwnerError = "VZelTitleButton must be placed on a TCustomForm descendant";

class VZelTitleButton : public QObject, public TComponent, public ui::TTranslatable {
 public:
  // Owner must be a form (ui::TUiForm); anything else throws std::runtime_error with
  // TitleButtonOwnerError.
  explicit VZelTitleButton(TComponent* AOwner);
  ~VZelTitleButton() override;

  int BtnPosition() const { return FBtnPosition; }
  void SetBtnPosition(int Value);
  int Gap() const { return FGap; }
  void SetGap(int Value);
  const QImage& Glyph() const { return FGlyph; }
  void SetGlyph(const QImage& Value);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  bool GetTranslatedCaption(std::string&) const override { return false; }
  void SetTranslatedCaption(const std::string&) override {}
  bool GetTranslatedHint(std::string& Text) const override {
    Text = FHint;
    return true;
  }
  void SetTranslatedHint(const std::string& Text) override { SetHint(Text); }
  bool KeepPressed() const { return FKeepPressed; }
  void SetKeepPressed(bool Value);
  TitleBtnKind Kind() const { return FKind; }
  void SetKind(TitleBtnKind Value);
  bool PaintOffscreen() const { return FPaintOffscreen; }
  void SetPaintOffscreen(bool Value) { FPaintOffscreen = Value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);

  TNotifyEvent OnClick;
  VZelControlClickEvent OnControlClick;
  VZelControlMoveEvent OnControlMove;

  // The identifier the hit-test answers over the button: 200 for the first button of
  // the program, then one more for each.
  uint16_t Id() const { return FId; }
  bool Pressed() const { return FPressed; }
  bool Latched() const { return FLatched; }
  bool Hot() const { return FHot; }
  bool Tracking() const { return FTracking; }
  QWidget* Form() const { return FForm; }
  // Where the button is drawn and hit-tested, in window coordinates (empty while it is
  // not shown).
  QRect ButtonRect() const { return FRect; }
  // The hint window while it shows.
  QLabel* HintWindow() const { return FHintWindow; }

  // The caption is painted again.
  void Repaint();

 private:
  void WindowProc(ui::TMessage& Message);
  void HandleMessage(ui::TMessage& Message);
  // A handler runs once every procedure of the form has returned from the message, and
  // Qt from the event it delivered: it may free the button, its form or another button.
  void RaiseClick();
  void RaiseControlEvent(bool Click, QPoint Global);
  QRect ComputeRect() const;
  void Paint(ui::TCanvas& Canvas);
  void PaintButton(ui::TCanvas& Canvas, const QRect& Rect);
  void SetPressed(bool Value);
  void SetHot(bool Value);
  void StartTracking();
  void EndTracking();
  void HideHint();
  QWidget* ControlAt(QPoint Global) const;
  void AppIdle(TComponent* Sender, bool& Done);
  void AppHint(TComponent* Sender);

  int FBtnPosition = 0;
  int FGap = 0;
  QImage FGlyph;
  std::string FHint;
  bool FKeepPressed = false;
  TitleBtnKind FKind = titleBtnKindTrayMinimize;
  bool FPaintOffscreen = true;
  bool FVisible = true;

  QPointer<QWidget> FForm;
  TWindowSubclass FSubclass;
  bool FFormDestroyed = false;
  bool FFormActive = true;
  uint16_t FId = 0;
  bool FLatched = false;
  QRect FRect;
  bool FHot = false;
  uint32_t FHotTick = 0;
  bool FHintShown = false;
  bool FHintSuppressed = false;
  QLabel* FHintWindow = nullptr;
  int FSavedHintPause = 0;
  bool FCaptured = false;
  bool FHintPauseSaved = false;
  std::unique_ptr<QTimer> FHintTimer;
  bool FTracking = false;
  bool FSavedShowHint = true;
  bool FPressed = false;
  TQtRaisedHandlers FRaised{this};
};

}  // namespace components
