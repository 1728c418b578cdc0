#include "ui/ui_component.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>

#include "language/language.h"
#include "language/locale_support.h"

namespace ui {

QString ToQ(const std::string& Text, std::int32_t LanguageId) {
  // A widget shows what it is given: a text whose codes come back under other codes
  // (some double-byte code pages map two codes to one character) is shown all the same.
  StrToWideCheckOff checkOff;
  return QString::fromStdU16String(VZelLanguage::StrToWide(Text, LanguageId));
}

std::string FromQ(const QString& Text) { return VZelLanguage::WideToStr(Text.toStdU16String(), -1); }

QString PlainToolTip(const QString& Text) {
  if (!Qt::mightBeRichText(Text)) return Text;
  // Rich text of our own making: the escaped text in a paragraph that keeps blanks.
  return "<p style='white-space:pre'>" + Text.toHtmlEscaped() + "</p>";
}

TUiComponent::TUiComponent(TComponent* Owner, const std::string& Name, QObject* Object, TUiKind Kind,
                           QTabWidget* Tabs)
    : TComponent(Owner), object_(Object), kind_(Kind), tabs_(Tabs) {
  SetName(Name);
}

// ---- open dialog ----

namespace {
TOpenDialog::TRunner& Runner() {
  static TOpenDialog::TRunner runner;
  return runner;
}
}  // namespace

QString TOpenDialog::QtFilter(const QString& Filter) {
  const QStringList f = Filter.split('|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < f.size(); i += 2) out << f[i] + " (" + QString(f[i + 1]).replace(';', ' ') + ")";
  return out.join(";;");
}

void TOpenDialog::SetRunner(TRunner R) { Runner() = std::move(R); }

bool TOpenDialog::Execute(QWidget* Parent) {
  if (Runner()) return Runner()(*this, Parent);
  QString start = InitialDir;
  if (!FileName.isEmpty()) start = InitialDir.isEmpty() ? FileName : InitialDir + "/" + QFileInfo(FileName).fileName();
  const QString chosen = QFileDialog::getOpenFileName(Parent, Title, start, QtFilter(Filter));
  if (chosen.isEmpty()) return false;
  FileName = chosen;
  return true;
}

// ---- forms ----

TUiContainer::TUiContainer(TComponent* Owner, QWidget* Widget, const std::string& Name)
    : TComponent(Owner), widget_(Widget) {
  SetName(Name);
  Widget->setObjectName(QString::fromStdString(Name));
}

TUiComponent* TUiContainer::Find(const std::string& Name) const {
  return dynamic_cast<TUiComponent*>(FindComponent(Name));
}

// The root's listeners only queue the form here: its controls do not exist yet.
TUiForm::TUiForm(QWidget* Widget, const std::string& Name) : TUiContainer(&Application(), Widget, Name) {}

TUiForm::~TUiForm() { NotifyDestroying(); }

// The root hears of frames it owns itself through its notification.
TUiFrame::TUiFrame(TComponent* Owner, QWidget* Widget, const std::string& Name) : TUiContainer(Owner, Widget, Name) {
  if (Owner != &Application()) Application().Announce(this, opInsert);
}

TUiFrame::~TUiFrame() {
  if (Owner() != &Application()) Application().Announce(this, opRemove);
  NotifyDestroying();
}

void TUiFrame::Rename(const std::string& Name) {
  SetName(Name);
  if (Widget()) Widget()->setObjectName(QString::fromStdString(Name));
}

TUiApplication::TUiApplication() { SetName("Application"); }

int TUiApplication::AddFormHook(TFormHook Hook) {
  hooks_.emplace_back(nextHook_, std::move(Hook));
  return nextHook_++;
}

void TUiApplication::RemoveFormHook(int Id) {
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [Id](const auto& h) { return h.first == Id; }),
               hooks_.end());
}

void TUiApplication::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (AComponent->Owner() == this) Announce(AComponent, Operation);
}

void TUiApplication::Announce(TComponent* AComponent, TOperation Operation) {
  const auto hooks = hooks_;  // a hook may remove itself
  for (const auto& [id, hook] : hooks) hook(AComponent, Operation);
}

std::vector<TUiForm*> TUiApplication::Forms() const {
  std::vector<TUiForm*> out;
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* f = dynamic_cast<TUiForm*>(Components(i))) out.push_back(f);
  return out;
}

TUiForm* TUiApplication::FormOf(const QWidget* Widget) const {
  if (!Widget) return nullptr;
  for (TUiForm* f : Forms())
    if (f->Widget() == Widget) return f;
  return nullptr;
}

TUiApplication& Application() {
  static TUiApplication* root = new TUiApplication;  // never freed: forms may outlive statics
  return *root;
}

}  // namespace ui
