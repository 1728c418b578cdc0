/*
 * Builds the main window and the status-bar panels it shows. TStatusPanel draws its own text,
 * elided to the room it has, and asks for the width of the widest of its current and reserved
 * texts. Because the window's layout is fixed-size, that width decides the window's width, so it
 * stays put while the state text changes. TfrmMain2 lays out the counters, version label, buttons,
 * status bar and tray icon; Attach then hooks it into the container's status, counter and language
 * callbacks, and Detach, also run by the destructor, clears them. Button clicks and the status
 * bar's double click run through os::RunGuarded under the handler's name.
 */
#include "app/main_window_qt.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cstdlib>
#include <fstream>

#include "app/app_icons_qt.h"
#include "app/config_dialog_qt.h"
#include "app/form_main.h"
#include "app/link_supervisor.h"
#include "base/app_info.h"
#include "base/message_box.h"
#include "language/language.h"
#include "modem/identity.h"
#include "modem/modem.h"
#include "platform/os/event_loop.h"
#include "ui/message_controls.h"
#include "ui/tray_icon.h"
#include "ui/ui_services.h"

using ui::TUiKind;

namespace {
constexpr int kPanelPadding = 3;  // blank on each side of a panel's text
}  // namespace

TStatusPanel::TStatusPanel(QWidget* Parent) : QLabel(Parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
}

// An unchanged text returns at once, so repeated status updates cost no relayout or repaint;
// updateGeometry is needed because sizeHint is computed from the text.
void TStatusPanel::SetPanelText(const QString& Text) {
  if (Text == text_) return;
  text_ = Text;
  setToolTip(ui::PlainToolTip(Text));
  updateGeometry();
  update();
}

// Only the size depends on the reserved texts, so a new list asks for relayout but not for a
// repaint.
void TStatusPanel::SetReservedTexts(const QStringList& Texts) {
  if (Texts == reserved_) return;
  reserved_ = Texts;
  updateGeometry();
}

// QLabel's own text is never set, so only its height is taken; the least width is the panel's set
// minimum.
QSize TStatusPanel::minimumSizeHint() const { return {minimumWidth(), QLabel::minimumSizeHint().height()}; }

// The widest advance among the current text and the reserved ones, plus what surrounds it. For
// example, a 120 px text, a widest reserved text of 140 px and a 1 px frame on each side give 140
// + 2 + 6 + 1 = 149; with a minimum width of 150 the hint is 150.
QSize TStatusPanel::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  int text = fm.horizontalAdvance(text_);
  for (const QString& t : reserved_) text = std::max(text, fm.horizontalAdvance(t));
  // The frame and margins around the text, and a pixel for the fractions of glyph advances.
  const int around = width() - contentsRect().width() + 2 * kPanelPadding + 1;
  return {std::max(minimumWidth(), text + around), QLabel::sizeHint().height()};
}

int TStatusPanel::TextWidth() const { return contentsRect().width() - 2 * kPanelPadding; }

// Painted here rather than by QLabel so the text is cut with an ellipsis inside the padded area;
// the whole text stays in the tool tip.
void TStatusPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = contentsRect().adjusted(kPanelPadding, 0, -kPanelPadding, 0);
  p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text_, Qt::ElideRight, r.width()));
}

TfrmMain2::TfrmMain2(QWidget* Parent) : QWidget(Parent), form_(this, "frmMain2") {
  setWindowTitle("SMS Quorix");
  // Fixed single border, minimise only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(LinkStateIcons()[0]);

  // Each widget is registered with form_ under its name and kind; Attach and Detach later look up
  // "PopupTrayLanguage" by that name.
  Image1 = form_.Add(new QLabel, "Image1", TUiKind::Control);
  Image1->setPixmap(MainPicture(64));
  Image1->setFixedSize(68, 68);
  Image1->setAlignment(Qt::AlignCenter);

  GroupBox1 = form_.Add(new QGroupBox("Statistics"), "GroupBox1", TUiKind::GroupBox);
  Label1 = form_.Add(new QLabel("Sent messages:"), "Label1", TUiKind::Label);
  Label2 = form_.Add(new QLabel("Received messages:"), "Label2", TUiKind::Label);
  edtCounterSent = form_.Add(new QLineEdit("0"), "edtCounterSent", TUiKind::Edit);
  edtCounterReceived = form_.Add(new QLineEdit("0"), "edtCounterReceived", TUiKind::Edit);
  lblVersion = form_.Add(new QLabel, "lblVersion", TUiKind::Label);
  for (QLineEdit* e : {edtCounterSent, edtCounterReceived}) {
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(80);
  }
  lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblVersion->setTextFormat(Qt::PlainText);
  auto* g = new QGridLayout(GroupBox1);
  g->addWidget(Label1, 0, 0);
  g->addWidget(edtCounterSent, 0, 1);
  g->addWidget(Label2, 1, 0);
  g->addWidget(edtCounterReceived, 1, 1);
  g->addWidget(lblVersion, 2, 0, 1, 2);

  btnConfigure = form_.Add(new ui::TMessagePushButton("&Configure"), "btnConfigure", TUiKind::Button);
  btnExit = form_.Add(new ui::TMessagePushButton("E&xit"), "btnExit", TUiKind::Button);
  btnTerminal = form_.Add(new ui::TMessagePushButton("&Terminal"), "btnTerminal", TUiKind::Button);
  btnConfigure->setToolTip("Configure application");
  btnExit->setToolTip("Exit application");
  btnTerminal->setToolTip("Show/hide terminal window");

  StatusBar1 = form_.Add(new ui::TMessageStatusBar, "StatusBar1", TUiKind::Control);
  StatusBar1->setSizeGripEnabled(false);
  // The panels' least widths; each grows to its text (see TStatusPanel).
  const int widths[linkPanelCount] = {50, 150, 50};
  for (int i = 0; i < linkPanelCount; ++i) {
    Panels[i] = new TStatusPanel;
    Panels[i]->setMinimumWidth(widths[i]);
    Panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Each panel as wide as it asks; what the window has over goes to the state text
    // (a stretch on the others would share the width by the factors, not by the texts).
    StatusBar1->addPermanentWidget(Panels[i], i == linkPanelState ? 1 : 0);
  }
  // Lets eventFilter see double clicks on the status bar, which has no signal for them.
  StatusBar1->installEventFilter(this);

  auto* top = new QHBoxLayout;
  top->addWidget(Image1, 0, Qt::AlignTop);
  top->addWidget(GroupBox1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnConfigure);
  buttons->addWidget(btnTerminal);
  buttons->addStretch(1);
  buttons->addWidget(btnExit);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(9, 9, 9, 6);
  body->addLayout(top);
  body->addLayout(buttons);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addLayout(body);
  outer->addWidget(StatusBar1);
  // The window takes exactly the layout's size hint, so any change in a panel's sizeHint resizes
  // the window; the reserved texts keep that from happening on every state change.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  PopupTray = new QMenu(this);
  PopupTray->setObjectName("PopupTray");
  PopupTrayLanguage = form_.Add(PopupTray->addAction("Language"), "PopupTrayLanguage", TUiKind::MenuItem);
  VZelTrayIcon1 = form_.Add(new ui::VZelTrayIcon(this), "VZelTrayIcon1", TUiKind::TrayIcon);
  VZelTrayIcon1->Gestures().RestoreOn = ui::vimClick;
  VZelTrayIcon1->SetPopupMenu(PopupTray);
  VZelTrayIcon1->SetIcons(LinkStateIcons());
  VZelTrayIcon1->SetVisible(true);
  VZelTrayIcon1->Loaded();

  // Wraps a handler so that each click runs it under os::RunGuarded, labelled with the handler's
  // name.
  auto guarded = [](const char* where, auto fn) { return [where, fn] { os::RunGuarded(fn, where); }; };
  connect(btnConfigure, &QPushButton::clicked, this, guarded("btnConfigureClick", [this] { btnConfigureClick(); }));
  connect(btnTerminal, &QPushButton::clicked, this, guarded("btnTerminalClick", [this] { btnTerminalClick(); }));
  connect(btnExit, &QPushButton::clicked, this, guarded("btnExitClick", [this] {
            if (OnExit) OnExit();
          }));
  // The counters are written to this file only when the variable is set at construction.
  if (const char* dump = std::getenv("ZEL_UI_DUMP")) dumpFile_ = dump;
}

TfrmMain2::~TfrmMain2() { Detach(); }

// Detaching first means a second Attach leaves no handler of the earlier container pointing at
// this window. The hooks go in before the first refresh, so a change that arrives during the
// refresh is not lost.
void TfrmMain2::Attach(TFormMain& Container, TfrmConfiguration* Dialog) {
  Detach();
  container_ = &Container;
  dialog_ = Dialog;
  Container.OnStatusChanged = [this](const TLinkStatus& S) { ApplyStatus(S); };
  Container.Context().OnCountersChanged = [this] { UpdateCounters(); };
  // After the container's own handling (code pages, status texts), never instead of it.
  Container.OnLanguageChanged = [this] {
    UpdateVersion();
    ReserveStateTexts();
    if (OnLanguageChanged) OnLanguageChanged();
  };
  VZelLanguage* lang = Container.VZelLanguage1;
  // Translating this form gives the tray icon the form's hint; the link state's stands.
  lang->OnTranslated = [this](VZelLanguage*, TComponent* Component, const std::string&) {
    if (Component == &form_) ApplyStatus(status_);
  };
  // The tray menu's language item becomes the language chooser's menu only when form_ knows it.
  if (auto* c = form_.Find("PopupTrayLanguage")) lang->SetLangMenu(c);
  UpdateCounters();
  UpdateVersion();
  ReserveStateTexts();
  if (Container.Supervisor) ApplyStatus(Container.Supervisor->Status());
}

void TfrmMain2::Detach() {
  if (!container_) return;
  TFormMain& c = *container_;
  c.OnStatusChanged = nullptr;
  c.Context().OnCountersChanged = nullptr;
  c.OnLanguageChanged = nullptr;
  if (c.VZelLanguage1) {
    VZelLanguage* lang = c.VZelLanguage1;
    lang->OnTranslated = nullptr;
    // The chooser's menu is released only while it is still this form's item, so a menu set
    // elsewhere is left alone.
    if (auto* m = form_.Find("PopupTrayLanguage"); m && lang->LangMenu() == m) lang->SetLangMenu(nullptr);
  }
  container_ = nullptr;
  dialog_ = nullptr;
}

void TfrmMain2::UpdateCounters() {
  if (!container_) return;
  const auto& ctx = container_->Context();
  edtCounterSent->setText(QString::number(ctx.SentCount));
  edtCounterReceived->setText(QString::number(ctx.ReceivedCount));
  if (!dumpFile_.empty()) {
    // Written whole and renamed, so a reader never sees half of it.
    const std::string tmp = dumpFile_ + ".tmp";
    {
      std::ofstream f(tmp, std::ios::trunc);
      f << "edtCounterSent=" << edtCounterSent->text().toStdString() << "\n"
        << "edtCounterReceived=" << edtCounterReceived->text().toStdString() << "\n";
    }
    // The rename replaces the earlier dump in one step.
    std::rename(tmp.c_str(), dumpFile_.c_str());
  }
}

void TfrmMain2::UpdateVersion() {
  if (!container_) return;
  const std::string text = container_->VZelLanguage1->GetDefaultText("Version") +
                           container_->VZelAppInfo2->GetProductVersion();
  lblVersion->setText(ui::ToQ(text));
}

// The port change is judged before status_ is overwritten. ReserveStateTexts reads the port name
// from status_, so it runs after the assignment and only when the port panel's text differs.
void TfrmMain2::ApplyStatus(const TLinkStatus& S) {
  const bool portChanged = S.Panels[linkPanelPort] != status_.Panels[linkPanelPort];
  status_ = S;
  if (portChanged) ReserveStateTexts();
  for (int i = 0; i < linkPanelCount; ++i) Panels[i]->SetPanelText(ui::ToQ(S.Panels[static_cast<std::size_t>(i)]));
  // An unknown icon index keeps the last icon. Only a non-negative index copies the tray icon to
  // the window.
  if (S.IconIndex != linkIconUnknown) VZelTrayIcon1->SetIconIndex(S.IconIndex);
  if (!S.Hint.empty()) VZelTrayIcon1->SetHint(ui::ToQ(S.Hint));
  if (S.IconIndex >= 0) setWindowIcon(VZelTrayIcon1->Icon());
}

void TfrmMain2::ReserveStateTexts() {
  // lang is null when no container is attached, and the texts are then built without it.
  VZelLanguage* lang = container_ ? container_->VZelLanguage1 : nullptr;
  // One road to each state text there is: the port shut, the modem silent, then what
  // the SIM and the network say.
  QStringList texts;
  // Each reserved text comes from UpdateLinkStatus run on made-up facts with the current port
  // name, so the widths match what ApplyStatus will show.
  auto add = [&](bool Open, Tristate Present, VZelModemPerifCPINState Sim, VZelModemPerifNetwork_CREGValue Reg) {
    TLinkFacts f;
    f.PortName = status_.Panels[linkPanelPort];
    f.PortOpen = Open;
    f.Present = Present;
    f.SimState = Sim;
    f.Registration = Reg;
    TLinkStatus s;
    UpdateLinkStatus(s, f, lang);
    texts << ui::ToQ(s.Panels[linkPanelState]);
  };
  add(false, TristateUnkn, vzmpCPIN_Unknown, vzmpNetwork_CREGValue_Unknown);
  add(true, TristateUnkn, vzmpCPIN_Unknown, vzmpNetwork_CREGValue_Unknown);
  for (auto sim : {vzmpCPIN_NoCard, vzmpCPIN_SIMPIN}) add(true, TristateTrue, sim, vzmpNetwork_CREGValue_Unknown);
  for (auto reg : {vzmpNetwork_CREGValueRegist, vzmpNetwork_CREGValue_Unknown})
    add(true, TristateTrue, vzmpCPIN_Ready, reg);
  Panels[linkPanelState]->SetReservedTexts(texts);
  // An IMEI has 15 digits.
  TLinkStatus identity;
  // Fifteen zeros stand in for an IMEI, so the identity panel is reserved the width of a full
  // identity text as SetLinkIdentity formats it.
  SetLinkIdentity(identity, std::string(15, '0'));
  Panels[linkPanelIdentity]->SetReservedTexts({ui::ToQ(identity.Panels[linkPanelIdentity])});
}

void TfrmMain2::btnConfigureClick() {
  if (container_ && dialog_) dialog_->Execute(*container_);
}

void TfrmMain2::btnTerminalClick() {
  if (OnTerminal) OnTerminal();
}

// When no IMEI is known yet, a notice goes to the clipboard instead and no message box is shown.
void TfrmMain2::StatusBar1DblClick() {
  std::string imei;
  if (container_ && container_->VZelModem1)
    if (auto* id = container_->VZelModem1->FindPerif<VZelModemPerif_Identity>()) imei = id->Record().IMEI();
  if (imei.empty()) {
    ui::SetClipboardText("IMEI not recognized yet!");
    return;
  }
  ui::SetClipboardText(ui::ToQ(imei));
  ShowMessageBox("Information", imei + " copied to clipboard", MB_OK | MB_ICONINFORMATION);
}

bool TfrmMain2::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == StatusBar1 && Event->type() == QEvent::MouseButtonDblClick) {
    os::RunGuarded([this] { StatusBar1DblClick(); }, "StatusBar1DblClick");
    // Consuming the double click keeps it from reaching the status bar itself.
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TfrmMain2::closeEvent(QCloseEvent* Event) {
  // The close query forwards to the container and never refuses.
  if (container_ && container_->Supervisor) container_->Supervisor->RequestClose();
  Event->accept();
  // OnClosed runs after the close is accepted, so the program ends with the window already closed.
  if (OnClosed) OnClosed();
}
