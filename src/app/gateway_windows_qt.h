// The program's windows around its hidden container, built and wired in the order
// the program creates its forms: the main window, the container (TFormMain), the
// configuration dialog, then the terminal (a component of the container, its window
// kept by the main window), the form translator and the language chooser (the
// dialog's "ComboBox1", the tray menu's "PopupTrayLanguage").
//
// Start reads the settings and starts the modem (FormCreate), translates every form
// into the language the settings chose and shows the main window. Shutdown (also run
// by the destructor) stops the container's timer and unbinds every handler the
// windows set; destroying the object then destroys the container, which writes the
// settings back. OnQuit is called when the main window is closed or Exit is pressed,
// once a message the modem is sending has its answer (TFormMain::RequestStop).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "base/component.h"

class TFormMain;
class TfrmConfiguration;
class TfrmMain2;
class VZelTerminal;
namespace ui {
class TFormTranslator;
}

class TGatewayWindows {
 public:
  // Folder: the container's folder (configuration.xml, bare file names), ending in '/'.
  explicit TGatewayWindows(const std::string& Folder);
  ~TGatewayWindows();
  TGatewayWindows(const TGatewayWindows&) = delete;
  TGatewayWindows& operator=(const TGatewayWindows&) = delete;

  void Start(bool ShowMainWindow = true);
  void Shutdown();

  TfrmMain2& Main() { return *main_; }
  TFormMain& Container() { return *form_; }
  TfrmConfiguration& Dialog() { return *dialog_; }
  VZelTerminal& Terminal() { return *terminal_; }
  ui::TFormTranslator& Translator() { return *translator_; }

  std::function<void()> OnQuit;

 private:
  void LanguageChanged();

  std::unique_ptr<TfrmMain2> main_;
  std::unique_ptr<TFormMain> form_;
  std::unique_ptr<TfrmConfiguration> dialog_;
  VZelTerminal* terminal_ = nullptr;  // owned by the container
  TComponent terminalTexts_;          // the terminal's controls for translation
  std::unique_ptr<ui::TFormTranslator> translator_;
  bool shutDown_ = false;
};
