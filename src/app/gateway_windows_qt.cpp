/*
 * Builds the program's windows around the hidden container and wires them together. The terminal
 * sends typed text to the container's supervisor and shows the container's traffic and lines. The
 * translator covers the terminal's controls, and the main window's commands toggle the terminal,
 * follow language changes and quit. Start runs once after construction. Shutdown unbinds every
 * handler set here before the destructor frees the objects in the reverse order of their creation.
 */
#include "app/gateway_windows_qt.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>

#include "app/config_dialog_qt.h"
#include "app/form_main.h"
#include "app/link_supervisor.h"
#include "app/main_window_qt.h"
#include "language/language.h"
#include "language/locale_support.h"
#include "ui/form_translation.h"
#include "ui/ui_component.h"
#include "serial/terminal_qt.h"
#include "serial/timer.h"

namespace {

// What translation reads on each of the terminal's controls.
ui::TUiKind KindOf(QWidget* w, bool IsForm) {
  // The first control of the terminal's list is taken as the form itself, whatever its widget
  // type.
  if (IsForm) return ui::TUiKind::Form;
  if (qobject_cast<QGroupBox*>(w)) return ui::TUiKind::RadioGroup;
  if (qobject_cast<QAbstractButton*>(w)) return ui::TUiKind::Button;
  if (qobject_cast<QLineEdit*>(w)) return ui::TUiKind::Edit;
  return ui::TUiKind::Control;
}

}  // namespace

TGatewayWindows::TGatewayWindows(const std::string& Folder) {
  main_ = std::make_unique<TfrmMain2>();
  form_ = std::make_unique<TFormMain>(Folder);
  dialog_ = std::make_unique<TfrmConfiguration>(main_.get());

  terminal_ = new VZelTerminal(form_.get(), main_.get());
  terminal_->BeginLoading();
  terminal_->SetCaption("Terminal");
  terminal_->SetFormBounds(900, 250, 300, 600);
  terminal_->TermCloseAction = trmcaHide;
  terminal_->SetShowOptions(vztsoShowTimes);
  terminal_->SetLogFileName("rororid.uri");
  // Typed text is dropped while the container has no supervisor.
  terminal_->OnTermSendData = [this](VZelTerminal*, const std::string& Data) {
    if (form_->Supervisor) form_->Supervisor->SendTyped(Data);
  };
  terminal_->Loaded();
  form_->OnTerminalText = [this](int Kind, const std::string& Data, bool EndLine) {
    terminal_->AddData(Data, Kind);
    if (EndLine) terminal_->EndLine();
  };
  form_->Context().OnTerminalLine = [this](int Kind, const std::string& Text) { terminal_->AddLine(Kind, Text); };
  // Its texts stand in the container's section ("VZelTerminal1_Form", ...).
  const auto controls = terminal_->Controls();
  // Only index 0 passes IsForm, so only the first control is translated as a form.
  for (std::size_t i = 0; i < controls.size(); ++i)
    new ui::TUiComponent(&terminalTexts_, controls[i]->objectName().toStdString(), controls[i],
                         KindOf(controls[i], i == 0));

  VZelLanguage& lang = *form_->VZelLanguage1;
  translator_ = std::make_unique<ui::TFormTranslator>(lang);
  translator_->AddSection(form_->Name(), &terminalTexts_);
  lang.SetLangCombo(dialog_->Form().Find("ComboBox1"));
  main_->Attach(*form_, dialog_.get());
  main_->OnLanguageChanged = [this] { LanguageChanged(); };
  main_->OnTerminal = [this] { terminal_->SetVisible(!terminal_->GetVisible()); };
  // Like a signal: a message already typed gets its answer first.
  main_->OnExit = [this] {
    form_->RequestStop([this] {
      if (OnQuit) OnQuit();
    });
  };
  // Closing the main window takes the same path as Exit, so OnQuit waits for the pending answer
  // either way.
  main_->OnClosed = main_->OnExit;
}

TGatewayWindows::~TGatewayWindows() {
  // Handlers are unbound first so that none can run into the objects freed below.
  Shutdown();
  translator_.reset();
  dialog_.reset();
  form_.reset();  // writes the settings back; frees the terminal
  main_.reset();
}

void TGatewayWindows::Start(bool ShowMainWindow) {
  form_->FormCreate();
  // The language the settings chose may be the one already active: translate anyway.
  translator_->TranslateAllForms(*form_->VZelLanguage1);
  // The terminal's code page is set from the chosen language here, not only on a later language
  // change.
  LanguageChanged();
  if (ShowMainWindow) main_->show();
}

void TGatewayWindows::LanguageChanged() {
  terminal_->SetCodePage(LanguageCodePage(form_->VZelLanguage1->GetLanguageId()));
}

void TGatewayWindows::Shutdown() {
  // The flag makes a second call do nothing, such as the destructor's call after an explicit
  // Shutdown.
  if (shutDown_) return;
  shutDown_ = true;
  if (form_->Timer1) form_->Timer1->SetEnabled(false);
  main_->Detach();
  form_->OnTerminalText = nullptr;
  form_->Context().OnTerminalLine = nullptr;
  terminal_->OnTermSendData = nullptr;
  translator_->RemoveSection(&terminalTexts_);
}
