/*
 * A modal dialog that edits the gateway settings on four tabs. The constructor builds the widgets,
 * registers each with form_ under its name and kind, and connects the handlers through
 * os::RunGuarded. Execute runs FillFrom (settings into widgets), then exec. OK first passes
 * CheckOK, then CopyBack writes the widgets into the settings and calls ApplyConfiguration; Cancel
 * only restores the language id taken before. pinEdited_ and filledPause_ keep a stored PIN or
 * pause that the widgets cannot hold whole, unless the user changes that widget.
 */
#include "app/config_dialog_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "app/config_store.h"
#include "app/form_main.h"
#include "base/message_box.h"
#include "language/format_settings.h"
#include "language/language.h"
#include "platform/os/event_loop.h"
#include "ui/message_controls.h"
#include "serial/serial_port.h"

using ui::TUiKind;

const char* const TfrmConfiguration::kPinRefusal =
    "Field \"PIN\" on page \"Modem\" can contain characters \"0123456789\" only!";

namespace {

// Drops typed characters outside Allowed; keys without text (arrows, backspace and
// the other control keys) pass.
class TKeyFilter : public QObject {
 public:
  TKeyFilter(QObject* Parent, QString Allowed) : QObject(Parent), allowed_(std::move(Allowed)) {}
  // Returning true swallows the key press. Any printable character outside allowed_ is dropped, so
  // typing 'a' into the PIN box is refused. Text below 0x20 or DEL, such as the "\b" from
  // Backspace, passes on.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const QString t = static_cast<QKeyEvent*>(e)->text();
      for (QChar ch : t)
        if (ch.unicode() >= 0x20 && ch.unicode() != 0x7F && !allowed_.contains(ch)) return true;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  QString allowed_;
};

// The port box as the serial component fills it.
class TPortBox : public TPortComboBox {
 public:
  // Wraps the given combo box without taking ownership of it.
  explicit TPortBox(QComboBox* c) : c_(c) {}
  std::vector<std::string> Items() const override {
    std::vector<std::string> out;
    for (int i = 0; i < c_->count(); ++i) out.push_back(ui::FromQ(c_->itemText(i)));
    return out;
  }
  // The signal blocker keeps the rebuild from firing change handlers. The current edit text is
  // saved and set back, so a refreshed list does not replace what was typed.
  void SetItems(const std::vector<std::string>& Items) override {
    const QSignalBlocker block(c_);
    const QString text = c_->currentText();
    c_->clear();
    for (const auto& s : Items) c_->addItem(ui::ToQ(s));
    c_->setEditText(text);
  }
  std::string Text() const override { return ui::FromQ(c_->currentText()); }
  bool Focused() const override { return c_->hasFocus(); }
  // Tries an exact case-sensitive match first, then a case-insensitive one. With no match the text
  // goes into the edit field, so the call returns true in every case.
  bool SelectText(const std::string& Text) override {
    const QSignalBlocker block(c_);
    int i = c_->findText(ui::ToQ(Text), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i < 0) i = c_->findText(ui::ToQ(Text), Qt::MatchFixedString);
    if (i >= 0) {
      c_->setCurrentIndex(i);
      return true;
    }
    c_->setEditText(ui::ToQ(Text));
    return true;
  }

 private:
  QComboBox* c_;
};

// A file name without a folder goes to the program's folder.
std::string WithFolder(const std::string& Name, const std::string& Folder) {
  // An empty name, or one containing '/', is returned unchanged. Otherwise Folder is prefixed as
  // given: "recv.txt" with "dir/" gives "dir/recv.txt".
  if (Name.empty() || Name.find('/') != std::string::npos) return Name;
  return Folder + Name;
}

// Only a whole base-10 number inside the int32 range is taken. "19200x" stops after 5 of 6
// characters, and text that is empty or not a number makes stol throw; both give Default.
std::int32_t ToIntDef(const std::string& s, std::int32_t Default) {
  try {
    std::size_t used = 0;
    const long v = std::stol(s, &used, 10);
    if (used != s.size() || v < INT32_MIN || v > INT32_MAX) return Default;
    return static_cast<std::int32_t>(v);
  } catch (...) {
    return Default;
  }
}

// NoInsert keeps text typed and confirmed with Enter out of the item list.
QComboBox* EditableCombo(std::initializer_list<const char*> Items) {
  auto* c = new QComboBox;
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  for (const char* i : Items) c->addItem(i);
  return c;
}

}  // namespace

TfrmConfiguration::TfrmConfiguration(QWidget* Parent) : QDialog(Parent), form_(this, "frmConfiguration") {
  setWindowTitle("Configuration");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  PageControl1 = form_.Add(new ui::TMessageTabWidget, "PageControl1", TUiKind::Control);
  // Creates a tab page, adds it to PageControl1, and registers it with the tab control as its
  // parent in form_.
  auto page = [&](const char* name, const char* caption) {
    auto* w = new QWidget;
    PageControl1->addTab(w, caption);
    return form_.Add(w, name, TUiKind::TabSheet, PageControl1);
  };
  TabSheet4 = page("TabSheet4", "General");
  TabSheet1 = page("TabSheet1", "Modem");
  TabSheet2 = page("TabSheet2", "Receive");
  TabSheet3 = page("TabSheet3", "Send");

  // General.
  chkUseLog = form_.Add(new QCheckBox("Log events"), "chkUseLog", TUiKind::Button);
  Label7 = form_.Add(new QLabel("Filename:"), "Label7", TUiKind::Label);
  edtLogFilename = form_.Add(new QLineEdit, "edtLogFilename", TUiKind::Edit);
  btnBrowse3 = form_.Add(new ui::TMessagePushButton("Browse ..."), "btnBrowse3", TUiKind::Button);
  Label8 = form_.Add(new QLabel("Language:"), "Label8", TUiKind::Label);
  ComboBox1 = form_.Add(new QComboBox, "ComboBox1", TUiKind::ComboBox);
  chkDontRequireConfirm =
      form_.Add(new QCheckBox("Don't request delivery confirmation"), "chkDontRequireConfirm", TUiKind::Button);
  {
    auto* g = new QGridLayout(TabSheet4);
    g->addWidget(chkUseLog, 0, 0, 1, 3);
    g->addWidget(Label7, 1, 0);
    g->addWidget(edtLogFilename, 1, 1);
    g->addWidget(btnBrowse3, 1, 2);
    g->addWidget(Label8, 2, 0);
    g->addWidget(ComboBox1, 2, 1);
    g->addWidget(chkDontRequireConfirm, 3, 0, 1, 3);
    g->setRowStretch(4, 1);
    g->setColumnStretch(1, 1);
  }

  // Modem.
  Label1 = form_.Add(new QLabel("Port:"), "Label1", TUiKind::Label);
  cmbPort = form_.Add(EditableCombo({"COM1", "COM2", "COM3", "COM4"}), "cmbPort", TUiKind::ComboBox);
  LabelComSpeed = form_.Add(new QLabel("Speed:"), "LabelComSpeed", TUiKind::Label);
  cmbPortSpeed = form_.Add(EditableCombo({"9600", "19200", "115200"}), "cmbPortSpeed", TUiKind::ComboBox);
  Label2 = form_.Add(new QLabel("PIN:"), "Label2", TUiKind::Label);
  edtPIN = form_.Add(new QLineEdit, "edtPIN", TUiKind::Edit);
  // The 8-character limit also cuts a longer PIN passed to setText, which is why FillFrom and
  // CheckOK rely on pinEdited_.
  edtPIN->setMaxLength(8);
  edtPIN->setEchoMode(QLineEdit::Password);
  Label3 = form_.Add(new QLabel("(4-8 length PIN code for SIM card)"), "Label3", TUiKind::Label);
  Label4 = form_.Add(new QLabel("Message centre:"), "Label4", TUiKind::Label);
  cmbSCA = form_.Add(EditableCombo({"+420602909909 (Eurotel)", "+420603052000 (T-Mobile)", "+420608005681 (Oskar)"}),
                     "cmbSCA", TUiKind::ComboBox);
  LabelTimeoutAfterMessage =
      form_.Add(new QLabel("Pause between message sends:"), "LabelTimeoutAfterMessage", TUiKind::Label);
  TBarToutAfterMsg = form_.Add(new ui::TMessageSlider(Qt::Horizontal), "TBarToutAfterMsg", TUiKind::Control);
  // Positions are tenths of a second, 0 to 5 s. CopyBack stores 100 times the position, so
  // position 25 stores 2500.
  TBarToutAfterMsg->setRange(0, 50);
  TBarToutAfterMsg->setTickPosition(QSlider::TicksBelow);
  TBarToutAfterMsg->setTickInterval(5);
  LabelToutAfterMsg = form_.Add(new QLabel, "LabelToutAfterMsg", TUiKind::Label);
  LabelToutAfterMsg->setMinimumWidth(40);
  {
    auto* g = new QGridLayout(TabSheet1);
    g->addWidget(Label1, 0, 0);
    g->addWidget(cmbPort, 0, 1, 1, 2);
    g->addWidget(LabelComSpeed, 1, 0);
    g->addWidget(cmbPortSpeed, 1, 1, 1, 2);
    g->addWidget(Label2, 2, 0);
    g->addWidget(edtPIN, 2, 1);
    g->addWidget(Label3, 2, 2);
    g->addWidget(Label4, 3, 0);
    g->addWidget(cmbSCA, 3, 1, 1, 2);
    g->addWidget(LabelTimeoutAfterMessage, 4, 0, 1, 3);
    auto* row = new QHBoxLayout;
    row->addWidget(TBarToutAfterMsg, 1);
    row->addWidget(LabelToutAfterMsg);
    g->addLayout(row, 5, 0, 1, 3);
    g->setRowStretch(6, 1);
    g->setColumnStretch(2, 1);
  }

  // Receive.
  Label5 = form_.Add(new QLabel("File for received messages:"), "Label5", TUiKind::Label);
  edtRecvFile = form_.Add(new QLineEdit, "edtRecvFile", TUiKind::Edit);
  btnBrowse1 = form_.Add(new ui::TMessagePushButton("Browse ..."), "btnBrowse1", TUiKind::Button);
  {
    auto* g = new QGridLayout(TabSheet2);
    g->addWidget(Label5, 0, 0, 1, 2);
    g->addWidget(edtRecvFile, 1, 0);
    g->addWidget(btnBrowse1, 1, 1);
    g->setRowStretch(2, 1);
    g->setColumnStretch(0, 1);
  }

  // Send.
  Label6 = form_.Add(new QLabel("File of messages for send:"), "Label6", TUiKind::Label);
  edtSendFile = form_.Add(new QLineEdit, "edtSendFile", TUiKind::Edit);
  btnBrowse2 = form_.Add(new ui::TMessagePushButton("Browse ..."), "btnBrowse2", TUiKind::Button);
  chkSendLeaveSent = form_.Add(new QCheckBox("Leave sent messages in file for send (with flag)"), "chkSendLeaveSent",
                               TUiKind::Button);
  chkErrorIfCannot = form_.Add(new QCheckBox("Try sending only 3 times (in case of problems)"), "chkErrorIfCannot",
                               TUiKind::Button);
  {
    auto* g = new QGridLayout(TabSheet3);
    g->addWidget(Label6, 0, 0, 1, 2);
    g->addWidget(edtSendFile, 1, 0);
    g->addWidget(btnBrowse2, 1, 1);
    g->addWidget(chkSendLeaveSent, 2, 0, 1, 2);
    g->addWidget(chkErrorIfCannot, 3, 0, 1, 2);
    g->setRowStretch(4, 1);
    g->setColumnStretch(0, 1);
  }

  btnOK = form_.Add(new ui::TMessagePushButton("OK"), "btnOK", TUiKind::Button);
  btnCancel = form_.Add(new ui::TMessagePushButton("Cancel"), "btnCancel", TUiKind::Button);
  btnOK->setDefault(true);
  OpenDialog1 = form_.Add(new ui::TOpenDialog(this), "OpenDialog1", TUiKind::OpenDialog);
  OpenDialog1->Filter = "All files|*";

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(PageControl1);
  outer->addLayout(buttons);
  setMinimumWidth(460);

  // The filters are children of the dialog and are deleted with it.
  edtPIN->installEventFilter(new TKeyFilter(this, "0123456789"));
  // The box's length limit also cuts a longer stored PIN set into it: only the user's
  // own edit replaces the stored one.
  connect(edtPIN, &QLineEdit::textEdited, this, [this] { pinEdited_ = true; });
  cmbSCA->lineEdit()->installEventFilter(new TKeyFilter(this, "0123456789+,"));

  // Each handler runs inside os::RunGuarded, with a label naming the handler.
  auto guarded = [](const char* where, auto fn) { return [where, fn] { os::RunGuarded(fn, where); }; };
  connect(chkUseLog, &QCheckBox::toggled, this, guarded("chkUseLogClick", [this] { UpdateLogControls(); }));
  connect(TBarToutAfterMsg, &QSlider::valueChanged, this, guarded("TBarToutAfterMsgChange", [this] {
            LabelToutAfterMsg->setText(ui::ToQ(PauseText(TBarToutAfterMsg->value())));
          }));
  connect(btnBrowse1, &QPushButton::clicked, this, guarded("btnBrowse1Click", [this] { Browse(edtRecvFile); }));
  connect(btnBrowse2, &QPushButton::clicked, this, guarded("btnBrowse2Click", [this] { Browse(edtSendFile); }));
  connect(btnBrowse3, &QPushButton::clicked, this, guarded("btnBrowse3Click", [this] { Browse(edtLogFilename); }));
  // When CheckOK refuses, the dialog stays open with the user's entries intact.
  connect(btnOK, &QPushButton::clicked, this, guarded("btnOKClick", [this] {
            if (CheckOK()) accept();
          }));
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  UpdateLogControls();
}

TfrmConfiguration::~TfrmConfiguration() = default;

std::string TfrmConfiguration::PauseText(int Position) {
  // Whole seconds, then the tenth after the locale's decimal separator when it is not zero. 25
  // gives "2", the separator, "5 s"; 30 gives "3 s".
  std::string s = std::to_string(Position / 10);
  if (Position % 10 != 0) s += FormatSettings().DecimalSeparator + std::to_string(std::abs(Position % 10));
  return s + " s";
}

void TfrmConfiguration::UpdateLogControls() {
  edtLogFilename->setEnabled(chkUseLog->isChecked());
  btnBrowse3->setEnabled(chkUseLog->isChecked());
  // The pause label is refreshed here as well, because setValue with the slider's current value
  // emits no valueChanged.
  LabelToutAfterMsg->setText(ui::ToQ(PauseText(TBarToutAfterMsg->value())));
}

void TfrmConfiguration::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  os::RunGuarded(
      [this] {
        // The port list is filled only after FillFrom has set container_ and only when it has a
        // serial component. TPortBox keeps the text already in the box.
        if (container_ && container_->RYZComm321) {
          TPortBox box(cmbPort);
          container_->RYZComm321->FillPortList(&box);
        }
        UpdateLogControls();
      },
      "frmConfiguration.FormShow");
}

void TfrmConfiguration::Browse(QLineEdit* Edit) {
  const QFileInfo current(Edit->text());
  // A relative name is resolved by QFileInfo against the current working directory.
  OpenDialog1->InitialDir = current.absolutePath();
  OpenDialog1->FileName = current.fileName();
  if (OpenDialog1->Execute(this)) Edit->setText(OpenDialog1->FileName);
}

void TfrmConfiguration::FillFrom(TFormMain& C) {
  container_ = &C;
  const TGatewaySettings& s = C.Settings();
  chkUseLog->setChecked(s.LogOn);
  edtLogFilename->setText(ui::ToQ(s.LogFile));
  // setEditText shows the stored value even when it is not among the list's items.
  cmbPort->setEditText(ui::ToQ(s.Port));
  cmbPortSpeed->setEditText(QString::number(s.PortSpeed));
  edtPIN->setText(ui::ToQ(s.Pin));
  // setText does not emit textEdited. The flag is reset here so that an edit from an earlier
  // Execute does not count.
  pinEdited_ = false;
  cmbSCA->setEditText(ui::ToQ(s.Sca));
  chkDontRequireConfirm->setChecked(s.NoConfirm);
  chkErrorIfCannot->setChecked(s.ThreeAttempts);
  edtRecvFile->setText(ui::ToQ(s.RecvFile));
  edtSendFile->setText(ui::ToQ(s.SendFile));
  chkSendLeaveSent->setChecked(s.SendLeave);
  // A stored 2500 sets position 25. Anything above 5000 clamps to 50, and filledPause_ records the
  // clamped position, so CopyBack can tell whether the slider was moved.
  TBarToutAfterMsg->setValue(s.ToutAfterMsg / 100);
  filledPause_ = TBarToutAfterMsg->value();
  PageControl1->setCurrentIndex(0);
  UpdateLogControls();
}

bool TfrmConfiguration::CheckOK() {
  // The PIN that will be stored: the box's only when the user edited it (the box
  // holds 8 characters, a stored PIN may be longer and is kept whole otherwise).
  const std::string pin = pinEdited_ || !container_ ? ui::FromQ(edtPIN->text()) : container_->Settings().Pin;
  // Any character that is not a digit refuses the whole dialog. An empty PIN passes.
  for (char ch : pin) {
    if (ch < '0' || ch > '9') {
      ShowMessageBox(ApplicationTitle(), kPinRefusal, MB_OK | MB_ICONERROR);
      return false;
    }
  }
  QString sca;
  // Keeps only digits, '+' and ',', so a picked entry such as "+123 (name)" becomes "+123". This
  // step never refuses.
  for (QChar ch : cmbSCA->currentText())
    if ((ch >= '0' && ch <= '9') || ch == '+' || ch == ',') sca += ch;
  cmbSCA->setEditText(sca);
  return true;
}

void TfrmConfiguration::CopyBack(TFormMain& C) {
  TGatewaySettings& s = C.Settings();
  s.LogOn = chkUseLog->isChecked();
  // Names given without a folder are placed in the program's folder.
  s.LogFile = WithFolder(ui::FromQ(edtLogFilename->text()), C.Folder());
  s.Port = ui::FromQ(cmbPort->currentText());
  // A speed that is not a whole number keeps the stored speed.
  s.PortSpeed = ToIntDef(ui::FromQ(cmbPortSpeed->currentText()), s.PortSpeed);
  if (pinEdited_) s.Pin = ui::FromQ(edtPIN->text());
  s.Sca = ui::FromQ(cmbSCA->currentText());
  s.NoConfirm = chkDontRequireConfirm->isChecked();
  s.ThreeAttempts = chkErrorIfCannot->isChecked();
  s.RecvFile = WithFolder(ui::FromQ(edtRecvFile->text()), C.Folder());
  s.SendFile = WithFolder(ui::FromQ(edtSendFile->text()), C.Folder());
  s.SendLeave = chkSendLeaveSent->isChecked();
  // Only a moved trackbar writes the pause: its range ends at 5 s, a stored pause may not.
  if (TBarToutAfterMsg->value() != filledPause_) s.ToutAfterMsg = TBarToutAfterMsg->value() * 100;
  char lang[16];
  // The low 16 bits of the language id as four hex digits, so id 0x0405 is stored as "0x0405".
  std::snprintf(lang, sizeof lang, "0x%04X", static_cast<unsigned>(C.VZelLanguage1->GetLanguageId() & 0xFFFF));
  s.Language = lang;
  // Called only after every field has been written, so the configuration is applied as a whole.
  C.ApplyConfiguration();
}

bool TfrmConfiguration::Execute(TFormMain& C) {
  FillFrom(C);
  // Saved so that Cancel can put back any language change made while the dialog was open.
  const std::int32_t before = C.VZelLanguage1->GetLanguageId();
  if (exec() == QDialog::Accepted) {
    CopyBack(C);
    return true;
  }
  C.VZelLanguage1->SetLanguageById(before);
  return false;
}
