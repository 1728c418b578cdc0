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
class QPushButton;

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

// Kind: a push-button kind (2 normal, 3 hot, 4 pressed, 5 disabled, 6 default).
void DrawThemedButtonFace(TVisualStyleServices& Services, const TGlyphButton& Button, bool Enabled, int Kind,
                          bool Focused, TRect Rect, ui::TCanvas* DC);
void DrawThemedBitButton(TVisualStyleServices& Services, QPushButton* Button, ui::TDrawItemStruct& Item);
void PaintThemedGroupBox(TVisualStyleServices& Services, QGroupBox* GroupBox, ui::TCanvas* DC);
// Top and bottom colours of a bevel; a lowered bevel swaps them.
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
std::pair<QColor, QColor> PanelBevelColors(TBevelCut Bevel);
void PaintThemedPanel(TVisualStyleServices& Services, QFrame* Panel, ui::TCanvas* DC);

}  // namespace themes
