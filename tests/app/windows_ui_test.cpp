// The program's windows over a real hidden container (no modem on the port): the
// configuration dialog's round trip, the language chooser reaching every form, the
// modem's texts and the SMS list's, the status bar's IMEI copy, the main window's
// close and exit, and screenshots of every window in Czech and in English.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "app/config_dialog_qt.h"
#include "app/form_main.h"
#include "app/gateway_windows_qt.h"
#include "app/gateway_context.h"
#include "app/link_status.h"
#include "app/link_supervisor.h"
#include "app/main_window_qt.h"
#include "app/port_config_dialog_qt.h"
#include "base/message_box.h"
#include "language/language.h"
#include "modem/modem.h"
#include "modem/presence.h"
#include "base/app_info.h"
#include "platform/os/temp_dir.h"
#include "ui/app_forms.h"
#include "ui/form_translation.h"
#include "ui/qt_app.h"
#include "ui/qt_event_loop.h"
#include "ui/tray_icon.h"
#include "ui/ui_services.h"
#include "serial/serial_settings.h"
#include "serial/terminal_qt.h"
#include "sms/sms_list.h"

namespace {

// Language ids as the chooser's records carry them in LanguageId; kEnglish equals the 0x0809 that
// SetUp writes into configuration.xml, so every fixture test starts in English, and a chosen
// language is stored as its hex text, e.g. "0x0405".
constexpr int kCzech = 0x0405;
constexpr int kEnglish = 0x0809;

// One message box caught by the fixture's handler instead of being shown; tests check its Text and
// the icon bits of Flags.
struct Box {
  std::string Caption, Text;
  std::uint32_t Flags;
};

// Builds the gateway's windows over a fresh temp folder per test and catches message boxes and
// clipboard writes into members, so tests can drive the widgets directly and then inspect what the
// program tried to tell the user.
class Windows : public ::testing::Test {
 protected:
  // The registry variable and configuration.xml are set up before TGatewayWindows is given the
  // folder; the message box and clipboard handlers are also installed before it.
  void SetUp() override {
    TestApp();
    // The third argument 1 overwrites any value already set, so each test gets a registry file
    // inside its own temp folder; TearDown unsets it again.
    setenv("ZEL_REGISTRY_FILE", (dir / "registry").c_str(), 1);
    // modem_port names dir/no-port, a path no test creates, so the port cannot open; the chooser
    // test relies on this when it expects "can not be opened" in the state panel.
    std::ofstream(dir / "configuration.xml")
        << "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Config>\r\n    <modem_port>" << dir / "no-port"
        << "</modem_port>\r\n  </Config>\r\n  <Options>\r\n    <Language>0x0809</Language>\r\n  </Options>\r\n"
        << "</Configuration>\r\n";
    // The event loop is made before the windows and, in TearDown, destroyed after them.
    loop = std::make_unique<ui::QtEventLoop>();
    // Every box is recorded and answered with DefaultMessageBoxAnswer for its flags, so nothing
    // waits for a user; tests count boxes to see whether something was refused.
    SetMessageBoxHandler([this](const std::string& C, const std::string& T, std::uint32_t F) {
      boxes.push_back({C, T, F});
      return DefaultMessageBoxAnswer(F);
    });
    // What the program copies lands in clipboard, which the status bar double-click test reads.
    ui::SetClipboardHandler([this](const QString& t) { clipboard = t; });
    // The folder is passed with a trailing slash appended to dir.Path().
    windows = std::make_unique<TGatewayWindows>(dir.Path() + "/");
    // main, form and dialog point into windows and are valid only until TearDown resets it.
    main = &windows->Main();
    form = &windows->Container();
    dialog = &windows->Dialog();
    windows->Start(false);
  }
  // Windows go first, then the loop; the handlers are cleared because they capture this fixture,
  // whose members die with the test.
  void TearDown() override {
    windows.reset();
    loop.reset();
    SetMessageBoxHandler({});
    ui::SetClipboardHandler({});
    unsetenv("ZEL_REGISTRY_FILE");
  }

  VZelLanguage& Lang() { return *form->VZelLanguage1; }
  // Linear search of Languages() by LanguageId; returns -1 when the id is absent, which Choose
  // asserts against.
  int IndexOf(int id) {
    for (std::size_t i = 0; i < Lang().Languages().size(); ++i)
      if (Lang().Languages()[i].Record->LanguageId == id) return static_cast<int>(i);
    return -1;
  }
  // The user picks a language in the dialog's chooser.
  void Choose(int id) {
    const int i = IndexOf(id);
    ASSERT_GE(i, 0);
    // Emitting activated, as a user's pick does, runs the dialog's own slot; setCurrentIndex alone
    // would not emit it. The next line checks the component really switched.
    emit dialog->ComboBox1->activated(i);
    ASSERT_EQ(Lang().GetLanguageId(), id);
  }
  // Runs the Configure button's road; Inside acts in the open dialog (and closes it,
  // else the dialog is cancelled after it). True when OK closed it.
  bool Configure(const std::function<void()>& Inside) {
    // singleShot(0) queues Inside to run once Execute's modal loop is turning; if Inside leaves
    // the dialog open it is rejected, so Execute always returns and no test can hang.
    QTimer::singleShot(0, [&] {
      Inside();
      if (dialog->isVisible()) dialog->reject();
    });
    return dialog->Execute(*form);
  }
  // Sends one KeyPress per character with that character as text, so the widget's typing filters
  // apply; tests use setText where they mimic a paste that bypasses them.
  static void Type(QWidget* w, const QString& text) {
    for (QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(w, &press);
    }
  }

  // Declared first, so it is destroyed after every other member that refers into it.
  TempDir dir;
  std::unique_ptr<ui::QtEventLoop> loop;
  std::unique_ptr<TGatewayWindows> windows;
  TfrmMain2* main = nullptr;
  TFormMain* form = nullptr;
  TfrmConfiguration* dialog = nullptr;
  std::vector<Box> boxes;
  QString clipboard;
};

// Stored pauses are milliseconds and the trackbar counts hundreds of them: 5000 shows as 50, and
// setting 25 gives 2500 ms and the label "2.5 s".
TEST_F(Windows, DialogStoresThePresetsNumberThePauseAndTheLanguage) {
  form->Settings().ToutAfterMsg = 5000;
  ASSERT_TRUE(Configure([&] {
    EXPECT_EQ(dialog->TBarToutAfterMsg->value(), 50);
    dialog->cmbSCA->setCurrentIndex(0);  // "+420602909909 (Eurotel)"
    dialog->TBarToutAfterMsg->setValue(25);
    EXPECT_EQ(dialog->LabelToutAfterMsg->text(), "2.5 s");
    Choose(kCzech);
    dialog->btnOK->click();
  }));
  EXPECT_EQ(form->Settings().Sca, "+420602909909");
  EXPECT_EQ(form->Settings().ToutAfterMsg, 2500);
  EXPECT_EQ(form->Settings().Language, "0x0405");
  EXPECT_TRUE(boxes.empty());
  // The Czech decimal separator.
  EXPECT_EQ(TfrmConfiguration::PauseText(25), "2,5 s");
}

// 7000 ms would be position 70; OK must store the value unchanged rather than what the trackbar
// can hold.
TEST_F(Windows, AStoredPauseAboveTheTrackbarSurvivesOpeningAndClosing) {
  form->Settings().ToutAfterMsg = 7000;
  ASSERT_TRUE(Configure([&] { dialog->btnOK->click(); }));
  EXPECT_EQ(form->Settings().ToutAfterMsg, 7000);
}

// Typing "1a2" leaves "12" and "+42x0,1" leaves "+420,1": keystrokes outside the allowed
// characters are dropped. The pasted "12a4" skips that filter, so OK refuses it with one error box
// and keeps the dialog open; Cancel then leaves the stored PIN as it was.
TEST_F(Windows, APinWithOtherThanDigitsIsRefusedAndTypedOnesAreDropped) {
  const std::string before = form->Settings().Pin;
  EXPECT_FALSE(Configure([&] {
    EXPECT_EQ(dialog->edtPIN->echoMode(), QLineEdit::Password);
    dialog->edtPIN->clear();
    Type(dialog->edtPIN, "1a2");
    EXPECT_EQ(dialog->edtPIN->text(), "12");
    dialog->cmbSCA->setEditText("");
    Type(dialog->cmbSCA->lineEdit(), "+42x0,1");
    EXPECT_EQ(dialog->cmbSCA->currentText(), "+420,1");
    dialog->edtPIN->setText("12a4");  // pasted
    dialog->btnOK->click();
    EXPECT_TRUE(dialog->isVisible());
    dialog->btnCancel->click();
  }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "Field \"PIN\" on page \"Modem\" can contain characters \"0123456789\" only!");
  EXPECT_EQ(boxes[0].Flags & MB_ICONMASK, MB_ICONERROR);
  EXPECT_EQ(form->Settings().Pin, before);
}

// The box holds 8 characters; a longer stored PIN is shown cut but kept unless the
// user edits the box.
TEST_F(Windows, AStoredPinLongerThanTheBoxIsKeptUnlessTheUserEditsIt) {
  // Ten digits, two more than the box shows.
  form->Settings().Pin = "1234567890";
  ASSERT_TRUE(Configure([&] { dialog->btnOK->click(); }));
  EXPECT_EQ(form->Settings().Pin, "1234567890");
  // selectAll followed by typing replaces the whole text, which counts as an edit, so the typed
  // PIN is stored instead of the long one.
  ASSERT_TRUE(Configure([&] {
    dialog->edtPIN->selectAll();
    Type(dialog->edtPIN, "4321");
    dialog->btnOK->click();
  }));
  EXPECT_EQ(form->Settings().Pin, "4321");
}

// OK checks the PIN that would be stored: a stored one the box shows cut is checked
// whole, and refused until the user types a good one.
TEST_F(Windows, OkChecksTheStoredPinWhenTheBoxWasNotEdited) {
  // The 'x' sits past the eight characters the box shows ("12345678"), so only a check of the
  // whole stored value can find it.
  form->Settings().Pin = "12345678x9";
  EXPECT_FALSE(Configure([&] {
    EXPECT_EQ(dialog->edtPIN->text(), "12345678");
    dialog->btnOK->click();
    EXPECT_TRUE(dialog->isVisible());
    dialog->btnCancel->click();
  }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, TfrmConfiguration::kPinRefusal);
  EXPECT_EQ(form->Settings().Pin, "12345678x9");
  ASSERT_TRUE(Configure([&] {
    dialog->btnOK->click();  // refused again
    dialog->edtPIN->selectAll();
    Type(dialog->edtPIN, "4321");
    dialog->btnOK->click();
  }));
  // The refusal inside the second dialog adds one box to the first test's one, two in all.
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(form->Settings().Pin, "4321");
}

TEST_F(Windows, CancelRestoresTheLanguageChosenInTheDialog) {
  ASSERT_EQ(Lang().GetLanguageId(), kEnglish);
  EXPECT_FALSE(Configure([&] {
    Choose(kCzech);
    // The switch acts at once, on the open dialog too.
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Nastavení"));
    dialog->btnCancel->click();
  }));
  EXPECT_EQ(Lang().GetLanguageId(), kEnglish);
  EXPECT_EQ(main->btnExit->text(), "E&xit");
  EXPECT_EQ(form->Settings().Language, "0x0809");
}

// Czech first, then English, so the second round proves that switching back also reaches every
// place checked.
TEST_F(Windows, TheChooserReachesEveryFormTheModemAndTheSmsList) {
  auto* presence = form->VZelModem1->FindPerif<VZelDECTModemPerif_Active>();
  ASSERT_NE(presence, nullptr);
  struct Expect {
    int Id;
    const char *Exit, *Dialog, *Hint, *Sent, *VersionPrefix, *PortText;
  };
  for (const Expect& e : {Expect{kCzech, "&Konec", "Nastavení", "(Test přítomnosti)", "Odeslaná", "Verze: ", "nelze otevřít"},
                          Expect{kEnglish, "E&xit", "Configuration", "(Presence test)", "Sent", "Version: ",
                                 "can not be opened"}}) {
    // Tags failures with the language id being checked.
    SCOPED_TRACE(e.Id);
    Choose(e.Id);
    EXPECT_EQ(main->btnExit->text(), QString::fromUtf8(e.Exit));
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(e.Dialog));
    std::string hint;
    presence->GetHint(hint);
    EXPECT_EQ(ui::ToQ(hint), QString::fromUtf8(e.Hint));
    EXPECT_EQ(ui::ToQ(form->VZelSMSList1->GetStateText(8)), QString::fromUtf8(e.Sent));
    EXPECT_TRUE(main->lblVersion->text().startsWith(QString::fromUtf8(e.VersionPrefix)));
    // The link state's texts follow as well: the status bar and the tray icon's hint.
    EXPECT_TRUE(main->Panels[linkPanelState]->PanelText().contains(QString::fromUtf8(e.PortText)));
    EXPECT_EQ(main->VZelTrayIcon1->Hint(), main->Panels[linkPanelState]->PanelText());
    // The terminal's window, whose texts stand in the container's section.
    EXPECT_EQ(windows->Terminal().Form()->windowTitle(), e.Id == kCzech ? QString::fromUtf8("Terminál") : "Terminal");
  }
}

// The terminal form starts hidden and takes the program's own geometry; the button toggles its
// visibility.
TEST_F(Windows, TheTerminalButtonShowsAndHidesTheTrafficWindow) {
  VZelTerminal& t = windows->Terminal();
  EXPECT_FALSE(t.GetVisible());
  // The program's own place and size, not the component's defaults.
  EXPECT_EQ((std::vector<int>{t.FormLeft, t.FormTop, t.FormWidth, t.FormHeight}),
            (std::vector<int>{900, 250, 300, 600}));
  EXPECT_EQ(t.Form()->size(), QSize(300, 600));
  main->btnTerminal->click();
  EXPECT_TRUE(t.GetVisible());
  // The PIN command is sent through the terminal, which shows "AT+CPIN=" but must not show the PIN
  // digits.
  form->OnTerminalText(1, "AT+CPIN=\"4711\"\r", true);
  form->Context().Terminal(termKindMessage, "a note of the gateway");
  const QString shown = t.View()->toPlainText();
  EXPECT_TRUE(shown.contains("a note of the gateway"));
  EXPECT_TRUE(shown.contains("AT+CPIN="));
  EXPECT_FALSE(shown.contains("4711"));
  main->btnTerminal->click();
  EXPECT_FALSE(t.GetVisible());
}

TEST_F(Windows, BrowseStartsAtTheEditsFileAndTakesTheChoice) {
  QString startDir, startName;
  // Replaces the file dialog: records where it would open and answers with a chosen path, as if
  // the user picked it.
  ui::TOpenDialog::SetRunner([&](ui::TOpenDialog& d, QWidget*) {
    startDir = d.InitialDir;
    startName = d.FileName;
    d.FileName = "/elsewhere/in.xml";
    return true;
  });
  EXPECT_TRUE(Configure([&] {
    dialog->btnBrowse1->click();
    dialog->btnOK->click();
  }));
  // Cleared right after use so later tests get the normal runner.
  ui::TOpenDialog::SetRunner({});
  EXPECT_EQ(startDir, QString::fromStdString(dir.Path()));
  EXPECT_EQ(startName, "received.xml");
  EXPECT_EQ(form->Settings().RecvFile, "/elsewhere/in.xml");
}

// Before the IMEI is known, a double-click copies the notice text itself and shows no box.
TEST_F(Windows, StatusBarDoubleClickBeforeTheImeiIsKnown) {
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(main->StatusBar1, &dbl);
  EXPECT_EQ(clipboard, "IMEI not recognized yet!");
  EXPECT_TRUE(boxes.empty());
}

// Every panel shows its whole text at the window's size, in both languages and in
// every state of the link, and the window keeps its width as the state changes.
TEST_F(Windows, TheStatusBarShowsEveryStateWholeInBothLanguages) {
  // The window is shown so that the layouts give panels real widths.
  main->show();
  // Smallest width each panel must keep, in panel order.
  const int least[linkPanelCount] = {50, 150, 50};
  for (int id : {kCzech, kEnglish}) {
    SCOPED_TRACE(id);
    Choose(id);
    int width = -1;
    struct State {
      bool Open;
      Tristate Present;
      VZelModemPerifCPINState Sim;
      VZelModemPerifNetwork_CREGValue Registration;
    };
    // Walks the link from a closed port through unknown presence and SIM states to a ready SIM
    // roaming.
    for (const State& st : {State{false, TristateUnkn, vzmpCPIN_Unknown, vzmpNetwork_CREGValue_Unknown},
                            State{true, TristateUnkn, vzmpCPIN_Unknown, vzmpNetwork_CREGValue_Unknown},
                            State{true, TristateTrue, vzmpCPIN_NoCard, vzmpNetwork_CREGValue_Unknown},
                            State{true, TristateTrue, vzmpCPIN_SIMPUK, vzmpNetwork_CREGValue_Unknown},
                            State{true, TristateTrue, vzmpCPIN_Ready, vzmpNetwork_CREGValue_Unknown},
                            State{true, TristateTrue, vzmpCPIN_Ready, vzmpNetwork_CREGValueRoaming}}) {
      TLinkFacts f;
      f.PortName = "/dev/ttyUSB0";
      f.PortOpen = st.Open;
      f.Present = st.Present;
      f.SimState = st.Sim;
      f.Registration = st.Registration;
      TLinkStatus s;
      UpdateLinkStatus(s, f, &Lang());
      // An identity is set only once the modem is present, as the status bar would get it.
      if (f.Present == TristateTrue) SetLinkIdentity(s, "351234567890123");
      main->ApplyStatus(s);
      // Nested layouts settle from the inside out, one level per round of events.
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();  // the layouts, inside out
      SCOPED_TRACE(s.Hint);
      for (int i = 0; i < linkPanelCount; ++i) {
        const TStatusPanel* p = main->Panels[i];
        EXPECT_GE(p->width(), least[i]);
        EXPECT_GE(p->TextWidth(), p->fontMetrics().horizontalAdvance(p->PanelText())) << i;
        // Elision must leave the text untouched, i.e. the whole text fits in TextWidth.
        EXPECT_EQ(p->fontMetrics().elidedText(p->PanelText(), Qt::ElideRight, p->TextWidth()), p->PanelText()) << i;
      }
      // The first state's width is the reference for each language; every later state must keep
      // it.
      if (width < 0) width = main->width();
      EXPECT_EQ(main->width(), width);
    }
  }
}

// Exit calls OnExit and leaves the supervisor's close request unset; closing the shown window
// calls OnClosed and sets it.
TEST_F(Windows, ClosingAsksTheContainerAndEndsTheProgramExitEndsWithoutAsking) {
  int closed = 0, exited = 0;
  main->OnClosed = [&] { ++closed; };
  main->OnExit = [&] { ++exited; };
  main->btnExit->click();
  EXPECT_EQ(exited, 1);
  EXPECT_FALSE(form->Supervisor->CloseRequested());
  main->show();
  EXPECT_TRUE(main->close());
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(form->Supervisor->CloseRequested());
}

TEST_F(Windows, AClickOnTheTrayIconRestoresTheMinimisedMainWindow) {
  main->show();
  main->showMinimized();
  ASSERT_TRUE(main->isMinimized());
  // Simulates a single click on the tray icon.
  main->VZelTrayIcon1->Activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(main->isMinimized());
  EXPECT_TRUE(main->isVisible());
}

TEST_F(Windows, CountersShowTheContainersCounts) {
  // Two sent and one received must appear as "2" and "1" in the main window's counters.
  form->Context().CountSent();
  form->Context().CountSent();
  form->Context().CountReceived();
  EXPECT_EQ(main->edtCounterSent->text(), "2");
  EXPECT_EQ(main->edtCounterReceived->text(), "1");
}

// The windows as the program starts them, with the forms layer it installs first.
class StartUp : public Windows {
 protected:
  // The forms layer is installed before the base SetUp builds the windows and removed only after
  // the base TearDown has destroyed them.
  void SetUp() override {
    ui::InstallAppInfoForms();
    Windows::SetUp();
  }
  void TearDown() override {
    Windows::TearDown();
    VZelAppInfo::SetFormsLayer(nullptr);
  }
};

// The container's application-information component is loaded as the program starts:
// its check reports the application running once the loop runs (nothing has run the
// loop yet when Start returns).
TEST_F(StartUp, TheApplicationRunningEventFiresOnceTheLoopRuns) {
  int running = 0;
  form->VZelAppInfo2->OnApplRunning = [&](TObject*) { ++running; };
  QElapsedTimer t;
  t.start();
  while (running == 0 && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(running, 1);
}

TEST(PortDialog, OkTakesTheChoiceCancelKeepsTheBlock) {
  TestApp();
  for (bool ok : {true, false}) {
    TDCB dcb;
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    // The dialog is modal, so the edits are queued to act on it once ShowPortConfigDialog's loop
    // runs; it is found as the active modal widget and its five combo boxes are taken in child
    // order.
    QTimer::singleShot(0, [ok] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      const auto boxes = d->findChildren<QComboBox*>();
      ASSERT_EQ(boxes.size(), 5);
      boxes[0]->setEditText("115200");
      boxes[1]->setCurrentIndex(3);  // 7 data bits
      boxes[2]->setCurrentIndex(2);  // even parity
      boxes[4]->setCurrentIndex(1);  // RTS/CTS
      ok ? d->accept() : d->reject();
    });
    // Returns 1 for OK and 0 for Cancel; after Cancel the block keeps 9600 baud and 8 data bits.
    EXPECT_EQ(ShowPortConfigDialog(nullptr, dcb, false), ok ? 1 : 0);
    EXPECT_EQ(dcb.BaudRate, ok ? 115200u : 9600u);
    EXPECT_EQ(dcb.ByteSize, ok ? 7 : 8);
    EXPECT_EQ(dcb.Parity, ok ? 2 : 0);
    EXPECT_EQ((dcb.Flags & TDCB::fOutxCtsFlow) != 0, ok);
  }
}

// Pictures of every window in both languages, to look at: build folder, "screenshots".
TEST_F(Windows, Screenshots) {
  // ZEL_BINARY_DIR is the build folder; mkpath creates the screenshots folder if missing.
  const QString out = QString(ZEL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(out);
  // Sample counts and terminal traffic so the pictures show content.
  form->Context().CountSent();
  main->show();
  form->OnTerminalText(1, "AT+CPIN=\"4711\"\r", true);
  form->OnTerminalText(0, "\r\nOK\r\n", true);
  form->OnTerminalText(1, "AT+CMGS=23\r", true);
  form->OnTerminalText(0, "\r\n> ", true);
  form->OnTerminalText(0, "\r\n+CMGS: 7\r\n\r\nOK\r\n", true);
  form->Context().Terminal(termKindMessage, "Message sent: PHONE=\"+420600111222\" TEXT=\"Hello\"");
  for (const auto& [id, tag] : {std::pair{kCzech, "cs"}, std::pair{kEnglish, "en"}}) {
    Choose(id);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();  // the layouts, inside out
    for (const TStatusPanel* p : main->Panels)
      EXPECT_GE(p->TextWidth(), p->fontMetrics().horizontalAdvance(p->PanelText())) << tag;
    EXPECT_TRUE(main->grab().save(out + "/main_" + tag + ".png"));
    // FillFrom loads the settings that Execute would otherwise load, since the dialog is shown
    // directly here.
    dialog->FillFrom(*form);
    dialog->show();
    // Each language's name in its own code page, whichever language is active.
    EXPECT_EQ(dialog->ComboBox1->itemText(IndexOf(kCzech)), QString::fromUtf8("Čeština"));
    // Every tab page is made current and grabbed in turn.
    for (int page = 0; page < dialog->PageControl1->count(); ++page) {
      dialog->PageControl1->setCurrentIndex(page);
      QCoreApplication::processEvents();
      EXPECT_TRUE(dialog->grab().save(out + QString("/dialog_%1_%2.png").arg(tag).arg(page)));
    }
    dialog->hide();
    VZelTerminal& t = windows->Terminal();
    // The terminal is shown only for its picture and hidden again before the next language.
    t.SetVisible(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(t.Form()->grab().save(out + "/terminal_" + tag + ".png"));
    t.SetVisible(false);
  }
}

}  // namespace
