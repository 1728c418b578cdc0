#include "ui/form_translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

#include "base/scan.h"
#include "platform/os/event_loop.h"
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

bool GetCaption(TUiComponent& C, QString& Out) {
  QObject* o = C.Object();
  if (!o) return false;
  switch (C.Kind()) {
    case TUiKind::Form: Out = static_cast<QWidget*>(o)->windowTitle(); return true;
    case TUiKind::Button: Out = static_cast<QAbstractButton*>(o)->text(); return true;
    case TUiKind::Label: Out = static_cast<QLabel*>(o)->text(); return true;
    case TUiKind::Edit: Out = static_cast<QLineEdit*>(o)->text(); return true;
    case TUiKind::GroupBox:
    case TUiKind::RadioGroup: Out = static_cast<QGroupBox*>(o)->title(); return true;
    case TUiKind::TabSheet:
      if (!C.Tabs()) return false;
      Out = C.Tabs()->tabText(C.Tabs()->indexOf(static_cast<QWidget*>(o)));
      return true;
    case TUiKind::MenuItem: Out = static_cast<QAction*>(o)->text(); return true;
    case TUiKind::OpenDialog: Out = static_cast<TOpenDialog*>(o)->Title; return true;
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

void SetCaption(TUiComponent& C, const QString& Text) {
  QObject* o = C.Object();
  switch (C.Kind()) {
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
    case TUiKind::TabSheet: C.Tabs()->setTabText(C.Tabs()->indexOf(static_cast<QWidget*>(o)), Text); break;
    case TUiKind::MenuItem: static_cast<QAction*>(o)->setText(Text); break;
    case TUiKind::OpenDialog: static_cast<TOpenDialog*>(o)->Title = Text; break;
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

bool GetHint(TUiComponent& C, QString& Out) {
  QObject* o = C.Object();
  if (!o) return false;
  switch (C.Kind()) {
    case TUiKind::TabSheet:
      if (!C.Tabs()) return false;
      Out = ReadToolTip(o, C.Tabs()->tabToolTip(C.Tabs()->indexOf(static_cast<QWidget*>(o))));
      return true;
    case TUiKind::MenuItem: Out = ReadToolTip(o, static_cast<QAction*>(o)->toolTip()); return true;
    case TUiKind::TrayIcon: Out = static_cast<VZelTrayIcon*>(o)->Hint(); return true;
    case TUiKind::OpenDialog: return false;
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

void SetHint(TUiComponent& C, const QString& Text) {
  QObject* o = C.Object();
  if (C.Kind() == TUiKind::TrayIcon) {
    static_cast<VZelTrayIcon*>(o)->SetHint(Text);
    return;
  }
  if (C.Kind() == TUiKind::Custom) {
    if (auto* t = dynamic_cast<TTranslatable*>(o)) t->SetTranslatedHint(FromQ(Text));
    return;
  }
  o->setProperty(kHintProperty, Text);
  if (C.Kind() == TUiKind::TabSheet)
    C.Tabs()->setTabToolTip(C.Tabs()->indexOf(static_cast<QWidget*>(o)), PlainToolTip(Text));
  else if (C.Kind() == TUiKind::MenuItem)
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
    // A radio group's items are its buttons; extra texts have no button to go to.
    const auto buttons = RadioItems(static_cast<QGroupBox*>(o));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (i < Items.size()) {
        buttons[i]->setText(ToQ(Items[i]));
        buttons[i]->show();
      } else {
        buttons[i]->hide();
      }
    }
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

// A language's name is in that language's code page, whichever language is active.
QString LanguageNameOf(const LanguageRecord& Rec) {
  return QString::fromStdU16String(VZelLanguage::StrToWide(Rec.LanguageName, std::max(0, Rec.LanguageId)));
}

// A language's picture from the language component's image list (none: no icon).
QIcon LanguageIconOf(const VZelLanguage& Lang, const LanguageRecord& Rec) {
  const auto& images = Lang.LangImages().Images;
  if (Rec.IconIndex < 0 || Rec.IconIndex >= static_cast<int>(images.size())) return QIcon();
  const TLangImage& img = images[static_cast<std::size_t>(Rec.IconIndex)];
  QPixmap pm;
  if (!pm.loadFromData(reinterpret_cast<const uchar*>(img.Data.data()), static_cast<uint>(img.Data.size()),
                       img.IsIcon ? "ICO" : "BMP"))
    return QIcon();
  return QIcon(pm);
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
  if (combo_) QObject::disconnect(combo_, nullptr, receiver_.get(), nullptr);
}

std::string TFormTranslator::SectionOf(const TUiForm& Form) const {
  return lang_.AllFormsSuffix().empty() ? Form.Name() : Form.Name() + "." + lang_.AllFormsSuffix();
}

void TFormTranslator::TranslateQueued() {
  const auto queue = std::move(queue_);
  queue_.clear();
  if (!lang_.CurrentLanguage()) return;
  for (TComponent* c : queue)
    if (auto* f = dynamic_cast<TUiForm*>(c)) TranslateComponent(SectionOf(*f), f);
}

void TFormTranslator::TranslateAllForms(VZelLanguage&) {
  if (lang_.Loading() || lang_.Designing() || !lang_.CurrentLanguage()) return;
  for (TUiForm* f : Application().Forms()) TranslateComponent(SectionOf(*f), f);
  for (const auto& [section, holder] : sections_)
    for (int i = 0; i < holder->ComponentCount(); ++i)
      if (auto* u = dynamic_cast<TUiComponent*>(holder->Components(i))) TranslateOne(section, *u);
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

void TFormTranslator::TranslateComponent(const std::string& Section, TComponent* Component) {
  if (auto* form = dynamic_cast<TUiForm*>(Component)) {
    if (form->Name().empty() || !form->Widget()) return;
    QWidget* w = form->Widget();
    const bool flag = !Excluded(Section, form->Name());
    if (flag) {
      const std::string cur = FromQ(w->windowTitle());
      const std::string text = lang_.GetTextForForms(Section, form->Name(), cur);
      if (text != cur) w->setWindowTitle(ToQ(text));
      const std::string hint = FromQ(ReadToolTip(w, w->toolTip()));
      const std::string newHint = lang_.GetTextForForms(Section, form->Name() + "_Hint", hint);
      if (newHint != hint) {
        w->setProperty(kHintProperty, ToQ(newHint));
        w->setToolTip(PlainToolTip(ToQ(newHint)));
      }
    }
    // A snapshot: an event handler may free components while we walk.
    std::vector<TComponent*> owned;
    for (int i = 0; i < form->ComponentCount(); ++i) owned.push_back(form->Components(i));
    for (TComponent* c : owned)
      if (auto* u = dynamic_cast<TUiComponent*>(c)) TranslateOne(Section, *u);
    if (lang_.OnTranslated) lang_.OnTranslated(&lang_, form, Section);
    return;
  }
  if (auto* u = dynamic_cast<TUiComponent*>(Component)) TranslateOne(Section, *u);
}

void TFormTranslator::TranslateOne(const std::string& Section, TUiComponent& C) {
  if (C.Name().empty() || !C.Object()) return;
  const bool isChooserCombo = lang_.LangCombo() == &C;
  bool isChooserItem = false;
  if (C.Kind() == TUiKind::MenuItem && lang_.LangMenu()) {
    auto* chooser = dynamic_cast<TUiComponent*>(lang_.LangMenu());
    auto* a = static_cast<QAction*>(C.Object());
    isChooserItem = chooser && chooser->Object() && a->parent() &&
                    static_cast<QAction*>(chooser->Object())->menu() == a->parent();
  }
  const bool excluded = Excluded(Section, C.Name());
  if (!isChooserCombo && !isChooserItem) {
    const bool flag = C.Kind() == TUiKind::Edit ? lang_.Translate.count(vzl_tEdit) > 0 : !excluded;
    QString cur;
    if (flag && GetCaption(C, cur)) {
      const std::string current = FromQ(cur);
      std::string text = lang_.GetTextForForms(Section, C.Name(), current);
      const bool pad = (C.Kind() == TUiKind::GroupBox && lang_.Pad.count(vzl_pGroupBox)) ||
                       (C.Kind() == TUiKind::RadioGroup && lang_.Pad.count(vzl_pRadioGroup));
      if (pad && !text.empty() && !(text.front() == ' ' && text.back() == ' ')) text = " " + Trim(text) + " ";
      if (text != current) SetCaption(C, ToQ(text));
    }
    QString hint;
    if (flag && GetHint(C, hint)) {
      const std::string current = FromQ(hint);
      const std::string text = lang_.GetTextForForms(Section, C.Name() + "_Hint", current);
      if (text != current) SetHint(C, ToQ(text));
    }
  }
  if (isChooserCombo || isChooserItem) return;
  // Contents.
  switch (C.Kind()) {
    case TUiKind::ListView: {
      if (excluded) break;
      auto* t = static_cast<QTreeWidget*>(C.Object());
      QTreeWidgetItem* h = t->headerItem();
      for (int i = 0; i < t->columnCount(); ++i) {
        const std::string cur = FromQ(h->text(i));
        const std::string text = lang_.GetTextForForms(Section, C.Name(), cur, -1, i);
        if (text != cur) h->setText(i, ToQ(text));
      }
      break;
    }
    case TUiKind::ComboBox:
    case TUiKind::ListBox:
    case TUiKind::RadioGroup: {
      const bool on = C.Kind() == TUiKind::RadioGroup ||
                      (C.Kind() == TUiKind::ComboBox && lang_.Translate.count(vzl_tComboBox)) ||
                      (C.Kind() == TUiKind::ListBox && lang_.Translate.count(vzl_tListBox));
      if (!on) break;
      int selected = -1;
      std::vector<std::string> items = GetItems(C, selected);
      bool changed = false;
      ListRule(Section, C.Name(), items, changed);
      if (changed) SetItems(C, items, selected);
      break;
    }
    case TUiKind::OpenDialog: {
      if (excluded) break;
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

// ---- chooser ----

void TFormTranslator::RefreshChooser(VZelLanguage&, bool Rebuild) {
  if (Rebuild) {
    FillCombo();
    FillMenu();
  }
  RefreshSelection();
}

void TFormTranslator::FillCombo() {
  auto* u = dynamic_cast<TUiComponent*>(lang_.LangCombo());
  QComboBox* c = u ? qobject_cast<QComboBox*>(u->Object()) : nullptr;
  if (combo_ && combo_ != c) {
    QObject::disconnect(combo_, nullptr, receiver_.get(), nullptr);
    const QSignalBlocker block(combo_);
    combo_->clear();
  }
  combo_ = c;
  if (!c) return;
  QObject::disconnect(c, nullptr, receiver_.get(), nullptr);
  {
    const QSignalBlocker block(c);
    c->clear();
    for (const auto& e : lang_.Languages()) c->addItem(LanguageIconOf(lang_, *e.Record), LanguageNameOf(*e.Record));
  }
  // Only a choice of the user switches; filling and selecting by code does not.
  QObject::connect(c, &QComboBox::activated, receiver_.get(), [this](int Index) {
    os::RunGuarded([&] { Choose(Index); }, "language chooser");
  });
}

void TFormTranslator::FillMenu() {
  auto* u = dynamic_cast<TUiComponent*>(lang_.LangMenu());
  QAction* item = u ? qobject_cast<QAction*>(u->Object()) : nullptr;
  if (menu_ && (!item || item->menu() != menu_)) menu_->clear();
  menu_ = nullptr;
  if (!item) return;
  QMenu* m = item->menu();
  if (!m) {
    m = new QMenu();
    // The menu belongs to its item (an action does not own a menu set on it).
    QObject::connect(item, &QObject::destroyed, m, &QObject::deleteLater);
    item->setMenu(m);
  }
  menu_ = m;
  m->clear();
  const auto& langs = lang_.Languages();
  for (std::size_t i = 0; i < langs.size(); ++i) {
    QAction* a = m->addAction(LanguageIconOf(lang_, *langs[i].Record), LanguageNameOf(*langs[i].Record));
    a->setCheckable(true);
    a->setData(static_cast<int>(i));
    QObject::connect(a, &QAction::triggered, receiver_.get(), [this, i] {
      os::RunGuarded([&] { Choose(static_cast<int>(i)); }, "language chooser");
    });
  }
}

void TFormTranslator::RefreshSelection() {
  if (combo_) {
    const QSignalBlocker block(combo_);
    combo_->setCurrentIndex(lang_.CurrentIndex());
  }
  if (menu_) {
    for (QAction* a : menu_->actions()) {
      const bool current = a->data().toInt() == lang_.CurrentIndex();
      a->setChecked(current);
      QFont f = a->font();
      f.setBold(current);
      a->setFont(f);
    }
  }
}

void TFormTranslator::Choose(int Index) {
  if (Index < 0 || Index == lang_.CurrentIndex()) return;
  lang_.SetCurrentIndex(Index);
  lang_.SetLanguage();
}

}  // namespace ui
