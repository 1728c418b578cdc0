// The SMS list on Qt widgets: rows follow the records (image, caption, state text,
// text), rows and records never keep each other after either goes, a broken pairing
// is reported, and the service-centre combo is filled without choosing anything.
#include "sms/sms_list_view_qt.h"

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/message_box.h"
#include "platform/os/temp_dir.h"
#include "ui/qt_app.h"

namespace {

struct Box {
  std::string caption, text;
};

class SMSListOnWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    SetMessageBoxHandler([this](const std::string& c, const std::string& t, std::uint32_t) {
      boxes_.push_back({c, t});
      return IDOK;
    });
  }
  void TearDown() override { SetMessageBoxHandler(nullptr); }

  std::vector<Box> boxes_;
};

TEST_F(SMSListOnWidgets, RowsFollowTheRecords) {
  QTreeWidget tree;
  tree.resize(400, 200);
  VZelSMSList list;
  VZelSMSRecord* pc = list.AddRecord("PC", 0);
  pc->SetText("Ahoj");
  pc->SetState(SMSSIMSENT);
  VZelSMSListView view(&tree, 1250);
  list.SetListView(&view);
  VZelSMSRecord* sm = list.AddRecord("SM", 0);  // an index not known yet
  sm->SetState(SMSSIMRECVUNREAD);

  ASSERT_EQ(tree.topLevelItemCount(), 2);
  EXPECT_EQ(tree.headerItem()->text(0), "Id");
  EXPECT_EQ(tree.headerItem()->text(1), "Stav");
  EXPECT_EQ(tree.headerItem()->text(2), "Text");
  EXPECT_EQ(tree.columnWidth(0), 60);
  EXPECT_EQ(tree.columnWidth(1), 60);
  QTreeWidgetItem* first = tree.topLevelItem(0);
  EXPECT_EQ(first->text(0), "PC: 1");
  EXPECT_EQ(first->text(1).toStdString(), "Odesl\u00E1na");  // through code page 1250
  EXPECT_EQ(first->text(2), "Ahoj");
  EXPECT_FALSE(first->icon(0).isNull());
  EXPECT_EQ(tree.topLevelItem(1)->text(0), "SM: ?");

  // The state column can be hidden; the rows are filled again.
  list.SetShowSMSStateAsText(false);
  EXPECT_TRUE(tree.isColumnHidden(1));
  ASSERT_EQ(tree.topLevelItemCount(), 2);

  // Deleting: a "PC" record goes with its row, a modem record is marked.
  EXPECT_TRUE(list.DeleteSMS(pc));
  EXPECT_FALSE(list.DeleteSMS(sm));
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_EQ(tree.topLevelItem(0)->text(1).toStdString(), "Ma\u017Ee se...");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SMSListOnWidgets, RecordsAreUnboundWhenTheWidgetOrTheBindingGoes) {
  VZelSMSList list;
  VZelSMSRecord* a = list.AddRecord("PC", 0);
  {
    auto* tree = new QTreeWidget;
    VZelSMSListView view(tree);
    list.SetListView(&view);
    ASSERT_NE(a->GetListItem(), nullptr);
    delete tree;  // the form went first
    EXPECT_EQ(a->GetListItem(), nullptr);
    a->SetText("still fine");  // refreshing a row that is gone does nothing
  }
  EXPECT_EQ(list.GetListView(), nullptr);  // the binding took itself off the list
  {
    VZelSMSListView own;  // a tree of its own
    list.SetListView(&own);
    ASSERT_NE(a->GetListItem(), nullptr);
  }
  EXPECT_EQ(a->GetListItem(), nullptr);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SMSListOnWidgets, ARowBoundToAnotherRecordIsReported) {
  QTreeWidget tree;
  VZelSMSList list;
  VZelSMSListView view(&tree);
  list.SetListView(&view);
  VZelSMSRecord* a = list.AddRecord("PC", 0);
  VZelSMSRecord* b = list.AddRecord("PC", 0);
  a->SetListItem(b->GetListItem());  // a broken pairing
  list.RemoveRecord(a);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Error");
  EXPECT_EQ(boxes_[0].text, "VZelSMSList.ListViewItemDeletion: item<>item");
  // Neither keeps the row that went, and the row of the record that went goes too.
  EXPECT_EQ(b->GetListItem(), nullptr);
  EXPECT_EQ(tree.topLevelItemCount(), 0);
}

TEST_F(SMSListOnWidgets, StateImagesAreSixteenSquareOnATransparentGround) {
  std::vector<QImage> images;
  for (int s = 0; s <= 9; ++s) {
    const QPixmap p = SMSStateBitmap(s);
    ASSERT_EQ(p.size(), QSize(16, 16)) << s;
    const QImage img = p.toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << s;
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) opaque += qAlpha(img.pixel(x, y)) == 255 && (img.pixel(x, y) & 0xFFFFFF) != 0x00FF00;
    EXPECT_GT(opaque, 10) << s;
    images.push_back(img);
  }
  EXPECT_EQ(images[SMSBEINGSENT], images[SMSBEINGSTORED]);
  for (int s = 0; s <= 9; ++s)
    for (int t = s + 1; t <= 9; ++t)
      if (!(s == SMSBEINGSENT && t == SMSBEINGSTORED)) {
        EXPECT_NE(images[s], images[t]) << s << "," << t;
      }
  EXPECT_TRUE(SMSStateBitmap(10).isNull());
}

TEST_F(SMSListOnWidgets, ServiceCentreComboIsFilledQuietly) {
  TempDir dir;
  const std::string file = dir / "smsc.ini";
  std::ofstream(file) << "+420602909909 first\r\n\r\nnot a number\r\n+420603052000\r\n";
  QComboBox box;
  box.setEditable(true);
  int changes = 0;
  QObject::connect(&box, &QComboBox::currentIndexChanged, [&] { ++changes; });
  VZelSMSSCACombo combo(&box);
  VZelSMSList list;
  list.SetSCAFile(file);
  list.SetSCACombo(&combo);
  ASSERT_EQ(box.count(), 2);
  EXPECT_EQ(box.currentIndex(), -1);  // filling chose nothing
  EXPECT_EQ(changes, 0);
  list.SetSCAText("+420603052000");
  EXPECT_EQ(box.currentIndex(), 1);
  EXPECT_EQ(list.GetSCAComboNumber(), "+420603052000");
  list.SetSCAText("+420777000111");  // missing: added and selected
  EXPECT_EQ(box.count(), 3);
  EXPECT_EQ(box.currentText(), "+420777000111");
  list.ReloadSCACombo();  // the file again, the number kept only when it is there
  EXPECT_EQ(box.count(), 2);
}

}  // namespace
