#include "ui/form_translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextCursor>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QButtonGroup>
#include <QWidget>
#include <algorithm>

#include "base/scan.h"
#include "platform/os/event_loop.h"
#include "ui/font_charset.h"
#include "ui/language_chooser.h"
#include "ui/owner_draw_menu.h"
#include "ui/tray_icon.h"

namespace ui {

namespace {

// The event the translator posts to itself when a form was created.
const QEvent::Type kTranslateQueued = static_cast<QEvent::Type>(QEvent::User + 1);

class TReceiver : public QObject {
 public:
  explicit TReceiver(TFormTranslator& T) : t_(T) {}
  bool event(QEvent* e) override {
    if (e->type() != kTranslateQueued) return QObject::event(e);
    os::RunGuarded([this] { t_.TranslateQueued(); }, "form translation");
    return true;
  }

 private:
  TFormTranslator& t_;
};

// ---- one accessor per kind: caption ----

// What translation reads and writes: a component's object, or a form's or frame's widget.
struct TTarget {
  QObject* Object = nullptr;
  TUiKind Kind = TUiKind::Control;
  QTabWidget* Tabs = nullptr;
};

TTarget TargetOf(TComponent* Component) {
  if (auto* u = dynamic_cast<TUiComponent*>(Component)) return {u->Object(), u->Kind(), u->Tabs()};
  if (auto* f = dynamic_cast<TUiForm*>(Component)) return {f->Widget(), TUiKind::Form, nullptr};
  // A frame is a control like any other: a hint, no caption.
  if (auto* f = dynamic_cast<TUiFrame*>(Component)) return {f->Widget(), TUiKind::Control, nullptr};
  return {};
}

bool GetCaption(const TTarget& C, QString& Out) {
  QObject* o = C.Object;
  if (!o) return false;
  switch (C.Kind) {
    case TUiKind::Form: Out = static_cast<QWidget*>(o)->windowTitle(); return true;
    case TUiKind::Button: Out = static_cast<QAbstractButton*>(o)->text(); return true;
    case TUiKind::Label: Out = static_cast<QLabel*>(o)->text(); return true;
    case TUiKind::Edit: Out = static_cast<QLineEdit*>(o)->text(); return true;
    case TUiKind::GroupBox:
    case TUiKind::RadioGroup: Out = static_cast<QGroupBox*>(o)->title(); return true;
    case TUiKind::TabSheet:
      if (!C.Tabs) return false;
      Out = C.Tabs->tabText(C.Tabs->indexOf(static_cast<QWidget*>(o)));
      return true;
    case TUiKind::MenuItem:
    case TUiKind::Action: Out = static_cast<QAction*>(o)->text(); return true;
    case TUiKind::OpenDialog: Out = static_cast<TOpenDialog*>(o)->Title; return true;
    case TUiKind::ToolBar: Out = static_cast<QWidget*>(o)->windowTitle(); return true;
    case TUiKind::Panel: Out = o->property("Caption").toString(); return true;
    case TUiKind::Custom: {
      const auto* t = dynamic_cast<const TTranslatable*>(o);
      std::string text;
      if (!t || !t->GetTranslatedCaption(text)) return false;
      Out = ToQ(text);
      return true;
    }
    default: return false;
  }
}

void SetCaption(const TTarget& C, const QString& Text) {
  QObject* o = C.Object;
  switch (C.Kind) {
    case TUiKind::Form: static_cast<QWidget*>(o)->setWindowTitle(Text); break;
    case TUiKind::Button: static_cast<QAbstractButton*>(o)->setText(Text); break;
    case TUiKind::Label: {
      auto* l = static_cast<QLabel*>(o);
      l->setTextFormat(Qt::PlainText);
      l->setText(Text);
      break;
    }
    case TUiKind::Edit: {
      auto* e = static_cast<QLineEdit*>(o);
      e->setText(Text);
      e->deselect();
      break;
    }
    case TUiKind::GroupBox:
    case TUiKind::RadioGroup: static_cast<QGroupBox*>(o)->setTitle(Text); break;
    case TUiKind::TabSheet: C.Tabs->setTabText(C.Tabs->indexOf(static_cast<QWidget*>(o)), Text); break;
    case TUiKind::MenuItem:
    case TUiKind::Action: static_cast<QAction*>(o)->setText(Text); break;
    case TUiKind::OpenDialog: static_cast<TOpenDialog*>(o)->Title = Text; break;
    case TUiKind::ToolBar: static_cast<QWidget*>(o)->setWindowTitle(Text); break;
    case TUiKind::Panel:
      o->setProperty("Caption", Text);
      static_cast<QWidget*>(o)->update();
      break;
    case TUiKind::Custom:
      if (auto* t = dynamic_cast<TTranslatable*>(o)) t->SetTranslatedCaption(FromQ(Text));
      break;
    default: break;
  }
}

// ---- hint ----

// The plain hint is kept beside the (possibly escaped) tool tip, so it reads back as set.
const char* const kHintProperty = "zelHint";

QString ReadToolTip(QObject* o, const QString& Current) {
  const QVariant v = o->property(kHintProperty);
  return v.isValid() ? v.toString() : Current;
}

bool GetHint(const TTarget& C, QString& Out) {
  QObject* o = C.Object;
  if (!o) return false;
  switch (C.Kind) {
    case TUiKind::TabSheet:
      if (!C.Tabs) return false;
      Out = ReadToolTip(o, C.Tabs->tabToolTip(C.Tabs->indexOf(static_cast<QWidget*>(o))));
      return true;
    case TUiKind::MenuItem: Out = ReadToolTip(o, static_cast<QAction*>(o)->toolTip()); return true;
    case TUiKind::TrayIcon: Out = static_cast<VZelTrayIcon*>(o)->Hint(); return true;
    // An action keeps the hint the program gave it: only its text is looked up.
    case TUiKind::Action:
    case TUiKind::OpenDialog:
    case TUiKind::Menu: return false;
    case TUiKind::Custom: {
      const auto* t = dynamic_cast<const TTranslatable*>(o);
      std::string text;
      if (!t || !t->GetTranslatedHint(text)) return false;
      Out = ToQ(text);
      return true;
    }
    default:
      if (!o->isWidgetType()) return false;
      Out = ReadToolTip(o, static_cast<QWidget*>(o)->toolTip());
      return true;
  }
}

void SetHint(const TTarget& C, const QString& Text) {
  QObject* o = C.Object;
  if (C.Kind == TUiKind::TrayIcon) {
    static_cast<VZelTrayIcon*>(o)->SetHint(Text);
    return;
  }
  if (C.Kind == TUiKind::Custom) {
    if (auto* t = dynamic_cast<TTranslatable*>(o)) t->SetTranslatedHint(FromQ(Text));
    return;
  }
  o->setProperty(kHintProperty, Text);
  if (C.Kind == TUiKind::TabSheet)
    C.Tabs->setTabToolTip(C.Tabs->indexOf(static_cast<QWidget*>(o)), PlainToolTip(Text));
  else if (C.Kind == TUiKind::MenuItem)
    static_cast<QAction*>(o)->setToolTip(PlainToolTip(Text));
  else
    static_cast<QWidget*>(o)->setToolTip(PlainToolTip(Text));
}

// ---- item lists ----

std::vector<QRadioButton*> RadioItems(QGroupBox* g) {
  std::vector<QRadioButton*> out;
  for (QRadioButton* r : g->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) out.push_back(r);
  return out;
}

std::vector<std::string> GetItems(TUiComponent& C, int& Selected) {
  std::vector<std::string> out;
  Selected = -1;
  QObject* o = C.Object();
  if (C.Kind() == TUiKind::ComboBox) {
    auto* c = static_cast<QComboBox*>(o);
    for (int i = 0; i < c->count(); ++i) out.push_back(FromQ(c->itemText(i)));
    Selected = c->currentIndex();
  } else if (C.Kind() == TUiKind::ListBox) {
    auto* l = static_cast<QListWidget*>(o);
    for (int i = 0; i < l->count(); ++i) out.push_back(FromQ(l->item(i)->text()));
    Selected = l->currentRow();
  } else if (C.Kind() == TUiKind::RadioGroup) {
    for (QRadioButton* r : RadioItems(static_cast<QGroupBox*>(o))) out.push_back(FromQ(r->text()));
  } else if (C.Kind() == TUiKind::Memo || C.Kind() == TUiKind::RichEdit) {
    const QString text = C.Kind() == TUiKind::Memo ? static_cast<QPlainTextEdit*>(o)->toPlainText()
                                                    : static_cast<QTextEdit*>(o)->toPlainText();
    if (!text.isEmpty())
      for (const QString& line : text.split('\n')) out.push_back(FromQ(line));
  }
  return out;
}

void SetItems(TUiComponent& C, const std::vector<std::string>& Items, int Selected) {
  QObject* o = C.Object();
  if (C.Kind() == TUiKind::ComboBox) {
    auto* c = static_cast<QComboBox*>(o);
    // Filling a combo selects its first item and signals a change: nobody chose anything.
    const QSignalBlocker block(c);
    const QString edit = c->isEditable() ? c->currentText() : QString();
    c->clear();
    for (const auto& s : Items) c->addItem(ToQ(s));
    if (c->isEditable() && Selected < 0)
      c->setEditText(edit);
    else
      c->setCurrentIndex(Selected < static_cast<int>(Items.size()) ? Selected : -1);
  } else if (C.Kind() == TUiKind::ListBox) {
    auto* l = static_cast<QListWidget*>(o);
    const QSignalBlocker block(l);
    l->clear();
    for (const auto& s : Items) l->addItem(ToQ(s));
    l->setCurrentRow(Selected < static_cast<int>(Items.size()) ? Selected : -1);
  } else if (C.Kind() == TUiKind::RadioGroup) {
    // A radio group's items are its buttons: one per item, added or removed with the
    // items; a button group of the group numbers them. The checked one stays checked
    // while it is there.
    auto* g = static_cast<QGroupBox*>(o);
    auto* numbering = g->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
    const auto buttons = RadioItems(g);
    for (std::size_t i = Items.size(); i < buttons.size(); ++i) delete buttons[i];
    QRadioButton* last = nullptr;
    for (std::size_t i = 0; i < Items.size(); ++i) {
      if (i < buttons.size()) {
        last = buttons[i];
        last->setText(ToQ(Items[i]));
        continue;
      }
      auto* r = new QRadioButton(ToQ(Items[i]), g);
      if (g->layout()) {
        g->layout()->addWidget(r);
      } else {
        // Without a layout, one under the other from the last.
        const QRect below = last ? last->geometry().translated(0, last->height())
                                 : QRect(QPoint(8, g->contentsRect().top() + 4), r->sizeHint());
        r->setGeometry(below);
      }
      if (numbering) numbering->addButton(r, static_cast<int>(i));
      r->show();
      last = r;
    }
  } else if (C.Kind() == TUiKind::Memo || C.Kind() == TUiKind::RichEdit) {
    QStringList lines;
    for (const auto& s : Items) lines << ToQ(s);
    if (C.Kind() == TUiKind::Memo)
      static_cast<QPlainTextEdit*>(o)->setPlainText(lines.join('\n'));
    else
      static_cast<QTextEdit*>(o)->setPlainText(lines.join('\n'));
  }
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The count of a list: its integer value, 0 when it is not a number.
int CountOf(const std::string& s) {
  const std::string t = Trim(s);
  int n = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9' || n > 100000) return 0;
    n = n * 10 + (ch - '0');
  }
  return n;
}

// Splits "a|b|c" into its fields.
std::vector<std::string> Fields(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t bar = s.find('|', start);
    if (bar == std::string::npos) bar = s.size();
    out.push_back(s.substr(start, bar - start));
    start = bar + 1;
  }
  if (s.empty()) out.clear();
  return out;
}

// What Owner owns, as a snapshot: an event handler may free components while we walk.
std::vector<TComponent*> OwnedBy(const TComponent* Owner) {
  std::vector<TComponent*> out;
  for (int i = 0; i < Owner->ComponentCount(); ++i) out.push_back(Owner->Components(i));
  return out;
}

// The components a walk holds on to. A handler run on the way (OnTranslated, the
// charset's, a control's own as its text changes) may free any of them, or their owner
// with them: each is watched through the removal notification, so a freed one is known
// as gone before its memory is, and never read again.
class TWatched : public TComponent {
 public:
  explicit TWatched(std::vector<TComponent*> Components) : held_(std::move(Components)), live_(held_) {
    for (TComponent* c : held_) FreeNotification(c);
  }
  ~TWatched() override {
    // Let go quietly: the components that are left hear of no removal.
    for (TComponent* c : live_) RemoveFreeNotification(c);
    live_.clear();
  }
  // In the order they were taken; Alive tells which are still there.
  const std::vector<TComponent*>& Held() const { return held_; }
  bool Alive(const TComponent* C) const { return C && std::find(live_.begin(), live_.end(), C) != live_.end(); }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    if (Operation == opRemove) std::erase(live_, AComponent);
    TComponent::Notification(AComponent, Operation);
  }

 private:
  const std::vector<TComponent*> held_;
  std::vector<TComponent*> live_;
};

// Shows Text in a rich edit: <B>, <I> and <U> open bold, italic and underline, </B>,
// </I> and </U> give the text since the opening that style; &amp;, &lt; and &gt; are
// the characters themselves. Other tags and entities, and one left open at the end,
// are dropped. A closing tag without an opening since the last closing gives nothing:
// there is no start to take the style from.
// Line breaks are "\n": the document counts each as one position, as the styles do.
void RenderMarkup(QTextEdit& Edit, const QString& Text) {
  struct TRange {
    int From, To;
    QChar Style;
  };
  QString plain;
  std::vector<TRange> ranges;
  int start[3] = {-1, -1, -1};  // B, I, U
  const QString styles = QStringLiteral("BIU");
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar ch = Text[i];
    if (ch != '<' && ch != '&') {
      plain += ch;
      continue;
    }
    const qsizetype end = Text.indexOf(ch == '<' ? '>' : ';', i + 1);
    if (end < 0) break;  // open at the end: dropped
    const QString name = Text.mid(i + 1, end - i - 1).toUpper();
    i = end;
    if (ch == '&') {
      if (name == QLatin1String("AMP")) plain += '&';
      else if (name == QLatin1String("LT")) plain += '<';
      else if (name == QLatin1String("GT")) plain += '>';
      continue;
    }
    const bool closing = name.startsWith('/');
    const QString tag = closing ? name.mid(1) : name;
    const qsizetype which = tag.size() == 1 ? styles.indexOf(tag[0]) : -1;
    if (which < 0) continue;
    if (!closing) {
      start[which] = static_cast<int>(plain.size());
    } else if (start[which] >= 0) {
      ranges.push_back({start[which], static_cast<int>(plain.size()), styles[which]});
      start[which] = -1;
    }
  }
  Edit.clear();
  Edit.setCurrentCharFormat(QTextCharFormat());
  Edit.setPlainText(plain);
  for (const TRange& r : ranges) {
    QTextCursor cursor(Edit.document());
    cursor.setPosition(r.From);
    cursor.setPosition(r.To, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    if (r.Style == 'B') f.setFontWeight(QFont::Bold);
    if (r.Style == 'I') f.setFontItalic(true);
    if (r.Style == 'U') f.setFontUnderline(true);
    cursor.mergeCharFormat(f);
  }
}

}  // namespace

TFormTranslator::TFormTranslator(VZelLanguage& Language) : lang_(Language), receiver_(std::make_unique<TReceiver>(*this)) {
  lang_.SetFormsLink(this);
  hook_ = Application().AddFormHook([this](TComponent* Form, TComponent::TOperation Op) {
    if (Op == TComponent::opInsert) {
      queue_.push_back(Form);
      QCoreApplication::postEvent(receiver_.get(), new QEvent(kTranslateQueued));
    } else {
      for (auto& q : queue_)
        if (q == Form) q = nullptr;
    }
  });
  RefreshChooser(lang_, true);
}

TFormTranslator::~TFormTranslator() {
  Application().RemoveFormHook(hook_);
  if (lang_.FormsLink() == this) lang_.SetFormsLink(nullptr);
  ReleaseCombo();
  ReleaseMenu();
}

std::string TFormTranslator::SectionOf(const TUiForm& Form) const { return WithSuffix(Form.Name()); }

std::string TFormTranslator::WithSuffix(const std::string& Section) const {
  return lang_.AllFormsSuffix().empty() ? Section : Section + "." + lang_.AllFormsSuffix();
}

void TFormTranslator::TranslateQueued() {
  // Forms queued from here on wait for their own event; the ones taken now are watched,
  // as a handler may free one before its turn.
  std::vector<TComponent*> taken = std::move(queue_);
  queue_.clear();
  if (!lang_.CurrentLanguage()) return;
  const TWatched queue(std::move(taken));
  for (TComponent* c : queue.Held()) {
    if (!queue.Alive(c)) continue;
    if (auto* f = dynamic_cast<TUiForm*>(c)) {
      TranslateComponent(SectionOf(*f), f);
    } else if (auto* frame = dynamic_cast<TUiFrame*>(c)) {
      // A frame stands in the section of the form it sits on.
      for (QWidget* w = frame->Widget(); w; w = w->parentWidget())
        if (TUiForm* form = Application().FormOf(w)) {
          TranslateComponent(SectionOf(*form), frame);
          break;
        }
    }
  }
}

void TFormTranslator::TranslateAllForms(VZelLanguage&) {
  if (lang_.Loading() || lang_.Designing() || !lang_.CurrentLanguage()) return;
  if (lang_.Translate.count(vzl_t_Charset)) {
    // The screen's fonts take the language's charset; when the hint font's changed,
    // the hint window goes, so the next hint is made anew.
    const std::uint8_t charset = lang_.CurrentLanguage()->Charset;
    if (SetScreenFontCharset(TScreenFont::Hint, charset))
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel")) delete w;  // QToolTip makes a new one when next asked
    SetScreenFontCharset(TScreenFont::Icon, charset);
    SetScreenFontCharset(TScreenFont::Menu, charset);
  }
  TranslateOwned(&Application(), "");
  // A handler may remove a section (its holder going away) while they are walked.
  const auto sections = sections_;
  std::vector<TComponent*> holders;
  for (const auto& s : sections) holders.push_back(s.second);
  const TWatched watched(std::move(holders));
  for (const auto& [section, holder] : sections) {
    if (!watched.Alive(holder) || std::find(sections_.begin(), sections_.end(), std::pair(section, holder)) == sections_.end())
      continue;
    const TWatched owned(OwnedBy(holder));
    for (TComponent* c : owned.Held())
      if (owned.Alive(c)) TranslateComponent(section, c);
  }
}

void TFormTranslator::TranslateOwned(TComponent* Node, const std::string& Path) {
  const TWatched owned(OwnedBy(Node));
  for (TComponent* c : owned.Held()) {
    if (!owned.Alive(c)) continue;
    if (auto* f = dynamic_cast<TUiForm*>(c)) {
      TranslateComponent(WithSuffix(Path + f->Name()), f);
    } else if (auto* frame = dynamic_cast<TUiFrame*>(c)) {
      // A frame of its own stands in the section named after the control it sits on.
      QWidget* parent = frame->Widget() ? frame->Widget()->parentWidget() : nullptr;
      if (parent) TranslateComponent(WithSuffix(Path + FromQ(parent->objectName())), frame);
    } else {
      TranslateOwned(c, Path + c->Name() + ".");
    }
  }
}

void TFormTranslator::AddSection(const std::string& Section, TComponent* Holder) {
  RemoveSection(Holder);
  sections_.emplace_back(Section, Holder);
}

void TFormTranslator::RemoveSection(TComponent* Holder) {
  std::erase_if(sections_, [Holder](const auto& s) { return s.second == Holder; });
}

bool TFormTranslator::Excluded(const std::string& Section, const std::string& Name) const {
  const std::string full = Section + "." + Name;
  for (const auto& mask : lang_.ExceptionList)
    if (WildMatch(mask, full)) return true;
  return false;
}

bool TFormTranslator::IsChooser(TComponent* Component) const {
  auto* u = dynamic_cast<TUiComponent*>(Component);
  if (!u) return false;
  if (lang_.LangCombo() == u) return true;
  if (u->Kind() != TUiKind::MenuItem || !lang_.LangMenu()) return false;
  auto* chooser = dynamic_cast<TUiComponent*>(lang_.LangMenu());
  auto* a = static_cast<QAction*>(u->Object());
  return chooser && chooser->Object() && a->parent() && static_cast<QAction*>(chooser->Object())->menu() == a->parent();
}

void TFormTranslator::TranslateComponent(const std::string& Section, TComponent* Component) {
  if (!Component) return;
  if (auto* frame = dynamic_cast<TUiFrame*>(Component))
    frame->Rename(frame->Name());  // what is named after the frame follows its name
  else if (Component->Name().empty())
    return;
  // Setting a text runs the control's own handlers, and the handlers below may free the
  // component (its window, its owner): after each step it is looked at again.
  const TWatched self({Component});
  const auto gone = [&] { return !self.Alive(Component) || !TargetOf(Component).Object; };
  TTarget target = TargetOf(Component);
  if (!target.Object) return;  // its window is gone
  if (IsChooser(Component)) return;  // its entries are the languages' own names
  const std::string name = Component->Name();
  const bool excluded = Excluded(Section, name);

  const bool flag = target.Kind == TUiKind::Edit ? lang_.Translate.count(vzl_tEdit) > 0 : !excluded;
  QString cur;
  if (flag && GetCaption(target, cur)) {
    const std::string current = FromQ(cur);
    std::string text = lang_.GetTextForForms(Section, name, current);
    const bool pad = (target.Kind == TUiKind::GroupBox && lang_.Pad.count(vzl_pGroupBox)) ||
                     (target.Kind == TUiKind::RadioGroup && lang_.Pad.count(vzl_pRadioGroup));
    if (pad && !text.empty() && !(text.front() == ' ' && text.back() == ' ')) text = " " + Trim(text) + " ";
    if (text != current) SetCaption(target, ToQ(text));
    if (gone()) return;
    target = TargetOf(Component);
  }
  QString hint;
  if (flag && GetHint(target, hint)) {
    const std::string current = FromQ(hint);
    const std::string text = lang_.GetTextForForms(Section, name + "_Hint", current);
    if (text != current) SetHint(target, ToQ(text));
    if (gone()) return;
  }

  // Owned components: a form in its own section, anything else in ours.
  {
    const TWatched owned(OwnedBy(Component));
    for (TComponent* c : owned.Held())
      if (owned.Alive(c)) TranslateComponent(dynamic_cast<TUiForm*>(c) ? c->Name() : Section, c);
  }
  if (!self.Alive(Component)) return;

  if (auto* u = dynamic_cast<TUiComponent*>(Component); u && u->Object()) TranslateContents(Section, *u, excluded);
  if (!excluded && lang_.Translate.count(vzl_t_Charset) && lang_.CurrentLanguage()) {
    const TTarget now = TargetOf(Component);  // its window may have gone meanwhile
    if (now.Object) TranslateCharset(Component, now.Object, now.Kind, lang_.CurrentLanguage()->Charset);
    if (!self.Alive(Component)) return;
  }
  if (lang_.OnTranslated) lang_.OnTranslated(&lang_, Component, Section);
}

void TFormTranslator::TranslateCharset(TComponent* Component, QObject* Object, TUiKind Kind, std::uint8_t Charset) {
  // Controls only: menus, menu items, dialogs and the tray icon have no font of their own.
  if (!Object->isWidgetType() || Kind == TUiKind::Menu) return;
  bool allow = true;
  const QPointer<QObject> object(Object);
  if (lang_.OnTranslateCharset) lang_.OnTranslateCharset(&lang_, Component, allow, Charset);
  if (!object) return;  // the handler freed the control
  if (!allow || FontCharset(Object) == Charset) return;
  auto* rich = Kind == TUiKind::RichEdit ? qobject_cast<QTextEdit*>(Object) : nullptr;
  if (!rich) {
    SetFontCharset(Object, Charset);
    return;
  }
  // A rich edit keeps its content, formats and all, across the change: saved with
  // rich text accepted, loaded back after it, at the same scroll position.
  const bool plain = !rich->acceptRichText();
  rich->setAcceptRichText(true);
  const int h = rich->horizontalScrollBar()->value(), v = rich->verticalScrollBar()->value();
  const QString saved = rich->document()->toHtml();
  SetFontCharset(rich, Charset);
  rich->document()->setHtml(saved);
  rich->horizontalScrollBar()->setValue(h);
  rich->verticalScrollBar()->setValue(v);
  rich->setAcceptRichText(!plain);
}

void TFormTranslator::TranslateContents(const std::string& Section, TUiComponent& C, bool Excluded) {
  switch (C.Kind()) {
    case TUiKind::ListView: {
      if (Excluded) break;
      auto* t = static_cast<QTreeWidget*>(C.Object());
      QTreeWidgetItem* h = t->headerItem();
      for (int i = 0; i < t->columnCount(); ++i) {
        const std::string cur = FromQ(h->text(i));
        const std::string text = lang_.GetTextForForms(Section, C.Name(), cur, -1, i);
        if (text != cur) h->setText(i, ToQ(text));
      }
      break;
    }
    case TUiKind::RichEdit:
      if (lang_.Translate.count(vzl_tRichEdit) && lang_.Translate.count(vzl_t_RichHTML)) {
        MarkupRule(Section, C.Name(), *static_cast<QTextEdit*>(C.Object()));
        break;
      }
      [[fallthrough]];
    case TUiKind::Memo:
    case TUiKind::ComboBox:
    case TUiKind::ListBox:
    case TUiKind::RadioGroup: {
      const bool on = C.Kind() == TUiKind::RadioGroup ||
                      (C.Kind() == TUiKind::ComboBox && lang_.Translate.count(vzl_tComboBox)) ||
                      (C.Kind() == TUiKind::ListBox && lang_.Translate.count(vzl_tListBox)) ||
                      (C.Kind() == TUiKind::Memo && lang_.Translate.count(vzl_tMemo)) ||
                      (C.Kind() == TUiKind::RichEdit && lang_.Translate.count(vzl_tRichEdit));
      if (!on) break;
      int selected = -1;
      std::vector<std::string> items = GetItems(C, selected);
      bool changed = false;
      ListRule(Section, C.Name(), items, changed);
      if (changed) SetItems(C, items, selected);
      break;
    }
    case TUiKind::OpenDialog: {
      if (Excluded) break;
      auto* d = static_cast<TOpenDialog*>(C.Object());
      const std::string key = C.Name() + "_Filter";
      const std::string current = FromQ(d->Filter);
      const std::vector<std::string> looked = Fields(lang_.GetTextForForms(Section, key, current));
      const std::vector<std::string> cur = Fields(current);
      std::string out;
      std::size_t li = 0, ci = 0;
      for (int i = 0; li < looked.size(); ++i) {
        if (i > 0) out += '|';
        out += lang_.GetTextForForms(Section, key, looked[li], -1, i);
        ++li;
        if (ci < cur.size()) {
          ++ci;  // the current description is passed over
          if (ci < cur.size()) out += "|" + cur[ci++];
        }
        ++li;  // the looked-up pattern is passed over
      }
      if (out != current) d->Filter = ToQ(out);
      break;
    }
    case TUiKind::Menu: {
      // Menus drawn by the system would not follow the language's font: draw them ourselves.
      auto* m = static_cast<QWidget*>(C.Object());
      if (lang_.Translate.count(vzl_t_FixMenus) && !MenuOwnerDraw(m)) {
        SetMenuOwnerDraw(m, true);
        if (!MenuImages(m)) SetMenuImages(m, &SharedEmptyImageList());
      }
      break;
    }
    default: break;
  }
}

void TFormTranslator::ListRule(const std::string& Section, const std::string& Key, std::vector<std::string>& Lines,
                               bool& Changed) {
  const std::string countText = lang_.GetTextEx(Section, Key + "_Count", "");
  if (countText.empty()) return;
  const int n = CountOf(countText);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    const std::string def = i < static_cast<int>(Lines.size()) ? Lines[static_cast<std::size_t>(i)] : "";
    out.push_back(lang_.GetTextForForms(Section, Key, def, -1, i));
  }
  Changed = out != Lines;
  Lines = std::move(out);
}

void TFormTranslator::MarkupRule(const std::string& Section, const std::string& Key, QTextEdit& Edit) {
  const std::string countText = lang_.GetTextEx(Section, Key + "_Count", "");
  if (countText.empty()) return;
  const int n = CountOf(countText);
  QStringList lines;
  for (int i = 0; i < n; ++i) lines << ToQ(lang_.GetTextForForms(Section, Key, "", -1, i));
  RenderMarkup(Edit, lines.join('\n'));
}

// ---- chooser ----

void TFormTranslator::RefreshChooser(VZelLanguage&, bool Rebuild) {
  if (Rebuild) {
    FillCombo();
    FillMenu();
  }
  RefreshSelection();
}

void TFormTranslator::ReleaseCombo() {
  if (!combo_) return;
  QComboBox* c = combo_;
  combo_ = nullptr;
  QObject::disconnect(c, nullptr, receiver_.get(), nullptr);
  {
    const QSignalBlocker block(c);
    c->clear();
  }
  if (comboDelegate_) {
    if (c->view()->itemDelegate() == comboDelegate_) c->view()->setItemDelegate(oldDelegate_);
    delete comboDelegate_;
  }
  delete comboPainter_;  // its filter goes with it
  c->update();
}

void TFormTranslator::FillCombo() {
  auto* u = dynamic_cast<TUiComponent*>(lang_.LangCombo());
  QComboBox* c = u ? qobject_cast<QComboBox*>(u->Object()) : nullptr;
  if (combo_ != c) {
    ReleaseCombo();
    if (!c) return;
    combo_ = c;
    // Drawn by us: the entries (16 pixels high) and the edit field.
    oldDelegate_ = c->view()->itemDelegate();
    comboDelegate_ = new TLanguageItemDelegate(lang_, false, c);
    c->view()->setItemDelegate(comboDelegate_);
    comboPainter_ = new TLanguageComboPainter(lang_, c);
    c->installEventFilter(comboPainter_);
    // Only a choice of the user switches; filling and selecting by code does not.
    QObject::connect(c, &QComboBox::activated, receiver_.get(), [this](int Index) {
      os::RunGuarded([&] { Choose(Index); }, "language chooser");
    });
  }
  if (!combo_) return;
  const QSignalBlocker block(c);
  c->clear();
  for (const auto& e : lang_.Languages())
    c->addItem(QIcon(LanguageImage(lang_, e.Record->IconIndex)), LanguageNameOf(*e.Record));
}

void TFormTranslator::ReleaseMenu() {
  if (menu_) {
    // Deleted from the last, as the entries were added.
    const auto actions = menu_->actions();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
      SetMenuItemDrawing(menu_, *it, {});
      menu_->removeAction(*it);
      if ((*it)->parent() == menu_) delete *it;
    }
  }
  if (menuItem_ && menuPicture_) menuItem_->setIcon(QIcon());
  delete menuDelegate_;
  menu_ = nullptr;
  menuItem_ = nullptr;
  menuPicture_ = false;
}

void TFormTranslator::FillMenu() {
  auto* u = dynamic_cast<TUiComponent*>(lang_.LangMenu());
  QAction* item = u ? qobject_cast<QAction*>(u->Object()) : nullptr;
  if (item != menuItem_ || (item && menu_ && item->menu() != menu_)) ReleaseMenu();
  if (!item || lang_.Designing()) return;
  menuItem_ = item;
  QMenu* m = item->menu();
  if (!m) {
    m = new QMenu();
    // The menu belongs to its item (an action does not own a menu set on it).
    QObject::connect(item, &QObject::destroyed, m, &QObject::deleteLater);
    item->setMenu(m);
  }
  menu_ = m;
  for (QAction* a : m->actions()) SetMenuItemDrawing(m, a, {});
  m->clear();
  // An item without a picture of its own shows the chooser's.
  if (item->icon().isNull()) {
    item->setIcon(QIcon(LanguageImage(lang_, 1)));  // "LANG_TWOFLAGS"
    menuPicture_ = true;
  }
  if (!menuDelegate_) menuDelegate_ = new TLanguageItemDelegate(lang_, true, m);
  const auto& langs = lang_.Languages();
  for (std::size_t i = 0; i < langs.size(); ++i) {
    QAction* a = m->addAction(QIcon(LanguageImage(lang_, langs[i].Record->IconIndex)), LanguageNameOf(*langs[i].Record));
    a->setCheckable(true);
    a->setData(static_cast<int>(i));
    const int index = static_cast<int>(i);
    QObject::connect(a, &QAction::triggered, receiver_.get(), [this, index] {
      os::RunGuarded([&] { Choose(index); }, "language chooser");
    });
    TMenuItemDrawing drawing;
    drawing.Draw = [d = menuDelegate_, m, index](QPainter& P, const QRect& R, bool Selected) {
      if (d) d->PaintEntry(P, R, m, index, Selected);
    };
    drawing.Measure = [d = menuDelegate_, m, index](QSize Size) { return d ? d->EntrySize(m, index, Size) : Size; };
    SetMenuItemDrawing(m, a, std::move(drawing));
  }
}

void TFormTranslator::RefreshSelection() {
  if (combo_) {
    const QSignalBlocker block(combo_);
    combo_->setCurrentIndex(lang_.CurrentIndex());
    combo_->update();
    combo_->view()->viewport()->update();
  }
  if (menu_) {
    for (QAction* a : menu_->actions()) a->setChecked(a->data().toInt() == lang_.CurrentIndex());
    menu_->update();
  }
}

void TFormTranslator::Choose(int Index) {
  if (Index < 0 || Index == lang_.CurrentIndex()) return;
  lang_.SetCurrentIndex(Index);
  lang_.SetLanguage();
}

}  // namespace ui
