// The terminal window on the offscreen platform: trimming in tenths, the hex line as
// the source of the bytes sent, the keys of the operator's line, codes masked in the
// view and the log but not in what is sent, and a picture of the window with traffic.
#include "serial/terminal_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/datetime.h"
#include "platform/os/file.h"
#include "platform/os/temp_dir.h"
#include "ui/qt_app.h"

namespace {

QApplication& App() { return TestApp(); }

class TerminalWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    term_ = std::make_unique<VZelTerminal>();
    term_->BeginLoading();
    term_->SetClock([] { return EncodeDateTime(2026, 12, 12, 9, 5, 3, 25); });
    term_->SetShowOptions(0);
    term_->OnTermSendData = [this](VZelTerminal*, const std::string& d) { sent_.push_back(d); };
    term_->Loaded();
  }

  std::vector<std::string> Blocks() const {
    std::vector<std::string> v;
    for (QTextBlock b = term_->View()->document()->begin(); b.isValid(); b = b.next())
      v.push_back(b.text().toStdString());
    return v;
  }
  void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &e);
  }

  std::unique_ptr<VZelTerminal> term_;
  std::vector<std::string> sent_;
};

TEST_F(TerminalWindow, ChildrenCarryTheirComponentNames) {
  std::vector<std::string> names;
  for (QWidget* w : term_->Controls()) names.push_back(w->objectName().toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"VZelTerminal1_Form", "VZelTerminal1_RichEdit", "VZelTerminal1_ManualLine",
                                             "VZelTerminal1_HexManualLine", "VZelTerminal1_RGroupMode",
                                             "VZelTerminal1_SendLinebutton", "VZelTerminal1_BtnDirect",
                                             "VZelTerminal1_Clear", "VZelTerminal1_BtnUndock",
                                             "VZelTerminal1_DebugInTime", "VZelTerminal1_DebugOutTime"}));
}

// The owner's construction code may give it its font after it made the terminal:
// Loaded takes the font the owner has then, for the window and what is on it.
TEST(TerminalOwner, LoadedTakesTheOwnersFontOfThatMoment) {
  App();
  QWidget owner;
  QFont small = owner.font();
  small.setPointSize(9);
  owner.setFont(small);
  VZelTerminal term(nullptr, &owner);
  term.BeginLoading();
  QFont big = small;
  big.setPointSize(18);
  big.setItalic(true);
  owner.setFont(big);
  term.Loaded();
  for (QWidget* w : {term.Form(), term.Controls()[5]}) {
    EXPECT_EQ(w->font().pointSize(), 18) << w->objectName().toStdString();
    EXPECT_TRUE(w->font().italic()) << w->objectName().toStdString();
  }
}

TEST_F(TerminalWindow, MoreThanMaxLinesDropsATenthAtOnce) {
  term_->SetVisible(true);  // a hidden view is filled only when shown
  term_->SetMaxLines(10);
  for (int i = 1; i <= 10; ++i) term_->AddLine(0, "L" + std::to_string(i));
  EXPECT_EQ(Blocks().size(), 11u);  // ten lines and the empty one after the last break
  term_->AddLine(0, "L11");
  // Before L11: 11 blocks > 10, so down to 10 - 1 = 9, then L11 and its break.
  const std::vector<std::string> b = Blocks();
  ASSERT_EQ(b.size(), 10u);
  EXPECT_EQ(b.front(), "+ L3");
  EXPECT_EQ(b[8], "+ L11");
  EXPECT_EQ(b.back(), "");
}

TEST_F(TerminalWindow, MaxCharsDropsWholeOldLinesUntilTheNewTextFits) {
  term_->SetVisible(true);  // a hidden view is filled only when shown
  term_->SetMaxChars(40);
  for (int i = 0; i < 20; ++i) {
    term_->AddLine(1, "abcdef" + std::to_string(i % 10));  // " - abcdefN" = 10 + the break
    const int chars = term_->View()->document()->characterCount() - 1;
    ASSERT_LE(chars, 40) << i;
    for (const std::string& line : Blocks()) ASSERT_TRUE(line.empty() || line.rfind(" - abcdef", 0) == 0) << line;
  }
  EXPECT_EQ(Blocks().at(Blocks().size() - 2), " - abcdef9");
  // The size limits ignore values below 1.
  term_->SetMaxChars(0);
  term_->SetMaxLines(-5);
  EXPECT_EQ(term_->GetMaxChars(), 40);
  EXPECT_EQ(term_->GetMaxLines(), 1100);
}

TEST_F(TerminalWindow, ScrolledBackViewStaysWhileTheEndFollows) {
  term_->Form()->resize(300, 200);
  term_->SetVisible(true);
  for (int i = 0; i < 100; ++i) term_->AddLine(0, "line " + std::to_string(i));
  QScrollBar* bar = term_->View()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());  // followed the end
  bar->setValue(3);
  term_->AddLine(0, "more");
  EXPECT_EQ(bar->value(), 3);
  term_->SetVisible(false);

  // Traffic while hidden: shown again, the view is where the operator left it...
  term_->AddLine(0, "hidden");
  term_->SetVisible(true);
  EXPECT_EQ(bar->value(), 3);
  // ...and at the end when it was following the end.
  bar->setValue(bar->maximum());
  term_->AddLine(0, "follow");
  term_->SetVisible(false);
  for (int i = 0; i < 50; ++i) term_->AddLine(0, "hidden " + std::to_string(i));
  term_->SetVisible(true);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(term_->View()->document()->lastBlock().previous().text(), "+ hidden 49");
  term_->SetVisible(false);
}

// Each line of the view with the colours of its text: "text" runs between colour marks.
std::vector<std::string> ColouredLines(QPlainTextEdit* View) {
  std::vector<std::string> lines;
  for (QTextBlock b = View->document()->begin(); b.isValid(); b = b.next()) {
    std::string line;
    QColor last;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QColor c = f.charFormat().foreground().color();
      if (line.empty() || c != last) line += "[" + c.name().toStdString() + "]";
      last = c;
      line += f.text().toStdString();
    }
    lines.push_back(line);
  }
  return lines;
}

// The same traffic into a terminal open throughout and into one opened only at the end
// (or closed part of the way): once shown, both hold the same lines in the same colours,
// and the hidden view was not touched while it was hidden.
TEST(TerminalHidden, ShowsWhatAViewOpenThroughoutShows) {
  App();
  const struct {
    int maxLines, maxChars, perLine;
  } cases[] = {
      {1100, 65535, 500}, {10, 65535, 500}, {1100, 40, 500}, {7, 100, 30}, {3, 25, 12}, {1, 1, 500}, {50, 2000, 20},
  };
  for (const auto& c : cases) {
    for (const bool openMidway : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.maxLines << "/" << c.maxChars << "/" << c.perLine << " open midway "
                                      << openMidway);
      VZelTerminal open, hidden;
      for (VZelTerminal* t : {&open, &hidden}) {
        t->BeginLoading();
        t->SetClock([] { return EncodeDateTime(2026, 12, 12, 9, 5, 3, 25); });
        t->SetShowOptions(vztsoShowLineCounts | vztsoShowTimes);
        t->SetMaxLines(c.maxLines);
        t->SetMaxChars(c.maxChars);
        t->SetMaxCharsPerLine(c.perLine);
        t->Loaded();
      }
      open.SetVisible(true);
      if (openMidway) hidden.SetVisible(true);
      std::uint32_t seed = 12345;
      auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
      };
      const int kinds[] = {0, 1, 2, 3, 6, 7, 12};
      int revision = -1;
      for (int step = 0; step < 400; ++step) {
        if (openMidway && step == 150) {
          hidden.SetVisible(false);
          revision = hidden.View()->document()->revision();
        }
        if (step == 300 && !openMidway) {
          for (VZelTerminal* t : {&open, &hidden}) t->Clear();
          revision = hidden.View()->document()->revision();
        }
        const int kind = kinds[next(7)];
        std::string data;
        const std::uint32_t length = next(10) == 0 ? 200 + next(400) : 1 + next(30);
        for (std::uint32_t i = 0; i < length; ++i) data += static_cast<char>(next(6) == 0 ? next(256) : 'A' + next(26));
        for (VZelTerminal* t : {&open, &hidden}) {
          t->AddData(data, kind);
          if (step % 5 == 4) t->EndLine();
        }
      }
      if (revision >= 0) {
        EXPECT_EQ(hidden.View()->document()->revision(), revision) << "laid out while hidden";
      }
      hidden.SetVisible(true);
      EXPECT_EQ(ColouredLines(hidden.View()), ColouredLines(open.View()));
      // Shown, it follows the traffic as the other one does.
      for (VZelTerminal* t : {&open, &hidden}) t->AddLine(7, "after");
      EXPECT_EQ(ColouredLines(hidden.View()), ColouredLines(open.View()));
    }
  }
}

TEST_F(TerminalWindow, ModeItemsFillTheGroupAndClampTheIndex) {
  EXPECT_FALSE(term_->Controls()[4]->isVisibleTo(term_->Form()));
  EXPECT_EQ(term_->GetModeIndex(), -1);
  term_->SetModeItems({"AT", "Data", "OBEX"});
  EXPECT_TRUE(term_->Controls()[4]->isVisibleTo(term_->Form()));
  EXPECT_EQ(term_->GetModeIndex(), 0);  // the first when none was selected
  term_->SetModeIndex(7);
  EXPECT_EQ(term_->GetModeIndex(), 2);
  term_->SetModeIndex(-4);
  EXPECT_EQ(term_->GetModeIndex(), -1);
}

// Stored settings come in the order they are published: the index before its items.
// Once loaded, the terminal shows the index that was stored (clamped to the items).
TEST(TerminalLoading, TheStoredModeIndexHoldsThoughItCameBeforeTheItems) {
  App();
  const struct {
    int stored, shown;
  } cases[] = {{2, 2}, {1, 1}, {7, 2}, {-1, -1}};
  for (const auto& c : cases) {
    VZelTerminal term;
    term.BeginLoading();
    term.SetModeIndex(c.stored);
    term.SetModeItems({"AT", "Data", "OBEX"});
    term.Loaded();
    EXPECT_EQ(term.GetModeIndex(), c.shown) << "stored " << c.stored;
    // Later assignments are the operator's, as before.
    term.SetModeIndex(0);
    EXPECT_EQ(term.GetModeIndex(), 0);
  }
  // Nothing stored: the first item, as the items chose it.
  VZelTerminal term;
  term.BeginLoading();
  term.SetModeItems({"AT", "Data"});
  term.Loaded();
  EXPECT_EQ(term.GetModeIndex(), 0);
}

TEST_F(TerminalWindow, LineBreakIsOneBlockInTheViewAndCrLfInTheLog) {
  term_->SetVisible(true);  // a hidden view is filled only when shown
  TempDir dir;
  term_->SetLogFileName(dir / "t.log");
  term_->AddData("OK\r\n", 0);  // data bytes are shown as escapes, not as breaks
  term_->EndLine();
  term_->AddLine(7, "done");
  EXPECT_EQ(Blocks(), (std::vector<std::string>{"+ OK<#0D><#0A>", "E done", ""}));
  std::string log;
  os::ReadWholeFile(dir / "t.log", log);
  EXPECT_EQ(log, "\r\n\r\n+ OK<#0D><#0A>\r\nE done\r\n");
}

TEST_F(TerminalWindow, HexLineIsWhatIsSent) {
  term_->HexManualLine()->setText("41 00 ff 0d");
  EXPECT_EQ(term_->ManualLine()->text(), QString::fromUtf16(u"A\u0000\u00FF\r", 4));
  static_cast<QPushButton*>(term_->Controls()[6])->click();  // _BtnDirect: no terminator
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], std::string("A\0\xFF\r", 4));
  EXPECT_TRUE(term_->ManualLine()->text().isEmpty());
  EXPECT_TRUE(term_->HexManualLine()->text().isEmpty());

  // Typing in the text line rewrites the hex line; the keys decide the terminator.
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    const char* tail;
  } keys[] = {
      {Qt::Key_Return, Qt::NoModifier, "\r"},
      {Qt::Key_Z, Qt::ControlModifier, "\x1A"},
      {Qt::Key_Escape, Qt::NoModifier, "\x1B"},
  };
  for (const auto& k : keys) {
    sent_.clear();
    term_->ManualLine()->setText("AT");
    EXPECT_EQ(term_->HexManualLine()->text(), "41 54 ");
    Key(term_->ManualLine(), k.key, k.mods);
    ASSERT_EQ(sent_.size(), 1u) << k.key;
    EXPECT_EQ(sent_[0], std::string("AT") + k.tail);
  }

  // In the hex line Enter sends without terminator; Esc clears it.
  sent_.clear();
  term_->HexManualLine()->setText("1a");
  Key(term_->HexManualLine(), Qt::Key_Return);
  EXPECT_EQ(sent_, std::vector<std::string>{"\x1A"});
  term_->HexManualLine()->setText("31");
  Key(term_->HexManualLine(), Qt::Key_Escape);
  EXPECT_TRUE(term_->ManualLine()->text().isEmpty());

  // Keys typed on the view go into the text line.
  Key(term_->View(), Qt::Key_A, Qt::NoModifier, "a");
  Key(term_->View(), Qt::Key_T, Qt::NoModifier, "t");
  Key(term_->View(), Qt::Key_Backspace);
  Key(term_->View(), Qt::Key_I, Qt::NoModifier, "i");
  EXPECT_EQ(term_->ManualLine()->text(), "ai");
}

TEST_F(TerminalWindow, CodesAreMaskedShownAndLoggedButSentAsTyped) {
  term_->SetVisible(true);  // a hidden view is filled only when shown
  TempDir dir;
  term_->SetLogFileName(dir / "t.log");
  term_->ManualLine()->setText("AT+CPIN=\"1234\"");
  Key(term_->ManualLine(), Qt::Key_Return);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], "AT+CPIN=\"1234\"\r");
  // The traffic comes back in pieces: what went out and the modem's echo.
  term_->AddData("AT+CPIN=\"12", 1);
  term_->AddData("34\"\r", 1);
  term_->AddData("AT+CPWD=\"SC\",\"1234\",\"98", 0);
  term_->AddData("76\"\r\r\nOK\r\n", 0);
  term_->EndLine();
  const std::string view = term_->View()->toPlainText().toStdString();
  std::string log;
  os::ReadWholeFile(dir / "t.log", log);
  for (const std::string& shown : {view, log}) {
    EXPECT_EQ(shown.find("1234"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("98"), std::string::npos) << shown;
    EXPECT_NE(shown.find("AT+CPIN=\"****\"<#0D>"), std::string::npos) << shown;
    EXPECT_NE(shown.find("AT+CPWD=\"SC\",\"****\",\"****\"<#0D><#0D><#0A>OK"), std::string::npos) << shown;
  }
}

TEST_F(TerminalWindow, CloseActionHidesOrFrees) {
  term_->TermCloseAction = trmcaHide;
  term_->SetVisible(true);
  EXPECT_TRUE(term_->Form()->close());
  EXPECT_FALSE(term_->GetVisible());
  ASSERT_NE(term_->View(), nullptr);

  term_->TermCloseAction = trmcaFree;
  term_->SetVisible(true);
  term_->Form()->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(term_->Form(), nullptr);
  term_->AddLine(0, "dropped");  // no window: nothing, no crash
  EXPECT_FALSE(term_->GetVisible());
}

// Docked, the window's content sits in a page of the page control, shown and hidden with
// Visible; Undock makes it a window again, and closing that window docks it back.
TEST_F(TerminalWindow, DocksIntoAPageAndBack) {
  auto pages = std::make_unique<QTabWidget>();
  pages->addTab(new QLabel("Messages"), "Messages");
  pages->resize(520, 420);
  pages->show();
  term_->SetShowOptions(vztsoShowTimes);
  term_->TermCloseAction = trmcaDock;
  ASSERT_TRUE(term_->GetDocked());  // the default
  term_->SetParentPageControl(pages.get());
  ASSERT_EQ(pages->count(), 2);
  QWidget* page = term_->DockPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(pages->widget(1), page);
  EXPECT_FALSE(term_->Form()->isWindow());
  EXPECT_TRUE(page->isAncestorOf(term_->View()));
  EXPECT_FALSE(pages->isTabVisible(1));  // not Visible yet
  EXPECT_FALSE(term_->View()->isVisible());

  term_->AddData("AT+CSQ\r", 1);
  term_->AddData("\r\n+CSQ: 17,99\r\n\r\nOK\r\n", 0);
  term_->EndLine();
  term_->SetVisible(true);
  EXPECT_TRUE(term_->GetVisible());
  EXPECT_TRUE(pages->isTabVisible(1));
  EXPECT_EQ(pages->currentWidget(), page);
  EXPECT_TRUE(term_->View()->isVisible());
  EXPECT_TRUE(term_->View()->toPlainText().contains("+CSQ: 17,99"));
  EXPECT_EQ(pages->tabText(1), "Terminal");
  term_->SetCaption("Terminal 1");
  EXPECT_EQ(pages->tabText(1), "Terminal 1");
  term_->AddLine(7, "docked");
  QApplication::processEvents();
  const std::string path = std::string(ZEL_BINARY_DIR) + "/terminal_docked.png";
  EXPECT_TRUE(pages->grab().save(QString::fromStdString(path)));

  // Hidden in its page: the view waits, and shows the traffic once the page is shown.
  term_->SetVisible(false);
  EXPECT_FALSE(term_->GetVisible());
  EXPECT_FALSE(pages->isTabVisible(1));
  EXPECT_FALSE(term_->View()->isVisible());
  term_->AddLine(7, "while hidden");
  term_->SetVisible(true);
  EXPECT_TRUE(term_->View()->toPlainText().contains("while hidden"));

  // Undock: a window of its own, out of the page control, with what it showed.
  static_cast<QPushButton*>(term_->Controls()[8])->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(term_->GetDocked());
  EXPECT_EQ(term_->DockPage(), nullptr);
  EXPECT_EQ(pages->count(), 1);
  EXPECT_TRUE(term_->Form()->isWindow());
  EXPECT_TRUE(term_->Form()->isVisible());
  EXPECT_TRUE(term_->View()->toPlainText().contains("while hidden"));

  // Closing the window docks it again and keeps it shown.
  EXPECT_FALSE(term_->Form()->close());
  QApplication::processEvents();
  EXPECT_TRUE(term_->GetDocked());
  ASSERT_EQ(pages->count(), 2);
  EXPECT_FALSE(term_->Form()->isWindow());
  EXPECT_TRUE(term_->GetVisible());
  EXPECT_EQ(pages->currentWidget(), term_->DockPage());
  EXPECT_TRUE(term_->View()->isVisible());

  // Without a page control the content goes back to its window.
  term_->SetParentPageControl(nullptr);
  EXPECT_EQ(pages->count(), 1);
  EXPECT_TRUE(term_->Form()->isWindow());
  term_->SetParentPageControl(pages.get());
  ASSERT_EQ(pages->count(), 2);
  // The page control going first takes the window with it; later traffic is dropped.
  pages.reset();
  EXPECT_EQ(term_->Form(), nullptr);
  term_->AddLine(0, "dropped");
  EXPECT_FALSE(term_->GetVisible());
}

// A picture of the window with traffic of every kind, for a person to look at.
TEST_F(TerminalWindow, ScreenshotWithTraffic) {
  TempDir dir;
  term_->SetShowOptions(vztsoShowLineCounts | vztsoShowTimes);
  term_->SetModeItems({"AT", "Data"});
  term_->SetDebugWindowsVisible(true);
  term_->Form()->resize(460, 600);
  term_->SetVisible(true);
  term_->AddLine(6, "\"COM1\",\"115200\",\"8\",\"N\",\"1\",\"RTS\",\"DTR\"");
  term_->AddData("AT+CPIN=\"1234\"\r", 1);
  term_->AddData("AT+CPIN=\"1234\"\r\r\nOK\r\n", 0);
  term_->EndLine();
  term_->AddData("AT+CSQ\r", 1);
  term_->AddData("\r\n+CSQ: 17,99\r\n\r\nOK\r\n", 0);
  term_->AddData("CONNECT", 4);
  term_->AddData("ATD", 5);
  term_->AddData(std::string("\x80\x00\x10\x7E\xFF", 5), 2);
  term_->AddData("+++", 3);
  term_->AddLine(7, "Time-out: no answer");
  term_->AddLine(8, "Registration status changed: Solic=1 Value=1");
  term_->AddLine(9, "sentSMSs.Count=1");
  term_->AddData("AT+CMGS=23\r", 11);
  term_->AddData("> ", 10);
  term_->AddData("0011000C912406", 12);
  term_->AddData("\x1A", 13);
  term_->AddLine(14, "?");
  term_->ManualLine()->setText("AT+CGMI");
  QApplication::processEvents();
  const QImage shot = term_->Form()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  const std::string path = std::string(ZEL_BINARY_DIR) + "/terminal.png";
  EXPECT_TRUE(shot.save(QString::fromStdString(path)));
  // Blue (0xFF0000 as 0x00BBGGRR) is painted somewhere: the hex kinds.
  bool blue = false;
  for (int y = 0; y < shot.height() && !blue; ++y)
    for (int x = 0; x < shot.width() && !blue; ++x) {
      const QColor c = shot.pixelColor(x, y);
      blue = c.blue() > 200 && c.red() < 60 && c.green() < 60;
    }
  EXPECT_TRUE(blue);
  term_->SetVisible(false);
}

}  // namespace
