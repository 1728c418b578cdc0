// The drawing messages of controls and their records. Qt widgets paint themselves and
// know none of this; the controls of message_controls.h emit these messages from their
// paint path, so a window procedure can draw them its own way (or let Qt do it by
// passing the message on).
#pragma once
#include <cstdint>

#include "ui/window_proc.h"

class QWidget;

namespace ui {

class TCanvas;

struct TRect32 {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// CN_CTLCOLORSTATIC from a static control's paint path: WParam its canvas, LParam the
// control; the answer is the brush its background is filled with (0: its own).

// CN_DRAWITEM: LParam points to the record.
constexpr uint32_t ODT_LISTBOX = 2;
constexpr uint32_t ODT_BUTTON = 4;
constexpr uint32_t ODA_DRAWENTIRE = 1;
constexpr uint32_t ODS_SELECTED = 0x1;
constexpr uint32_t ODS_GRAYED = 0x2;
constexpr uint32_t ODS_DISABLED = 0x4;
constexpr uint32_t ODS_CHECKED = 0x8;
constexpr uint32_t ODS_FOCUS = 0x10;
constexpr uint32_t ODS_DEFAULT = 0x20;
constexpr uint32_t ODS_HOTLIGHT = 0x40;
struct TDrawItemStruct {
  uint32_t CtlType = 0;
  uint32_t CtlID = 0;
  int32_t ItemID = 0;
  uint32_t ItemAction = ODA_DRAWENTIRE;
  uint32_t ItemState = 0;
  QWidget* HwndItem = nullptr;
  TCanvas* DC = nullptr;
  TRect32 RcItem;
  uintptr_t ItemData = 0;
};

// CN_NOTIFY: LParam points to a record that starts with the header.
struct TNMHdr {
  QWidget* HwndFrom = nullptr;
  uintptr_t IdFrom = 0;
  uint32_t Code = 0;
};
constexpr uint32_t NM_CUSTOMDRAW = static_cast<uint32_t>(-12);
constexpr uint32_t CDDS_PREPAINT = 0x1;
constexpr uint32_t CDDS_POSTPAINT = 0x2;
constexpr uint32_t CDDS_ITEM = 0x10000;
constexpr uint32_t CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr intptr_t CDRF_DODEFAULT = 0x0;
constexpr intptr_t CDRF_SKIPDEFAULT = 0x4;
constexpr intptr_t CDRF_NOTIFYITEMDRAW = 0x20;
struct TNMCustomDraw {
  TNMHdr Hdr;
  uint32_t DrawStage = 0;
  TCanvas* DC = nullptr;
  TRect32 Rc;
  uintptr_t ItemSpec = 0;
  uint32_t ItemState = 0;
  intptr_t ItemlParam = 0;
};
// The parts of a track bar that custom drawing asks about (ItemSpec).
constexpr uintptr_t TBCD_TICS = 1;
constexpr uintptr_t TBCD_THUMB = 2;
constexpr uintptr_t TBCD_CHANNEL = 3;
// A track bar's channel rectangle (LParam points to a TRect32).
constexpr uint32_t TBM_GETCHANNELRECT = 0x0400 + 26;

// List-view columns (LParam points to the record).
constexpr uint32_t LVM_SETCOLUMNA = 0x101A;
constexpr uint32_t LVM_INSERTCOLUMNA = 0x101B;
constexpr uint32_t LVCF_FMT = 0x1;
constexpr uint32_t LVCF_WIDTH = 0x2;
constexpr uint32_t LVCF_TEXT = 0x4;
constexpr uint32_t LVCF_SUBITEM = 0x8;
constexpr uint32_t LVCF_IMAGE = 0x10;
constexpr uint32_t LVCF_ORDER = 0x20;
constexpr int32_t LVCFMT_LEFT = 0;
constexpr int32_t LVCFMT_RIGHT = 1;
constexpr int32_t LVCFMT_CENTER = 2;
struct TLVColumn {
  uint32_t Mask = 0;
  int32_t Fmt = 0;
  int32_t Cx = 0;
  const char* Text = nullptr;
  int32_t TextMax = 0;
  int32_t SubItem = 0;
  int32_t Image = 0;
  int32_t Order = 0;
};

// WM_NCCALCSIZE answers.
constexpr intptr_t WVR_HREDRAW = 0x100;
constexpr intptr_t WVR_VREDRAW = 0x200;

// Keyboard cues (WM_CHANGEUISTATE, WM_QUERYUISTATE).
constexpr uintptr_t UIS_SET = 1;
constexpr uintptr_t UIS_CLEAR = 2;
constexpr uintptr_t UISF_HIDEFOCUS = 0x1;
constexpr uintptr_t UISF_HIDEACCEL = 0x2;

// The brush a control-colour message answers when the procedure painted the background
// itself.
constexpr intptr_t NULL_BRUSH_RESULT = 5;
// The brush of a system colour as a control-colour message answers it: the colour's
// index above this base. The control fills its background with that colour.
constexpr intptr_t SYSCOLOR_BRUSH_BASE = 0x10000;
constexpr intptr_t SysColorBrushResult(int Index) { return SYSCOLOR_BRUSH_BASE + (Index & 0xFF); }
constexpr bool IsSysColorBrushResult(intptr_t Result) {
  return Result >= SYSCOLOR_BRUSH_BASE && Result <= SYSCOLOR_BRUSH_BASE + 0xFF;
}

}  // namespace ui
