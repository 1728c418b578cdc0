// The SMS list's bindings on Qt widgets: a report-style list view with one row per
// record (state image, "store: index", state text, message text) and the service-
// centre combo box (sms_list.h defines what the list asks of them).
//
//   VZelSMSListView view(treeWidget);        // or a tree of its own: VZelSMSListView view;
//   smsList->SetListView(&view);             // columns and rows are filled here
//   VZelSMSSCACombo combo(comboBox);
//   smsList->SetSCACombo(&combo);
//
// A row remembers its record and the record its row. When a row goes (the list frees
// its record, or the widget is destroyed with its rows) the record is unbound; a row
// that is found bound to another record than its own is a broken pairing and says so
// in an error box ("VZelSMSList.ListViewItemDeletion: item<>item"), as a mismatch
// here means a record would keep a row it no longer owns.
//
// Texts are 8-bit in the code page given (the language's); the widgets get them wide.
#pragma once
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <string>
#include <unordered_map>

#include "sms/sms_list.h"

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

// The 16x16 state image of a record state (0..9; SMSBEINGSENT and SMSBEINGSTORED share
// one), drawn on the mask colour 0x00FF00, which is transparent. Null outside 0..9.
QPixmap SMSStateBitmap(int State);

class VZelSMSListView : public VZelSMSListViewBinding {
 public:
  // Tree: the widget to fill (not owned); none: the binding makes one of its own.
  explicit VZelSMSListView(QTreeWidget* Tree = nullptr, unsigned CodePage = 0);
  ~VZelSMSListView() override;
  QTreeWidget* Widget() const { return tree_; }
  void SetCodePage(unsigned CodePage) { codePage_ = CodePage; }

  void Setup(VZelSMSList* List, int StateWidth) override;
  void AddRow(VZelSMSRecord* Record) override;
  void RefreshRow(VZelSMSRecord* Record) override;
  void DeleteRow(VZelSMSRecord* Record) override;
  void Clear() override;
  void Repaint() override;

 private:
  QString Text(const std::string& Bytes) const;
  // A row goes: its record is unbound; a record bound elsewhere is reported.
  void RowGone(QTreeWidgetItem* Item, VZelSMSRecord* Record);
  void WidgetGone();

  QPointer<QTreeWidget> tree_;
  bool ownsTree_ = false;
  unsigned codePage_;
  VZelSMSList* list_ = nullptr;
  std::unordered_map<QTreeWidgetItem*, VZelSMSRecord*> rows_;
};

class VZelSMSSCACombo : public VZelSMSSCAComboBinding {
 public:
  explicit VZelSMSSCACombo(QComboBox* Combo, unsigned CodePage = 0);
  std::string GetText() const override;
  void SetText(const std::string& Text) override;
  void Clear() override;
  int Count() const override;
  std::string Item(int i) const override;
  void Add(const std::string& Item) override;
  void Select(int i) override;

 private:
  QPointer<QComboBox> combo_;
  unsigned codePage_;
};
