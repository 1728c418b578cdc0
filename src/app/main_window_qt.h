// TfrmMain2: the main window. The picture, the two message counters, the version
// label, the buttons Configure, Terminal and Exit, a status bar with the port, the
// modem's identity and the state text, and the notification-area icon with its popup
// menu (the language chooser's menu item "PopupTrayLanguage").
//
// Attach wires it to the hidden container: the status display, the counters and the
// version label (refreshed on every change of language) follow the container; Detach
// (also run by the destructor) unbinds every handler it set, so that nothing reaches
// a window that is going away.
//
// Closing the window asks the container to close (its deferred close, never refused)
// and then calls OnClosed: the program quits there. Exit calls OnExit without asking.
#pragma once
#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>

#include "app/link_status.h"
#include "ui/ui_component.h"

class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QAction;
class TFormMain;
class TfrmConfiguration;
namespace ui {
class VZelTrayIcon;
}

// A status-bar panel: as wide as its text (its minimum width at least), and as the
// widest of the texts reserved for it, so that the window keeps its width while the
// text changes among them; the text is whole in the tool tip too, and elided only
// where the screen leaves the window narrower.
class TStatusPanel : public QLabel {
 public:
  explicit TStatusPanel(QWidget* Parent = nullptr);
  void SetPanelText(const QString& Text);
  QString PanelText() const { return text_; }
  void SetReservedTexts(const QStringList& Texts);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The width the text has to be drawn in.
  int TextWidth() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  QStringList reserved_;
};

class TfrmMain2 : public QWidget {
 public:
  explicit TfrmMain2(QWidget* Parent = nullptr);
  ~TfrmMain2() override;

  ui::TUiForm& Form() { return form_; }

  void Attach(TFormMain& Container, TfrmConfiguration* Dialog);
  void Detach();

  // ---- components ----
  QLabel* Image1;
  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* edtCounterSent;
  QLineEdit* edtCounterReceived;
  QLabel* lblVersion;
  QPushButton* btnConfigure;
  QPushButton* btnExit;
  QPushButton* btnTerminal;
  QStatusBar* StatusBar1;
  TStatusPanel* Panels[linkPanelCount];
  ui::VZelTrayIcon* VZelTrayIcon1;
  QMenu* PopupTray;
  QAction* PopupTrayLanguage;

  // ---- behaviour ----
  void UpdateCounters();
  void UpdateVersion();
  void ApplyStatus(const TLinkStatus& Status);
  // The state panel keeps room for every state text of the active language, the
  // identity panel for an IMEI.
  void ReserveStateTexts();
  void btnConfigureClick();
  void btnTerminalClick();
  void StatusBar1DblClick();
  std::function<void()> OnTerminal;  // Terminal: show or hide the terminal window
  std::function<void()> OnLanguageChanged;  // after the window followed a new language
  std::function<void()> OnExit;      // Exit: end the program
  std::function<void()> OnClosed;  // the window was closed: end the program

 protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  ui::TUiForm form_;  // first: goes last, after the handlers it names are unbound
  TFormMain* container_ = nullptr;
  TfrmConfiguration* dialog_ = nullptr;
  TLinkStatus status_;
  std::string dumpFile_;  // test hook: the counters are written here when set
};
