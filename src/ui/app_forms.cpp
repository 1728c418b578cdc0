/*
 * Keeps a name-to-factory registry of form classes and one forms layer, installed into
 * VZelAppInfo, that builds splash widgets from those factories and watches an owner form's first
 * show. Both are kept per component address until Release. VZelImprovedForm starts at its design
 * size and, on its first show, moves or stretches its anchored children by the difference from
 * that size. At a session's commit request it processes events until CloseQuery agrees.
 */
#include "ui/app_forms.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>

#include "platform/os/event_loop.h"
#include "ui/ui_component.h"

namespace ui {

namespace {

std::map<std::string, TFormFactory>& Classes() {
  static std::map<std::string, TFormFactory> classes;
  return classes;
}

class TAppInfoForms : public VZelAppInfoForms {
 public:
  bool CreateSplash(VZelAppInfo& Info, const std::string& ClassName) override {
    auto it = Classes().find(ClassName);
    if (it == Classes().end() || !it->second) return false;
    // An earlier splash of the same component is deleted first, so a repeated call replaces it.
    FreeSplash(Info);
    splashes_[&Info] = it->second();
    return splashes_[&Info] != nullptr;
  }
  void ShowSplash(VZelAppInfo& Info) override {
    if (QWidget* w = Splash(Info)) w->show();
  }
  void FreeSplash(VZelAppInfo& Info) override {
    auto it = splashes_.find(&Info);
    if (it == splashes_.end()) return;
    // The QPointer reads null if the widget was already freed elsewhere, and deleting null does
    // nothing.
    delete it->second.data();
    splashes_.erase(it);
  }
  void SetOwnerVisible(VZelAppInfo& Info, bool Visible) override {
    if (auto* f = dynamic_cast<TUiForm*>(Info.Owner()); f && f->Widget()) f->Widget()->setVisible(Visible);
  }
  void HookOwnerShow(VZelAppInfo& Info) override {
    auto* f = dynamic_cast<TUiForm*>(Info.Owner());
    // At most one hook per component, and none unless the owner is a TUiForm with a widget.
    if (!f || !f->Widget() || hooks_.count(&Info)) return;
    // An event filter sees the show before the form's own handler does; it goes once
    // it has told the component.
    auto* hook = new TFirstShowHook(f->Widget(), [this, &Info] {
      // The entry goes before the component is told, so a HookOwnerShow run from OwnerShown can
      // install a fresh hook.
      hooks_.erase(&Info);
      os::RunGuarded([&Info] { Info.OwnerShown(); }, "VZelAppInfo first show");
    });
    f->Widget()->installEventFilter(hook);
    hooks_[&Info] = hook;
  }
  void Release(VZelAppInfo& Info) override {
    FreeSplash(Info);
    auto it = hooks_.find(&Info);
    if (it == hooks_.end()) return;
    delete it->second.data();
    hooks_.erase(it);
  }
  QWidget* Splash(const VZelAppInfo& Info) const {
    auto it = splashes_.find(&Info);
    return it == splashes_.end() ? nullptr : it->second.data();
  }

 private:
  class TFirstShowHook : public QObject {
   public:
    TFirstShowHook(QObject* Parent, std::function<void()> Shown) : QObject(Parent), shown_(std::move(Shown)) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override {
      if (Event->type() == QEvent::Show && Watched == parent() && shown_) {
        // The callback is moved out and cleared first, so a nested show during shown() cannot run
        // it twice; deletion is deferred because this filter is still running.
        auto shown = std::move(shown_);
        shown_ = nullptr;
        Watched->removeEventFilter(this);
        deleteLater();
        shown();
      }
      return false;
    }

   private:
    std::function<void()> shown_;
  };

  std::map<const VZelAppInfo*, QPointer<QWidget>> splashes_;
  std::map<const VZelAppInfo*, QPointer<TFirstShowHook>> hooks_;
};

TAppInfoForms& Layer() {
  static TAppInfoForms* layer = new TAppInfoForms;  // outlives every component
  return *layer;
}

}  // namespace

void RegisterFormClass(const std::string& Name, TFormFactory Factory) {
  if (Factory)
    Classes()[Name] = std::move(Factory);
  else
    Classes().erase(Name);
}

void InstallAppInfoForms() { VZelAppInfo::SetFormsLayer(&Layer()); }

QWidget* SplashFormOf(const VZelAppInfo& Info) { return Layer().Splash(Info); }

VZelImprovedForm::VZelImprovedForm(QSize DesignSize, QWidget* Parent) : QWidget(Parent), design_(DesignSize) {
  resize(DesignSize);
  // Only a GUI application emits a commit request; the form is the connection's context, so the
  // connection ends with it.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { QueryEndSession(); });
}

void VZelImprovedForm::QueryEndSession() {
  QPointer<VZelImprovedForm> self(this);
  while (self && CloseQuery && !CloseQuery()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void VZelImprovedForm::SetAnchors(QWidget* Child, int Anchors) {
  // Entries of children freed meanwhile go: a new child may have the address of one.
  std::erase_if(anchors_, [](const TAnchored& A) { return A.Child.isNull(); });
  for (TAnchored& a : anchors_)
    if (a.Child == Child) {
      a.Anchors = Anchors;
      return;
    }
  anchors_.push_back({Child, Anchors});
}

void VZelImprovedForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Only the first show adjusts; later resizes leave the children where they are.
  if (adjusted_) return;
  adjusted_ = true;
  // Example: designed at 400x300 and shown at 500x340 gives dx=100 and dy=40, so a child anchored
  // left and right widens by 100, one anchored only right moves 100 to the right, and one anchored
  // only top stays put.
  const int dx = width() - design_.width(), dy = height() - design_.height();
  if (dx == 0 && dy == 0) return;
  const std::vector<TAnchored> anchored = anchors_;  // moving a child may run code of others
  for (const auto& [child, a] : anchored) {
    if (!child) continue;  // freed since it was anchored
    QRect r = child->geometry();
    if ((a & akLeft) && (a & akRight)) r.setWidth(r.width() + dx);
    else if (a & akRight) r.translate(dx, 0);
    if ((a & akTop) && (a & akBottom)) r.setHeight(r.height() + dy);
    else if (a & akBottom) r.translate(0, dy);
    child->setGeometry(r);
  }
}

}  // namespace ui
