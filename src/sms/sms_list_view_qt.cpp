/*
 * Draws the 16x16 state icons and binds the SMS list to Qt widgets: a tree widget with one row per
 * record, and an editable combo box of service-centre numbers. Record texts arrive as 8-bit
 * strings in the binding's code page and are widened through os::MultiByteToWide before they reach
 * a widget; combo texts are narrowed back with os::WideToMultiByte. The list view keeps rows_, a
 * map from each tree item to its record, while each record holds its item, so adding, refreshing,
 * deleting and clearing keep both sides in step. Setup gives the view its list, which supplies
 * header and state texts; without it the state column stays empty.
 */
#include "sms/sms_list_view_qt.h"

#include <QBitmap>
#include <QComboBox>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "base/message_box.h"
#include "platform/os/codepage.h"

namespace {

// Opaque pure green in ARGB form: the icon is drawn on a background of this colour, and the mask
// built at the end of SMSStateBitmap is taken from where it remains.
constexpr QRgb kMaskColour = 0xFF00FF00;  // 0x00FF00: transparent

// Hands the QString's UTF-16 buffer, Text.size() code units long, to os::WideToMultiByte, which
// produces bytes in CodePage.
std::string ToBytes(const QString& Text, unsigned CodePage) {
  return os::WideToMultiByte(CodePage, std::u16string_view(reinterpret_cast<const char16_t*>(Text.utf16()),
                                                           static_cast<std::size_t>(Text.size())));
}

// An envelope on the lower part of the image, in the given paper colour.
void Envelope(QPainter& p, const QColor& Paper, bool Open) {
  // The body is a 13x9 rectangle in the lower rows; Open adds a flap triangle that rises to the
  // top edge above it.
  p.setPen(QColor(60, 60, 60));
  p.setBrush(Paper);
  p.drawRect(1, 4, 13, 9);
  if (Open) {
    p.drawPolygon(QPolygon({QPoint(1, 4), QPoint(7, 0), QPoint(14, 4)}));
    p.drawLine(1, 4, 7, 9);
    p.drawLine(14, 4, 7, 9);
  } else {
    p.drawLine(1, 4, 7, 9);
    p.drawLine(14, 4, 7, 9);
  }
}

// Two crossing 2-pixel strokes in the lower-right corner (9..14 on both axes), painted over
// whatever icon lies beneath.
void Cross(QPainter& p, const QColor& Colour) {
  p.setPen(QPen(Colour, 2));
  p.drawLine(9, 9, 14, 14);
  p.drawLine(14, 9, 9, 14);
}

}  // namespace

QPixmap SMSStateBitmap(int State) {
  // A state outside 0..9 yields a null pixmap, so RefreshRow sets an empty icon for it.
  if (State < 0 || State > 9) return {};
  QImage img(16, 16, QImage::Format_RGB32);
  img.fill(kMaskColour);
  {
    // The painter lives in its own block so it has finished with the image before the image is
    // converted; a state that matches no case leaves the whole image in the mask colour.
    QPainter p(&img);
    switch (State) {
      case SMS_UNKNOWN:
        p.setPen(QPen(QColor(90, 90, 90), 2));
        p.drawArc(4, 1, 8, 7, 0, 180 * 16);
        p.drawArc(4, 1, 8, 7, 270 * 16, 90 * 16);  // the hook of a question mark
        p.drawLine(8, 8, 8, 10);
        p.drawPoint(8, 13);
        break;
      case SMS_READFAILED:
        Envelope(p, QColor(230, 230, 230), false);
        Cross(p, QColor(200, 0, 0));
        break;
      case SMSSIMRECVUNREAD: Envelope(p, QColor(255, 230, 120), false); break;
      case SMSSIMRECVREAD: Envelope(p, QColor(255, 250, 220), true); break;
      case SMSSIMUNSENT:
        Envelope(p, QColor(200, 220, 255), false);
        p.setPen(QPen(QColor(40, 40, 160), 2));
        p.drawLine(9, 14, 14, 9);  // a pen: written, waiting
        break;
      case SMSBEINGSENT:
      case SMSBEINGSTORED:
        Envelope(p, QColor(200, 220, 255), false);
        p.setPen(QPen(QColor(0, 120, 0), 2));
        p.drawLine(8, 12, 14, 12);
        p.drawLine(11, 9, 14, 12);
        p.drawLine(11, 15, 14, 12);
        break;
      case SMSSENDFAILED:
        Envelope(p, QColor(200, 220, 255), false);
        Cross(p, QColor(200, 0, 0));
        break;
      case SMSSIMSENT:
        Envelope(p, QColor(200, 220, 255), true);
        p.setPen(QPen(QColor(0, 150, 0), 2));
        p.drawLine(8, 11, 10, 14);
        p.drawLine(10, 14, 15, 8);
        break;
      case SMS_DELETING:
        p.setPen(QColor(60, 60, 60));
        p.setBrush(QColor(170, 170, 170));
        p.drawRect(4, 4, 8, 11);  // a bin
        p.drawLine(2, 3, 13, 3);
        p.drawLine(6, 1, 9, 1);
        p.setPen(QColor(60, 60, 60));
        p.drawLine(6, 6, 6, 13);
        p.drawLine(8, 6, 8, 13);
        p.drawLine(10, 6, 10, 13);
        break;
    }
  }
  QPixmap pix = QPixmap::fromImage(img);
  // The mask is derived from the pixels that still hold kMaskColour after painting.
  pix.setMask(QBitmap::fromImage(img.createMaskFromColor(kMaskColour, Qt::MaskInColor)));
  return pix;
}

// ---------------------------------------------------------------- list view

VZelSMSListView::VZelSMSListView(QTreeWidget* Tree, unsigned CodePage) : codePage_(CodePage) {
  // With no widget given, the binding creates a parentless tree and sets ownsTree_ so that its
  // destructor deletes it.
  if (Tree == nullptr) {
    Tree = new QTreeWidget;
    ownsTree_ = true;
  }
  // tree_ is a QPointer, so it becomes null once the widget is destroyed, and every method checks
  // it before use.
  tree_ = Tree;
  // Flat rows, whole-row selection, no in-place editing, and an icon size that matches the 16x16
  // state images.
  tree_->setRootIsDecorated(false);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setIconSize(QSize(16, 16));
  // The rows must not outlive the binding of their records.
  QObject::connect(tree_, &QObject::destroyed, [this] { WidgetGone(); });
}

VZelSMSListView::~VZelSMSListView() {
  // The binding detaches from the list only if the list still points at this view, so a list
  // already bound to another view is left alone.
  if (list_ && list_->GetListView() == this) list_->SetListView(nullptr);
  if (tree_) {
    // The destroyed connection is dropped first because its lambda captures this: deleting the
    // owned tree below would otherwise run WidgetGone on an object that is being destroyed.
    QObject::disconnect(tree_, &QObject::destroyed, nullptr, nullptr);
    // Clear unbinds every record and deletes the items while the widget still exists.
    Clear();
    if (ownsTree_) delete tree_.data();
  }
}

// Uses the code page current at call time, so SetCodePage affects only texts set afterwards.
QString VZelSMSListView::Text(const std::string& Bytes) const {
  const std::u16string w = os::MultiByteToWide(codePage_, Bytes);
  return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

void VZelSMSListView::Setup(VZelSMSList* List, int StateWidth) {
  list_ = List;
  if (!tree_) return;
  // Clearing first unbinds every record from its old row before the columns are rebuilt.
  Clear();
  tree_->setColumnCount(3);
  tree_->setHeaderLabels({Text(List->GetListText("Ident", "Id", -1)), Text(List->GetListText("State", "Stav", -1)),
                          Text(List->GetListText("Text", "Text", -1))});
  tree_->setColumnWidth(0, 60);
  tree_->setColumnWidth(1, StateWidth);
  tree_->setColumnHidden(1, StateWidth <= 0);
  // The text column takes the rest of the viewport: with a width of 500 and StateWidth 100 it gets
  // 500-20-60-100 = 320, and it never drops below 0.
  tree_->setColumnWidth(2, std::max(0, tree_->viewport()->width() - 20 - 60 - StateWidth));
}

void VZelSMSListView::AddRow(VZelSMSRecord* Record) {
  if (!tree_ || Record == nullptr) return;
  auto* item = new QTreeWidgetItem(tree_);
  // The record pointer is stored as an integer in the first column's user data, so code that
  // starts from an item can reach its record.
  item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(Record)));
  rows_[item] = Record;
  Record->SetListItem(item);
  // Fills the icon and the texts of the new row.
  RefreshRow(Record);
}

void VZelSMSListView::RefreshRow(VZelSMSRecord* Record) {
  if (!tree_ || Record == nullptr) return;
  auto* item = static_cast<QTreeWidgetItem*>(Record->GetListItem());
  // Only items this view created are touched; a record without an item, or bound to another view's
  // item, is skipped.
  if (item == nullptr || rows_.count(item) == 0) return;
  item->setIcon(0, QIcon(SMSStateBitmap(Record->GetState())));
  item->setText(0, Text(VZelSMSList::GetRowCaption(Record)));
  item->setText(1, list_ ? Text(list_->GetStateText(Record->GetState())) : QString());
  item->setText(2, Text(Record->GetText()));
}

namespace {
void ReportMismatch() {
  ShowMessageBox("Error", "VZelSMSList.ListViewItemDeletion: item<>item", MB_OK | MB_ICONERROR);
}
}  // namespace

void VZelSMSListView::RowGone(QTreeWidgetItem* Item, VZelSMSRecord* Record) {
  if (Record == nullptr) return;
  // The record is unbound only while it still holds this very item; if it holds another, the error
  // box is shown and its binding is left as it is.
  if (Record->GetListItem() != Item) {
    ReportMismatch();
    return;
  }
  Record->SetListItem(nullptr);
}

void VZelSMSListView::DeleteRow(VZelSMSRecord* Record) {
  if (Record == nullptr) return;
  auto* item = static_cast<QTreeWidgetItem*>(Record->GetListItem());
  // The row is found through the record's own item pointer, and owner is whichever record the map
  // paired with that item.
  const auto it = rows_.find(item);
  if (it == rows_.end()) return;
  VZelSMSRecord* owner = it->second;
  rows_.erase(it);
  // Neither record may keep the row that goes now.
  Record->SetListItem(nullptr);
  if (owner != nullptr && owner->GetListItem() == item) owner->SetListItem(nullptr);
  delete item;
  // In the expected case owner and Record are the same, and nothing is left to do.
  if (owner == Record) return;
  ReportMismatch();
  // Record goes away: the row that names it goes too, or it would point at nothing.
  for (auto row = rows_.begin(); row != rows_.end();) {
    if (row->second != Record) {
      ++row;
      continue;
    }
    // Each further item still mapped to Record is deleted; the iterator that erase returns keeps
    // the walk valid.
    delete row->first;
    row = rows_.erase(row);
  }
}

void VZelSMSListView::Clear() {
  // rows_ is moved out and emptied first, so RowGone and the deletions work on a private copy
  // while rows_ is already empty.
  const auto rows = std::move(rows_);
  rows_.clear();
  for (const auto& [item, record] : rows) {
    RowGone(item, record);
    delete item;
  }
  // This also removes any items in the widget that the view never tracked.
  if (tree_) tree_->clear();
}

void VZelSMSListView::WidgetGone() {
  // The items died with the widget: only the records are unbound.
  const auto rows = std::move(rows_);
  rows_.clear();
  for (const auto& [item, record] : rows) RowGone(item, record);
}

void VZelSMSListView::Repaint() {
  // Only schedules a repaint of the visible area; no row texts or icons are refreshed.
  if (tree_) tree_->viewport()->update();
}

// ---------------------------------------------------------------- service-centre combo

VZelSMSSCACombo::VZelSMSSCACombo(QComboBox* Combo, unsigned CodePage) : combo_(Combo), codePage_(CodePage) {}

// Returns an empty string once the combo is gone, since the QPointer is then null.
std::string VZelSMSSCACombo::GetText() const { return combo_ ? ToBytes(combo_->currentText(), codePage_) : ""; }

void VZelSMSSCACombo::SetText(const std::string& Text) {
  if (!combo_) return;
  const std::u16string w = os::MultiByteToWide(codePage_, Text);
  combo_->setEditText(QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size())));
}

void VZelSMSSCACombo::Clear() {
  if (!combo_) return;
  // Signals are blocked so that emptying the combo is not reported as a selection or text change.
  const QSignalBlocker quiet(combo_);
  combo_->clear();
  combo_->setEditText(QString());
}

int VZelSMSSCACombo::Count() const { return combo_ ? combo_->count() : 0; }

std::string VZelSMSSCACombo::Item(int i) const {
  return combo_ && i >= 0 && i < combo_->count() ? ToBytes(combo_->itemText(i), codePage_) : "";
}

void VZelSMSSCACombo::Add(const std::string& Item) {
  if (!combo_) return;
  // Qt selects the first entry added to an empty combo and announces it: filling is
  // not a choice, so it stays quiet and keeps the text the combo showed.
  const QSignalBlocker quiet(combo_);
  const int before = combo_->currentIndex();
  const std::u16string w = os::MultiByteToWide(codePage_, Item);
  combo_->addItem(QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size())));
  // before is -1 only when nothing was selected, so the combo goes back to having no selection.
  if (before < 0) combo_->setCurrentIndex(-1);
}

void VZelSMSSCACombo::Select(int i) {
  // -1 is accepted and clears the selection; any other index outside the list is ignored.
  if (combo_ && i >= -1 && i < combo_->count()) combo_->setCurrentIndex(i);
}
