// The non-client area of a form, drawn by the program: the window manager's frame is
// switched off (a frameless window) and the form draws its own border, caption and
// caption buttons from a table of the classic metrics. The area is a layer on top of
// the form, masked to the frame, that turns the mouse over it into non-client messages
// through the form's window procedure:
//   WM_NCHITTEST (LParam the point in window coordinates; the result the hit code),
//   WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK, WM_NCLBUTTONUP (WParam the
//   hit code), WM_NCPAINT (WParam the canvas of the whole window; the procedures paint
//   on it after the previous one) and WM_NCACTIVATE (WParam 1 when active: the frame
//   is repainted). Leaving the frame sends CM_MOUSELEAVE.
// The frame's own procedure sits under the procedures installed after it and answers
// these the way the system does: hit-tests by its geometry, moves and resizes the
// window through the window manager (startSystemMove/Resize), closes, maximises and
// minimises from its buttons.
//
// Coordinates are the form widget's: the whole window; its contents margins are the
// frame, so the client area is its contents rectangle.
#pragma once
#include <QObject>
#include <QPointer>
#include <QRect>

#include "ui/canvas.h"
#include "ui/colors.h"
#include "components/window_subclass.h"
#include "ui/window_proc.h"

class QPainter;
class QWidget;

namespace themes {
class TVisualStyleServices;
}

namespace components {

// System metrics of the emulated frame (the classic defaults), by the system's indexes.
enum TSystemMetric : int {
  SM_CYCAPTION = 4, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYCURSOR = 14, SM_CXSIZE = 30,
  SM_CYSIZE = 31, SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXEDGE = 45, SM_CYEDGE = 46,
  SM_CYSMCAPTION = 51, SM_CXSMSIZE = 52, SM_CYSMSIZE = 53
};
int GetSystemMetrics(int Index);

// Hit-test codes.
enum : intptr_t {
  HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2, HTMINBUTTON = 8, HTMAXBUTTON = 9, HTLEFT = 10,
  HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16,
  HTBOTTOMRIGHT = 17, HTBORDER = 18, HTCLOSE = 20, HTHELP = 21
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// The glyphs of the caption buttons, in two sizes: large 13 x 11 for normal captions,
// small 8 x 7 for tool windows. Transparent where the bitmaps hold the mask colour.
enum TCaptionGlyph { cgClose, cgMaximize, cgMinimize, cgHelp, cgTray, cgRestore };
const QImage& CaptionGlyph(TCaptionGlyph Glyph, bool Small);

// The classic 3D frame of a caption button (raised, or sunken when Pressed) around a
// button-face interior; Rect's right and bottom edges are outside.
void DrawCaptionButtonFace(QPainter& Painter, const QRect& Rect, bool Pressed);
// A classic caption button: face, then the glyph centred, one pixel further down and
// right when pressed.
void DrawClassicCaptionButton(QPainter& Painter, const QRect& Rect, TCaptionGlyph Glyph, bool Small, bool Pressed);
// Draws a caption button in the active visual style of Services (the process's when
// nullptr): Kind is the window element kind (57 close, 62 tool-window close, 52
// maximise, 42 minimise, 72 restore, 82 help), the state 3 pressed, 2 hot, 5 on an
// inactive form, else 1. False when no style is in use (UxThemeInUse: whether controls
// are themed plays no part), the window class has no theme handle or nothing was
// drawn: the caller draws it classic.
bool DrawThemedCaptionButton(ui::TCanvas& Canvas, const QRect& Rect, int Kind, bool Pressed, bool Hot,
                             bool FormActive, themes::TVisualStyleServices* Services = nullptr);

class TFormFrame : public QObject {
 public:
  // The frame of Form, made on first use (the window becomes frameless).
  static TFormFrame& Of(QWidget* Form);
  static TFormFrame* Find(QWidget* Form);
  ~TFormFrame() override;

  QWidget* Form() const { return FForm; }
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  bool Active() const { return FActive; }

  // Border width, caption rectangle and the form's own buttons, in window coordinates.
  int FrameWidth() const;
  QRect CaptionRect() const;
  QRect ClientRect() const;
  // The rectangle of HTCLOSE, HTMAXBUTTON or HTMINBUTTON; empty when the form has none.
  QRect ButtonRect(intptr_t Hit) const;
  // The system's answer to a hit-test at a point of the window.
  intptr_t HitTest(QPoint Point) const;
  // Paints border, caption and buttons on a canvas of the whole window.
  void PaintNonClient(ui::TCanvas& Canvas);
  // The frame is painted again at the next paint.
  void Invalidate();
  QWidget* Layer() const;

 private:
  class TLayer;
  explicit TFormFrame(QWidget* Form);
  void WindowProc(ui::TMessage& Message);
  void Relayout();
  int ButtonCount() const;

  QPointer<QWidget> FForm;
  TLayer* FLayer = nullptr;
  TFormBorderStyle FBorderStyle = bsSizeable;
  bool FActive = true;
  intptr_t FPressedHit = HTNOWHERE;  // a frame button held down
  TWindowSubclass FSubclass;
};

}  // namespace components
