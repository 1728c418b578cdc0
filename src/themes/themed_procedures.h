// The window procedures the style manager installs in the controls it subclasses, one
// per control class, and the drawing routines they use. Each procedure offers the
// message to the global manager's DoControlMessage first, then, while styles are
// active, answers its class's messages by drawing in the style; everything else goes to
// the control's previous procedure through the manager's list of that class.
#pragma once
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <functional>
#include <utility>

#include "ui/control_messages.h"
#include "themes/visual_style_manager.h"
#include "themes/visual_styles_abi.h"

class QFrame;
class QGroupBox;
class QListWidget;
class QPushButton;
class QToolButton;

namespace ui {
class TMessageCheckListBox;
}

namespace themes {

class TVisualStyleServices;

void ThemedWindowProc(TVisualStyleManager& Manager, TControlClass Class, QWidget* Control, ui::TMessage& Message);

// What the glyph and caption layout reads of a button with a glyph.
struct TGlyphButton {
  int Layout = 0;  // glyph left 0, right 1, top 2, bottom 3
  int Margin = -1;
  int Spacing = 4;
  QImage Glyph;    // NumGlyphs images side by side
  int NumGlyphs = 1;
  QString Caption;
  QFont Font;
  bool RightToLeft = false;  // the face lays out with DT_RIGHT: the glyph changes sides
  QColor FontColor = Qt::black;  // the caption's colour (the font's)
  // A speed button (a tool button): its down and exclusive (checked) states pick their
  // own glyph images, and a flat one is drawn as a tool-bar button.
  bool SpeedButton = false;
  bool Flat = false;
  bool Down = false;
  bool Exclusive = false;
  // The caption's size when laid out in Width with the text flags; the font's metrics
  // when unset.
  std::function<QSize(const QString& Caption, int Width, uint32_t Flags)> Measure;
};
// Images in a glyph: 1 to 4 whatever the button says.
int GlyphCount(int NumGlyphs);

struct TGlyphLayout {
  QPoint Glyph;
  TRect Caption;
};
TGlyphLayout LayoutGlyphAndCaption(const TGlyphButton& Button, const TRect& Rect, uint32_t TextFlags);

// The glyph button a push button stands for: its icon as the glyph, its text as the
// caption (without the mnemonic marks), glyph left, automatic margin, spacing 4.
TGlyphButton GlyphButtonOf(const QPushButton* Button);
// The glyph button a tool button stands for: its icon, its text when it shows one (the
// glyph above the text when the text is under the icon), flat when it rises only under
// the mouse.
TGlyphButton GlyphButtonOf(const QToolButton* Button);

// Kind: a push-button kind (2 normal, 3 hot, 4 pressed, 5 disabled, 6 default).
void DrawThemedButtonFace(TVisualStyleServices& Services, const TGlyphButton& Button, bool Enabled, int Kind,
                          bool Focused, TRect Rect, ui::TCanvas* DC);
void DrawThemedBitButton(TVisualStyleServices& Services, QPushButton* Button, ui::TDrawItemStruct& Item);
// A check box of a check-list item centred in Rect: button kinds 15 / 18 unchecked
// (enabled / disabled), 19 / 22 checked, 23 / 26 grayed.
void DrawThemedCheck(TVisualStyleServices& Services, ui::TCanvas* DC, TRect Rect, Qt::CheckState State, bool Enabled);
// The canvas a check-list item is drawn with: its brush and its font's colour.
struct TItemCanvas {
  ui::TCanvas* DC = nullptr;
  QColor Brush;
  QColor FontColor;
};
// One item of a check-list box (a ui::TMessageCheckListBox or a list widget with
// checkable items): its check column left of Rect (right of it right to left), then
// the text in Rect; an owner-drawn box with OnDrawItem draws nothing itself.
void DrawCheckListItem(TVisualStyleServices& Services, QListWidget* Box, TItemCanvas& Canvas, int Index, TRect Rect,
                       uint32_t State);
void PaintThemedGroupBox(TVisualStyleServices& Services, QGroupBox* GroupBox, ui::TCanvas* DC);
// Top and bottom colours of a bevel; a lowered bevel swaps them.
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
std::pair<QColor, QColor> PanelBevelColors(TBevelCut Bevel);
// A panel is a plain QFrame: a Panel or Box frame is its outer bevel (raised or sunken,
// as wide as the frame's line) unless its "BevelOuter" property names one; inside it
// lie "BorderWidth" pixels of the panel's background, then the "BevelInner" bevel (as
// wide); a StyledPanel or WinPanel frame is its border (drawn in the non-client area);
// its caption and the caption's alignment (0 left, 1 right, 2 centre) are its "Caption"
// and "Alignment" properties. Qt draws an unthemed panel's frame alone.
void PaintThemedPanel(TVisualStyleServices& Services, QFrame* Panel, ui::TCanvas* DC);

}  // namespace themes
