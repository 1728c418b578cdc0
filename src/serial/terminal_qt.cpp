/*
 * Builds the terminal's Qt window and drives it: traffic goes through the formatter into a piece,
 * which is written to the log and to the view, or only kept in lines_ while the view is hidden,
 * and Sync rebuilds the view from lines_ when it is shown again. The window either floats as a
 * window of its own or is docked: its content is moved into a page of a tab widget, and ApplyDock,
 * DockIn and Float switch between the two. The Filter event filter sends close, show, title and
 * key events to the terminal's handlers. The text line and the hex line mirror each other, guarded
 * by echoGuard_, and SendLine always sends the hex line's bytes. FormGone nulls every widget
 * pointer when the window is destroyed, and most methods check those pointers first.
 */
#include "serial/terminal_qt.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

#include "base/hex_codec.h"
#include "platform/os/event_loop.h"
#include "platform/os/tick.h"
#include "ui/window_helpers.h"

namespace {

// 0x00BBGGRR as the view's colour.
QColor ToQColor(TColor Color) {
  // Example: 0x000080FF gives red 0xFF, green 0x80 and blue 0x00; the top byte is not used.
  const auto c = static_cast<std::uint32_t>(Color);
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The UTF-16 units are copied as they are; the explicit size keeps any zero units in the text.
QString Wide(const std::u16string& Text) {
  return QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size()));
}

// The reverse of Wide: Qt's UTF-16 units are reinterpreted as char16_t, and size() counts units,
// not characters.
std::u16string Narrow16(const QString& Text) {
  return std::u16string(reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::size_t>(Text.size()));
}

}  // namespace

// QPointer fields become null when their widget is deleted elsewhere, so a page control or page
// that is gone reads as none.
struct VZelTerminal::Dock {
  QPointer<QWidget> Owner;  // the undocked window's parent
  QPointer<QTabWidget> Pages;
  QPointer<QWidget> Page;  // set while the content is docked in Pages
};

// Watches the window and its children: keys for the operator's line, the close request,
// the view being shown (it is filled then), the caption (the dock page's tab shows it).
class VZelTerminal::Filter : public QObject {
 public:
  explicit Filter(VZelTerminal* Term) : term_(Term) {}

  // Returning true swallows the event. Close, show and title events are handled first. For keys,
  // the hex line, the text line and the view take theirs first, and any other key from a watched
  // control falls to ManualKey, so typing anywhere goes into the operator's line.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    try {
      // CloseRequested decides. An ignored close is reported as handled, so Qt keeps the window;
      // an accepted one goes on and only hides it, since WA_DeleteOnClose is off.
      if (Event->type() == QEvent::Close && Watched == term_->form_) {
        if (!term_->CloseRequested()) Event->ignore();
        return !Event->isAccepted();
      }
      // Sync fills the view from lines_ if it fell behind while hidden; false lets the show go on
      // normally.
      if (Event->type() == QEvent::Show && Watched == term_->view_) {
        term_->Sync();
        return false;
      }
      if (Event->type() == QEvent::WindowTitleChange && Watched == term_->form_) {
        term_->TitleChanged();
        return false;
      }
      if (Event->type() != QEvent::KeyPress) return false;
      auto* key = static_cast<QKeyEvent*>(Event);
      const int k = key->key();
      const int mods = static_cast<int>(key->modifiers());
      if (Watched == term_->hexManual_) return term_->HexKey(k, mods);
      // InLine true: only Enter, Ctrl+Z and Escape are taken, and the line handles everything else
      // itself.
      if (Watched == term_->manual_) return term_->ManualKey(k, mods, Narrow16(key->text()), true);
      // The view takes only its scroll keys; its other keys fall to ManualKey below.
      if (Watched == term_->view_ && term_->ViewKey(k, mods)) return true;
      if (Watched == term_->direct_ && k == Qt::Key_Space) return false;  // presses the button
      // Tab keys pass, so focus still moves between controls.
      if (k == Qt::Key_Tab || k == Qt::Key_Backtab) return false;
      return term_->ManualKey(k, mods, Narrow16(key->text()), false);
    } catch (const std::exception& e) {
      os::DebugNotice(std::string("terminal: ") + e.what());
      return true;
    }
  }

 private:
  // The filter is owned by the terminal through filter_.
  VZelTerminal* term_;
};

// filter_ and dock_ are built in the initializer list because BuildForm installs the filter and
// reads dock_->Owner.
VZelTerminal::VZelTerminal(TComponent* AOwner, QWidget* OwnerForm, const std::string& Name)
    : TComponent(AOwner), filter_(std::make_unique<Filter>(this)), dock_(std::make_unique<Dock>()) {
  SetName(Name);
  dock_->Owner = OwnerForm;
  caption_ = "Terminal";
  BuildForm(OwnerForm);
}

// The log is closed before the widgets go. Deleting form_ emits destroyed, so FormGone nulls every
// widget pointer. While docked, form_ sits in the page, and the page is deleted after it; a page
// already gone reads as null.
VZelTerminal::~VZelTerminal() {
  NotifyDestroying();
  log_.Close();
  delete form_;  // children go with it
  delete dock_->Page.data();
}

// A window of its own does not inherit its owner's font from Qt: it is copied.
void VZelTerminal::TakeOwnerFont() {
  if (form_ != nullptr && dock_->Owner) form_->setFont(dock_->Owner->font());
}

// Every child has form_ as its parent, directly or through the group box, so deleting form_
// deletes them all. form_ is a window parented to the owner form.
void VZelTerminal::BuildForm(QWidget* OwnerForm) {
  const QString base = QString::fromStdString(Name());
  form_ = new QWidget(OwnerForm, Qt::Window);
  form_->setObjectName(base + "_Form");
  // Closing only hides the window, so the component keeps it for a later SetVisible.
  form_->setAttribute(Qt::WA_DeleteOnClose, false);
  TakeOwnerFont();
  form_->setWindowTitle(QString::fromStdString(caption_));

  view_ = new QPlainTextEdit(form_);
  view_->setObjectName(base + "_RichEdit");
  view_->setReadOnly(true);
  // No undo history is kept for the text the traffic inserts.
  view_->setUndoRedoEnabled(false);
  view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view_->setWordWrapMode(QTextOption::WrapAnywhere);  // a terminal: the header stays with its data

  manual_ = new QLineEdit(form_);
  manual_->setObjectName(base + "_ManualLine");
  hexManual_ = new QLineEdit(form_);
  hexManual_->setObjectName(base + "_HexManualLine");
  hexManual_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Hidden until SetShowHexEdit; only one of the two lines shows at a time.
  hexManual_->hide();

  modeGroup_ = new QGroupBox(form_);
  modeGroup_->setObjectName(base + "_RGroupMode");
  modeGroup_->setTitle(QString::fromUtf8("Re\u017Eim"));
  modeGroup_->setLayout(new QVBoxLayout);
  // Hidden until SetModeItems gives it items; the button group's ids are the item indexes.
  modeGroup_->hide();
  modeButtons_ = new QButtonGroup(modeGroup_);

  auto button = [&](const char* suffix, const char* text, const char* hint) {
    auto* b = new QPushButton(QString::fromUtf8(text), form_);
    b->setObjectName(base + suffix);
    b->setToolTip(QString::fromUtf8(hint));
    b->setAutoDefault(false);
    return b;
  };
  send_ = button("_SendLinebutton", "Odeslat", "Odeslat \u0159\u00E1dek s ukon\u010Dovac\u00EDm znakem");
  direct_ = button("_BtnDirect", "P\u0159\u00EDmo", "Odeslat bez ukon\u010Dovac\u00EDho znaku");
  clear_ = button("_Clear", "Vymazat", "Vymazat historii");
  undock_ = button("_BtnUndock", "Uvolnit okno", "Uvolnit okno termin\u00E1lu");

  debugIn_ = new QLineEdit(form_);
  debugIn_->setObjectName(base + "_DebugInTime");
  debugOut_ = new QLineEdit(form_);
  debugOut_->setObjectName(base + "_DebugOutTime");
  // The timing fields are read-only and hidden until SetDebugWindowsVisible.
  for (QLineEdit* d : {debugIn_, debugOut_}) {
    d->setReadOnly(true);
    d->setMaximumWidth(80);
    d->hide();
  }

  auto* lineRow = new QHBoxLayout;
  // The text line and the hex line share the same stretch, since only one of them is visible.
  lineRow->addWidget(manual_, 1);
  lineRow->addWidget(hexManual_, 1);
  lineRow->addWidget(send_);
  lineRow->addWidget(direct_);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(clear_);
  buttonRow->addWidget(undock_);
  buttonRow->addStretch(1);
  buttonRow->addWidget(debugIn_);
  buttonRow->addWidget(debugOut_);
  auto* layout = new QVBoxLayout(form_);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addWidget(view_, 1);
  layout->addWidget(modeGroup_);
  layout->addLayout(lineRow);
  layout->addLayout(buttonRow);

  // Each line rewrites the other as it changes; echoGuard_ stops the rewrite from echoing back.
  QObject::connect(manual_, &QLineEdit::textChanged, [this] { ManualEdited(); });
  QObject::connect(hexManual_, &QLineEdit::textChanged, [this] { HexEdited(); });
  QObject::connect(send_, &QPushButton::clicked, [this] { SendLine(true); });
  QObject::connect(direct_, &QPushButton::clicked, [this] { SendLine(false); });
  QObject::connect(clear_, &QPushButton::clicked, [this] { Clear(); });
  QObject::connect(undock_, &QPushButton::clicked, [this] { Undock(); });
  // Whatever deletes the window (trmcaFree's deleteLater, or the destructor), the pointers into it
  // are nulled.
  QObject::connect(form_, &QObject::destroyed, [this] { FormGone(); });

  // The radio buttons are added later and are never watched, so their keys stay their own.
  for (QWidget* w : Controls())
    if (w != modeGroup_) w->installEventFilter(filter_.get());
  // Before Loaded, these are the default bounds 500, 300, 400 and 450.
  ApplyWindowFlags();
  form_->resize(FormWidth, FormHeight);
  form_->move(FormLeft, FormTop);
}

std::vector<QWidget*> VZelTerminal::Controls() const {
  // Once the window is gone, nothing is left to translate.
  if (form_ == nullptr) return {};
  return {form_, view_, manual_, hexManual_, modeGroup_, send_, direct_, clear_, undock_, debugIn_, debugOut_};
}

// The children went with form_, so every pointer into it is cleared; the null checks elsewhere
// rely on this.
void VZelTerminal::FormGone() {
  form_ = nullptr;
  view_ = nullptr;
  manual_ = hexManual_ = debugIn_ = debugOut_ = nullptr;
  modeGroup_ = nullptr;
  modeButtons_ = nullptr;
  send_ = direct_ = clear_ = undock_ = nullptr;
  visible_ = false;
}

// ---------------------------------------------------------------- properties

void VZelTerminal::SetCaption(const std::string& Caption) {
  caption_ = Caption;
  // The caption crosses into Qt through the formatter's code page.
  if (form_) form_->setWindowTitle(Wide(formatter_.ToWide(Caption)));
}

bool VZelTerminal::GetVisible() const {
  // A docked page is shown or hidden only through Visible.
  return form_ != nullptr && (Loading() || dock_->Page ? visible_ : form_->isVisible());
}

// The value is always stored. While loading, Loaded applies it later with SetVisible(visible_).
void VZelTerminal::SetVisible(bool Visible) {
  visible_ = Visible;
  if (form_ == nullptr || Loading()) return;
  // Docked: only the tab is shown or hidden, and it is made current when shown.
  if (QWidget* page = dock_->Page; page != nullptr && dock_->Pages) {
    dock_->Pages->setTabVisible(dock_->Pages->indexOf(page), Visible);
    if (Visible) dock_->Pages->setCurrentWidget(page);
  } else if (Visible) {
    form_->show();
    form_->raise();
  } else {
    form_->hide();
  }
  // isVisible is true only when every ancestor is shown too, so a docked view on a tab that is not
  // current waits for its Show event to Sync.
  if (Visible && view_->isVisible()) {
    Sync();
    if (following_) view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
  }
}

QTabWidget* VZelTerminal::GetParentPageControl() const { return dock_->Pages.data(); }

QWidget* VZelTerminal::DockPage() const { return dock_->Page.data(); }

// The same control does nothing. Float runs while dock_->Pages still points at the old control,
// because it removes the tab from there.
void VZelTerminal::SetParentPageControl(QTabWidget* Pages) {
  if (Pages == dock_->Pages) return;
  if (dock_->Page) Float();  // out of the old page control first
  dock_->Pages = Pages;
  ApplyDock();
}

void VZelTerminal::SetDocked(bool Docked) {
  docked_ = Docked;
  ApplyDock();
}

// The wanted state is docked_ with an existing page control. The content moves only when that
// state differs from whether a page exists now; while loading, Loaded applies it.
void VZelTerminal::ApplyDock() {
  if (form_ == nullptr || Loading()) return;
  const bool dock = docked_ && dock_->Pages;
  if (dock == (dock_->Page != nullptr)) return;
  if (dock) DockIn();
  else Float();
}

// A new page with a zero-margin layout takes form_ as a plain child widget. The tab is captioned
// with the window title and is visible only when visible_ is set.
void VZelTerminal::DockIn() {
  QTabWidget* pages = dock_->Pages;
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  form_->setParent(page, Qt::Widget);
  layout->addWidget(form_);
  // setParent hides a widget, so it is shown again here; from then on the page's visibility
  // decides what is seen.
  form_->show();  // seen whenever its page is
  dock_->Page = page;
  const int index = pages->addTab(page, form_->windowTitle());
  pages->setTabVisible(index, visible_);
  if (visible_) pages->setCurrentWidget(page);
}

// Page is cleared first, so a second call does nothing and ApplyWindowFlags, which skips a docked
// form, applies. The tab is removed, form_ becomes the owner's tool window with the stored bounds,
// and it is kept on screen.
void VZelTerminal::Float() {
  QWidget* page = dock_->Page;
  dock_->Page = nullptr;
  if (page == nullptr || form_ == nullptr) return;
  if (QTabWidget* pages = dock_->Pages) pages->removeTab(pages->indexOf(page));
  form_->setParent(dock_->Owner, Qt::Tool);  // hides it
  ApplyWindowFlags();
  form_->resize(FormWidth, FormHeight);
  form_->move(FormLeft, FormTop);
  ui::KeepFormVisible(form_);
  // The page may be where the button that undocks was pressed: it goes once that is done.
  page->deleteLater();
  if (visible_) {
    form_->show();
    form_->raise();
  }
}

// Only a docked page has a tab to recaption.
void VZelTerminal::TitleChanged() {
  if (QWidget* page = dock_->Page; page != nullptr && dock_->Pages && form_ != nullptr)
    dock_->Pages->setTabText(dock_->Pages->indexOf(page), form_->windowTitle());
}

void VZelTerminal::SetDebugWindowsVisible(bool Visible) {
  debugVisible_ = Visible;
  if (debugIn_) debugIn_->setVisible(Visible);
  if (debugOut_) debugOut_->setVisible(Visible);
}

// The bounds are always stored. They are applied only to a floating window after loading; a docked
// one gets them when it floats.
void VZelTerminal::SetFormBounds(int Left, int Top, int Width, int Height) {
  FormLeft = Left;
  FormTop = Top;
  FormWidth = Width;
  FormHeight = Height;
  if (form_ && !Loading() && dock_->Page == nullptr) {
    form_->resize(Width, Height);
    form_->move(Left, Top);
  }
}

// The old radio buttons are taken out of the group and deleted. Each new button gets its index as
// its id, e.g. items A and B get ids 0 and 1. The group shows only with items, and the first item
// is checked when none is.
void VZelTerminal::SetModeItems(const std::vector<std::string>& Items) {
  modeItems_ = Items;
  if (modeGroup_ == nullptr) return;
  for (QAbstractButton* b : modeButtons_->buttons()) {
    modeButtons_->removeButton(b);
    delete b;
  }
  for (std::size_t i = 0; i < Items.size(); ++i) {
    auto* r = new QRadioButton(Wide(formatter_.ToWide(Items[i])), modeGroup_);
    modeButtons_->addButton(r, static_cast<int>(i));
    modeGroup_->layout()->addWidget(r);
  }
  modeGroup_->setVisible(!Items.empty());
  if (!Items.empty() && modeButtons_->checkedId() < 0) modeButtons_->button(0)->setChecked(true);
}

int VZelTerminal::GetModeIndex() const { return modeButtons_ ? modeButtons_->checkedId() : -1; }

void VZelTerminal::SetModeIndex(int Index) {
  // Stored settings give the index before the items it points into: kept as given
  // until Loaded, which applies it once the items are there.
  if (Loading()) storedModeIndex_ = Index;
  // Clamp example with 3 buttons: 7 becomes 2 and -5 becomes -1. With no buttons every index
  // becomes -1.
  if (modeButtons_ == nullptr) return;
  const int count = static_cast<int>(modeButtons_->buttons().size());
  Index = std::clamp(Index, -1, count - 1);
  if (Index >= 0) {
    modeButtons_->button(Index)->setChecked(true);
  } else if (QAbstractButton* b = modeButtons_->checkedButton()) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is dropped around
    // the uncheck.
    modeButtons_->setExclusive(false);
    b->setChecked(false);
    modeButtons_->setExclusive(true);
  }
}

void VZelTerminal::SetMaxLines(int Lines) {
  if (Lines >= 1) maxLines_ = Lines;
}

void VZelTerminal::SetMaxChars(int Chars) {
  if (Chars >= 1) maxChars_ = Chars;
}

void VZelTerminal::SetShowOnTaskbar(bool Show) {
  showOnTaskbar_ = Show;
  ApplyWindowFlags();
}

void VZelTerminal::SetFormOnTop(bool OnTop) {
  formOnTop_ = OnTop;
  ApplyWindowFlags();
}

void VZelTerminal::ApplyWindowFlags() {
  if (form_ == nullptr || dock_->Page) return;  // docked: a page's child, not a window
  // Without a taskbar entry the window is a Qt::Tool.
  Qt::WindowFlags f = showOnTaskbar_ ? Qt::Window : Qt::Tool;
  if (formOnTop_) f |= Qt::WindowStaysOnTopHint;
  // Equal flags return early, because setting them hides the window.
  if (form_->windowFlags() == f) return;
  const bool shown = form_->isVisible();
  form_->setWindowFlags(f);  // hides the window
  if (shown) form_->show();
}

void VZelTerminal::SetShowHexEdit(bool Show) {
  showHexEdit_ = Show;
  if (hexManual_ == nullptr) return;
  // Both lines hold the same bytes, since edits mirror, so switching loses nothing.
  hexManual_->setVisible(Show);
  manual_->setVisible(!Show);
}

void VZelTerminal::SetShowTimes(bool Show) {
  if (Show) formatter_.ShowOptions |= vztsoShowTimes;
  else formatter_.ShowOptions &= static_cast<VZelTerminal_ShowOptions>(~vztsoShowTimes);
}

// Reopening needs a different name. An empty name only closes the log. If the open fails, the log
// stays closed and Append writes nothing.
void VZelTerminal::SetLogFileName(const std::string& Name) {
  if (Name == logFileName_) return;
  logFileName_ = Name;
  log_.Close();
  if (!Name.empty()) log_.Open(Name);
}

void VZelTerminal::Loaded() {
  TComponent::Loaded();
  // exchange empties storedModeIndex_, so a later SetModeIndex starts from nothing stored.
  const std::optional<int> stored = std::exchange(storedModeIndex_, std::nullopt);
  if (form_ == nullptr) return;
  if (dock_->Page == nullptr) {
    form_->resize(FormWidth, FormHeight);
    form_->move(FormLeft, FormTop);
  }
  ApplyWindowFlags();
  SetDebugWindowsVisible(debugVisible_);
  SetShowHexEdit(showHexEdit_);
  // The index stored while loading wins; without one, the index that is checked now is applied
  // again.
  SetModeIndex(stored.value_or(GetModeIndex()));
  if (dock_->Page == nullptr) ui::KeepFormVisible(form_);
  // The owner's construction code may have given it its font after it made us.
  TakeOwnerFont();
  // Docking is settled before SetVisible, so visibility goes to the tab or to the window as
  // appropriate. OnFormCreate comes last, on the finished window.
  ApplyDock();
  SetVisible(visible_);
  if (OnFormCreate) OnFormCreate(this, form_);
}

// ---------------------------------------------------------------- traffic

void VZelTerminal::AddData(const char* Data, int Count, VZelTerminal_LineType Kind) {
  // A null pointer or a count of zero or less adds nothing.
  if (Data == nullptr || Count <= 0) return;
  AddData(std::string_view(Data, static_cast<std::size_t>(Count)), Kind);
}

void VZelTerminal::AddData(std::string_view Data, VZelTerminal_LineType Kind) {
  if (Data.empty() || IgnoreAddChars || view_ == nullptr) return;
  // The formatter turns the bytes into a piece, holding the runs for the view and the text for the
  // log.
  Show(formatter_.AddData(Data, Kind));
  DebugTime(Kind);
}

void VZelTerminal::AddLine(VZelTerminal_LineType Kind, const std::string& Text) {
  // The text goes in, then EndLine closes the line.
  AddText(Kind, Text);
  EndLine();
}

void VZelTerminal::EndLine() {
  if (view_ == nullptr) return;
  Show(formatter_.EndLine());
}

void VZelTerminal::Clear() {
  if (view_) view_->clear();
  lines_.Clear();
  // With no lines kept, there is nothing left for the view to catch up on.
  stale_ = false;
  formatter_.Clear();
}

void VZelTerminal::DebugTime(VZelTerminal_LineType Kind) {
  const std::uint32_t now = os::GetTickCount();
  // The subtraction is unsigned: a last tick of 0xFFFFFFFB and a tick of 5 now give 10.
  const std::uint32_t elapsed = now - lastAddTick_;  // wraps with the tick
  lastAddTick_ = now;
  if (!debugVisible_ || debugIn_ == nullptr) return;
  // Kinds 0, 2 and 4 time the incoming field, kinds 1, 3 and 5 the outgoing one, and other kinds
  // neither; the tick is still updated.
  if (Kind == 0 || Kind == 2 || Kind == 4) debugIn_->setText(QString::number(elapsed));
  else if (Kind == 1 || Kind == 3 || Kind == 5) debugOut_->setText(QString::number(elapsed));
}

void VZelTerminal::Show(const VZelTerminalPiece& Piece) {
  if (Piece.Empty() || view_ == nullptr) return;
  // The log gets every piece, seen or not.
  log_.Append(Piece.Log);
  // A view nobody sees is left alone: the lines are kept, trimmed by the same limits,
  // and the view is filled from them when it is shown (most of the traffic goes by
  // while the window is closed, and laying it out cost more than everything else).
  if (!view_->isVisible()) {
    // Only the first hidden piece calls Detach, so the anchor keeps the last place the operator
    // saw.
    if (!stale_) Detach();
    lines_.MakeRoom(Piece.ViewChars, maxLines_, maxChars_);
    lines_.Append(Piece);
    return;
  }
  Sync();
  QScrollBar* bar = view_->verticalScrollBar();
  // At the end before the insert, the view keeps following. Otherwise it keeps its place.
  const bool atEnd = bar->value() >= bar->maximum();
  following_ = atEnd;
  const int before = bar->value();
  // MakeRoom returns how many of the oldest lines it dropped, and the same number of blocks leaves
  // the view.
  const std::size_t removed = lines_.MakeRoom(Piece.ViewChars, maxLines_, maxChars_);
  lines_.Append(Piece);
  const int removedLines = RemoveBlocks(removed);

  QTextCursor cursor(view_->document());
  cursor.movePosition(QTextCursor::End);
  // One edit block makes the piece a single document change.
  cursor.beginEditBlock();
  Insert(cursor, Piece.Runs);
  cursor.endEditBlock();

  if (atEnd) bar->setValue(bar->maximum());
  else bar->setValue(std::max(0, before - std::max(0, removedLines)));
}

void VZelTerminal::Insert(QTextCursor& Cursor, const std::vector<VZelTerminalRun>& Runs) {
  // The format is reused for each run, and only its foreground changes.
  QTextCharFormat format;
  for (const VZelTerminalRun& run : Runs) {
    // A line break run starts a new block in the view.
    if (run.LineBreak) {
      Cursor.insertBlock();
      continue;
    }
    format.setForeground(ToQColor(run.Color));
    Cursor.insertText(Wide(run.Text), format);
  }
}

// Deletes the oldest Count blocks of the view (all of its text when that is every
// block); returns how many of the view's lines they filled.
int VZelTerminal::RemoveBlocks(std::size_t Count) {
  if (Count == 0) return 0;
  QTextDocument* doc = view_->document();
  int lines = 0;
  QTextBlock b = doc->begin();
  // lineCount counts wrapped lines, so a wrapped block counts as several.
  for (std::size_t i = 0; i < Count && b.isValid(); ++i, b = b.next()) lines += b.lineCount();
  QTextCursor cursor(doc);
  cursor.setPosition(0);
  // The selection runs from 0 to the start of the first kept block.
  if (b.isValid()) {
    cursor.setPosition(b.position(), QTextCursor::KeepAnchor);
  } else {
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // Example: blocks of 2, 1 and 1 lines, all removed, return 4 - 1 = 3.
    lines -= 1;  // the emptied last block stays
  }
  cursor.removeSelectedText();
  return lines;
}

// The view stops following the traffic: where the operator had scrolled to is kept as
// a line of the text, so the view returns there when it is filled again.
void VZelTerminal::Detach() {
  stale_ = true;
  // A following view has no place to keep, because Sync returns it to the end.
  if (following_) return;
  const int top = view_->verticalScrollBar()->value();
  const QTextBlock block = view_->document()->findBlockByLineNumber(top);
  anchorLine_ = lines_.FirstNumber() + static_cast<std::uint64_t>(std::max(0, block.blockNumber()));
  anchorOffset_ = block.isValid() ? std::max(0, top - block.firstLineNumber()) : 0;
}

void VZelTerminal::Sync() {
  if (!stale_ || view_ == nullptr) return;
  stale_ = false;
  view_->clear();
  QTextCursor cursor(view_->document());
  cursor.beginEditBlock();
  bool first = true;
  // One block is built for each kept line, with no break before the first.
  for (const VZelTerminalLines::Line& line : lines_.Lines()) {
    if (!first) cursor.insertBlock();
    first = false;
    Insert(cursor, line.Runs);
  }
  cursor.endEditBlock();
  QScrollBar* bar = view_->verticalScrollBar();
  if (following_) {
    bar->setValue(bar->maximum());
  } else if (anchorLine_ < lines_.FirstNumber()) {
    bar->setValue(0);  // the line it showed is gone: as far back as there is
  } else {
    // Example: anchor 512 with FirstNumber now 505 gives block 7, then the stored offset is added.
    const QTextBlock block = view_->document()->findBlockByNumber(static_cast<int>(anchorLine_ - lines_.FirstNumber()));
    bar->setValue(block.firstLineNumber() + anchorOffset_);
  }
}

// ---------------------------------------------------------------- the operator's line

void VZelTerminal::ManualEdited() {
  if (echoGuard_) return;
  echoGuard_ = true;
  // The typed text becomes bytes in the formatter's code page, and those bytes are shown in hex.
  hexManual_->setText(QString::fromLatin1(HexDump(formatter_.FromWide(Narrow16(manual_->text())))));
  echoGuard_ = false;
}

void VZelTerminal::HexEdited() {
  if (echoGuard_) return;
  echoGuard_ = true;
  std::string bytes;
  // Whatever ParseHexDump made of the text goes to the text line through the code page.
  ParseHexDump(hexManual_->text().toStdString(), bytes);
  manual_->setText(Wide(formatter_.ToWide(bytes)));
  echoGuard_ = false;
}

void VZelTerminal::SendLine(bool WithTerminator) {
  if (hexManual_ == nullptr) return;
  std::string bytes;
  // The hex line mirrors the text line, so the bytes sent are always those the hex line holds.
  ParseHexDump(hexManual_->text().toStdString(), bytes);
  if (WithTerminator) bytes += terminator_ != 0 ? terminator_ : '\r';
  // A terminator set by Ctrl+Z or Escape holds for one send only.
  terminator_ = 0;
  // Emptied before the handler runs: a handler that shows a box must not see the line
  // sent twice.
  manual_->clear();
  // Clearing the text line emptied the hex line too, through ManualEdited.
  if (OnTermSendData) OnTermSendData(this, bytes);
}

bool VZelTerminal::ManualKey(int Key, int Modifiers, const std::u16string& Text, bool InLine) {
  const bool ctrl = (Modifiers & Qt::ControlModifier) != 0;
  // Enter sends the line with the terminator, CR unless one is set.
  if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
    SendLine(true);
    return true;
  }
  if ((Key == Qt::Key_Z && ctrl) || Key == Qt::Key_Escape) {
    // The terminator is the control code of the key pressed: 27 for Escape, 26 for Ctrl+Z.
    terminator_ = Key == Qt::Key_Escape ? 27 : 26;
    SendLine(true);
    return true;
  }
  if (InLine) return false;  // the line edits itself (Backspace, cursor keys, text)
  // Keys from elsewhere act at the line's end: Backspace removes its last character.
  if (Key == Qt::Key_Backspace) {
    manual_->end(false);
    manual_->backspace();
    return true;
  }
  // Control characters and Ctrl combinations are left to their target.
  if (Text.empty() || Text[0] < 0x20 || ctrl) return false;
  manual_->end(false);
  manual_->insert(Wide(Text));
  return true;
}

bool VZelTerminal::HexKey(int Key, int Modifiers) {
  // Enter in the hex line sends its bytes without a terminator.
  if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
    SendLine(false);
    return true;
  }
  if (Key == Qt::Key_Escape) {
    hexManual_->clear();  // empties the text line too
    manual_->setFocus();
    return true;
  }
  return false;
}

bool VZelTerminal::ViewKey(int Key, int Modifiers) {
  // Only unmodified keys and keypad keys scroll; anything else falls through to the operator's
  // line.
  if (Modifiers != Qt::NoModifier && Modifiers != Qt::KeypadModifier) return false;
  QScrollBar* bar = view_->verticalScrollBar();
  switch (Key) {
    case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
    case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
    case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
    case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------- the window

bool VZelTerminal::CloseRequested() {
  // Returning true lets the close go on, which only hides the window. Returning false keeps the
  // window as the case leaves it.
  switch (TermCloseAction) {
    case trmcaMinimize:
      form_->showMinimized();
      return false;
    case trmcaFree:
      form_->hide();
      // deleteLater leads to FormGone, after which AddData and Show see no view.
      form_->deleteLater();  // the view is gone: later traffic is dropped
      return false;
    case trmcaDock:
      if (dock_->Pages) {
        // Docked again once the close has been handled: the window it arrived at goes
        // when the content moves into its page.
        visible_ = true;
        // The queued call runs after the close event has been handled, with visible_ set, so the
        // page is shown.
        QMetaObject::invokeMethod(
            form_, [this] { SetDocked(true); }, Qt::QueuedConnection);
        return false;
      }
      // Without a page control to dock into, docking again means hiding the window.
      visible_ = false;
      return true;
    case trmcaHide:
    default:
      visible_ = false;
      return true;
  }
}

// SetDocked(false) floats the window. Pending events then run, and a window with a taskbar entry
// has its flags applied once more.
void VZelTerminal::Undock() {
  SetDocked(false);
  QApplication::processEvents();
  if (showOnTaskbar_) ApplyWindowFlags();
}
