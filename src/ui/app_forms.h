// The forms the application-information component works with: form classes
// registered by name (its splash form is one), the splash form itself, and
// VZelImprovedForm, a form that keeps its children placed by their anchors when it is
// first shown at a size other than its design size and that holds a session's end
// until its own close query agrees.
#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/app_info.h"

namespace ui {

using TFormFactory = std::function<QWidget*()>;
// Registers a form class under Name for the splash form (an empty factory removes it).
void RegisterFormClass(const std::string& Name, TFormFactory Factory);

// Installs the forms layer of VZelAppInfo: splash forms from the registered classes;
// the owner form is the TUiForm that owns the component.
void InstallAppInfoForms();
// The splash form of Info while it exists (tests look at it).
QWidget* SplashFormOf(const VZelAppInfo& Info);

class VZelImprovedForm : public QWidget {
 public:
  // DesignSize: the size the children were placed for.
  VZelImprovedForm(QSize DesignSize, QWidget* Parent = nullptr);

  // Anchors of a child without a layout: which edges keep their distance.
  enum : int { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
  void SetAnchors(QWidget* Child, int Anchors);

  // The close query asked at the end of a session; the form answers only once it
  // agrees, handling the application's events meanwhile. Default: agrees.
  std::function<bool()> CloseQuery;
  // What the end of a session calls (connected to the application's commit request).
  void QueryEndSession();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QSize design_;
  bool adjusted_ = false;
  struct TAnchored {
    QPointer<QWidget> Child;  // a child may be freed before the form is shown
    int Anchors;
  };
  std::vector<TAnchored> anchors_;
};

}  // namespace ui
