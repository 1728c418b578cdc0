// The terminal window: the link's traffic as it travels, one coloured line per kind
// (serial/terminal_format.h says what a line looks like), the same text appended to a
// log file (serial/terminal_log.h), and a line where the operator types a command (or
// its bytes in hex) and sends it.
//
// VZelTerminal is a component that owns its window (a top-level QWidget, kept for the
// component's life, shown and hidden through SetVisible, or docked in a page of a page
// control). While nobody sees the view it is left alone: the lines it would hold are
// kept (serial/terminal_format.h, VZelTerminalLines) and fill it when it is shown. The window's children carry
// the names the language files translate them by: Name() + "_Form", "_RichEdit",
// "_ManualLine", "_HexManualLine", "_RGroupMode", "_SendLinebutton", "_BtnDirect",
// "_Clear", "_BtnUndock", "_DebugInTime", "_DebugOutTime" (objectName of each widget,
// in that order in Controls()).
//
// Hooking it up (the program's instance, named "VZelTerminal1"):
//
//   auto* term = new VZelTerminal(ownerComponent, mainWindow);  // name "VZelTerminal1"
//   term->BeginLoading();
//   term->SetCaption("Terminal");
//   term->SetFormBounds(900, 250, 300, 600);
//   term->TermCloseAction = trmcaHide;
//   term->SetShowOptions(vztsoShowTimes);
//   term->SetLogFileName("rororid.uri");          // beside the program, mode 0600
//   term->OnTermSendData = [port](VZelTerminal*, const std::string& bytes) { ... };
//   term->Loaded();
//   formMain->OnTerminalText = [term](int kind, const std::string& data, bool end) {
//     term->AddData(data, kind);
//     if (end) term->EndLine();
//   };
//   formMain->Context().OnTerminalLine = [term](int kind, const std::string& text) {
//     term->AddLine(kind, text);
//   };
//   terminalButton: term->SetVisible(!term->GetVisible());
//   language change: term->SetCodePage(language code page), then translate Controls().
//
// Texts cross into Qt through the formatter's code page. Everything runs on the GUI
// thread. Codes in the traffic are masked in the view and the log; the bytes the
// operator sends go out as typed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/component.h"
#include "serial/terminal_format.h"
#include "serial/terminal_log.h"

class QWidget;
class QPlainTextEdit;
class QLineEdit;
class QGroupBox;
class QPushButton;
class QObject;
class QButtonGroup;
class QTabWidget;
class QTextCursor;

enum TTermCloseAction { trmcaDock, trmcaHide, trmcaFree, trmcaMinimize };

class VZelTerminal;
using TTermSendData = std::function<void(VZelTerminal* Sender, const std::string& Data)>;
using TTermWantModeChange = std::function<void(VZelTerminal* Sender, int ModeNo)>;
using VZelFormEvent = std::function<void(VZelTerminal* Sender, QWidget* Form)>;

class VZelTerminal : public TComponent {
 public:
  // OwnerForm: the window the terminal belongs to (it takes its font and stays with
  // it); may be null.
  explicit VZelTerminal(TComponent* AOwner = nullptr, QWidget* OwnerForm = nullptr,
                        const std::string& Name = "VZelTerminal1");
  ~VZelTerminal() override;

  // ---- published properties ----
  std::string GetCaption() const { return caption_; }
  void SetCaption(const std::string& Caption);
  bool GetVisible() const;
  void SetVisible(bool Visible);
  // Docked with a ParentPageControl: the window's content sits in a page of its own in
  // that page control (the page shown and hidden with Visible, its tab captioned as the
  // window); undocked, or without a page control, it is a window of its own.
  bool GetDocked() const { return docked_; }
  void SetDocked(bool Docked);
  QTabWidget* GetParentPageControl() const;
  void SetParentPageControl(QTabWidget* Pages);
  // The page holding the content while it is docked; null otherwise.
  QWidget* DockPage() const;
  bool GetDebugWindowsVisible() const { return debugVisible_; }
  void SetDebugWindowsVisible(bool Visible);
  bool IgnoreAddChars = false;
  int FormLeft = 500, FormTop = 300, FormWidth = 400, FormHeight = 450;
  void SetFormBounds(int Left, int Top, int Width, int Height);
  int GetModeIndex() const;
  void SetModeIndex(int Index);  // clamped to -1 .. count-1
  const std::vector<std::string>& GetModeItems() const { return modeItems_; }
  void SetModeItems(const std::vector<std::string>& Items);
  int GetMaxLines() const { return maxLines_; }
  void SetMaxLines(int Lines);  // below 1: ignored
  int GetMaxChars() const { return maxChars_; }
  void SetMaxChars(int Chars);  // below 1: ignored
  int GetMaxCharsPerLine() const { return formatter_.MaxCharsPerLine; }
  void SetMaxCharsPerLine(int Chars) { formatter_.MaxCharsPerLine = Chars; }
  // Closing the window: trmcaHide hides it, trmcaFree frees it (traffic is dropped from
  // then on), trmcaMinimize minimizes it, trmcaDock docks it again and keeps it shown
  // (without a page control: hides it).
  TTermCloseAction TermCloseAction = trmcaDock;
  bool GetShowOnTaskbar() const { return showOnTaskbar_; }
  void SetShowOnTaskbar(bool Show);
  bool GetShowHexEdit() const { return showHexEdit_; }
  void SetShowHexEdit(bool Show);
  VZelTerminal_ShowOptions GetShowOptions() const { return formatter_.ShowOptions; }
  void SetShowOptions(VZelTerminal_ShowOptions Options) { formatter_.ShowOptions = Options; }
  // The legacy flag of stored forms: sets or clears vztsoShowTimes.
  void SetShowTimes(bool Show);
  bool GetFormOnTop() const { return formOnTop_; }
  void SetFormOnTop(bool OnTop);
  const std::string& GetLogFileName() const { return logFileName_; }
  // A new name closes the open log and opens the new one (see terminal_log.h).
  void SetLogFileName(const std::string& Name);
  std::int64_t GetLogFileMaxLen() const { return log_.GetMaxLen(); }
  void SetLogFileMaxLen(std::int64_t Len) { log_.SetMaxLen(Len); }
  TTermSendData OnTermSendData;
  TTermWantModeChange OnTermWantModeChange;  // for the owner; the terminal never fires it
  VZelFormEvent OnFormCreate;

  // The code page of the texts (traffic of message kinds, caption, the operator's line).
  void SetCodePage(unsigned CodePage) { formatter_.SetCodePage(CodePage); }
  void SetClock(VZelTerminalFormatter::TClock Clock) { formatter_.SetClock(std::move(Clock)); }

  // Places the form, applies the visual properties, keeps it on the screen, takes the
  // owner form's font (as it is now), fires OnFormCreate.
  void Loaded() override;

  // ---- the traffic ----
  // Nothing for no data, while IgnoreAddChars, or once the window is gone.
  void AddData(std::string_view Data, VZelTerminal_LineType Kind);
  void AddData(const char* Data, int Count, VZelTerminal_LineType Kind);
  void AddText(VZelTerminal_LineType Kind, const std::string& Text) { AddData(Text, Kind); }
  void AddLine(VZelTerminal_LineType Kind, const std::string& Text);
  void EndLine();
  // The "_Clear" button: empties the view, no line open, the counters back to 0.
  void Clear();

  // ---- the operator's line ----
  // Sends the hex line's bytes, with the terminator (0: CR) when asked, through
  // OnTermSendData, then empties both lines.
  void SendLine(bool WithTerminator);

  // ---- the window ----
  QWidget* Form() const { return form_; }
  QPlainTextEdit* View() const { return view_; }
  QLineEdit* ManualLine() const { return manual_; }
  QLineEdit* HexManualLine() const { return hexManual_; }
  // The named children in the order the header lists them (translation walks them).
  std::vector<QWidget*> Controls() const;
  const VZelTerminalFormatter& Formatter() const { return formatter_; }
  const VZelTerminalLog& Log() const { return log_; }

 private:
  class Filter;
  friend class Filter;

  void BuildForm(QWidget* OwnerForm);
  void TakeOwnerFont();
  void Show(const VZelTerminalPiece& Piece);
  static void Insert(QTextCursor& Cursor, const std::vector<VZelTerminalRun>& Runs);
  int RemoveBlocks(std::size_t Count);
  // The view stops (a hidden view) and is filled again from the lines kept (when shown).
  void Detach();
  void Sync();
  void ApplyDock();
  void DockIn();
  void Float();
  void TitleChanged();
  void ApplyWindowFlags();
  void ManualEdited();
  void HexEdited();
  // A key for the operator's line (from the line itself, the view or a button); true
  // when it was taken.
  bool ManualKey(int Key, int Modifiers, const std::u16string& Text, bool InLine);
  bool HexKey(int Key, int Modifiers);
  bool ViewKey(int Key, int Modifiers);
  bool CloseRequested();
  void Undock();
  void FormGone();
  void DebugTime(VZelTerminal_LineType Kind);

  VZelTerminalFormatter formatter_;
  VZelTerminalLog log_;
  VZelTerminalLines lines_;  // what the view holds, or will hold once it is shown
  bool stale_ = false;       // the view is behind lines_ (it was hidden)
  std::uint64_t anchorLine_ = 0;  // a view scrolled back: the line at its top...
  int anchorOffset_ = 0;          // ...and how far into that line
  std::string caption_;
  std::string logFileName_;
  std::vector<std::string> modeItems_;
  std::optional<int> storedModeIndex_;  // set while loading, applied by Loaded
  int maxLines_ = 1100;
  int maxChars_ = 65535;
  bool visible_ = false;
  bool docked_ = true;
  bool debugVisible_ = false;
  bool showOnTaskbar_ = false;
  bool showHexEdit_ = false;
  bool formOnTop_ = false;
  bool echoGuard_ = false;
  bool following_ = true;  // the view follows the end (the operator has not scrolled back)
  char terminator_ = 0;  // of the next send; 0: CR
  std::uint32_t lastAddTick_ = 0;

  QWidget* form_ = nullptr;
  QPlainTextEdit* view_ = nullptr;
  QLineEdit* manual_ = nullptr;
  QLineEdit* hexManual_ = nullptr;
  QGroupBox* modeGroup_ = nullptr;
  QButtonGroup* modeButtons_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* direct_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* undock_ = nullptr;
  QLineEdit* debugIn_ = nullptr;
  QLineEdit* debugOut_ = nullptr;
  std::unique_ptr<Filter> filter_;
  struct Dock;
  std::unique_ptr<Dock> dock_;  // the owner form, the page control, the page (guarded)
};
