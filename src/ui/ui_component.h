// The forms layer's stand-in for the component class library: forms are Qt widgets
// built in code, and each form keeps an explicit, ordered list of the components it
// owns (TUiForm owns one TUiComponent per control, menu item, dialog or tray icon).
// Qt's parentage is not that ownership: Qt adds internal children (the stacked widget
// of a tab widget, the line edit of a combo box) that must never be translated, and a
// control's Qt parent is the panel it sits on rather than its form. Every form is
// owned by the application root (Application()), in creation order.
//
// Names: a component's objectName is its name, and its name is its language key.
//
// Texts: inside the program texts are 8-bit in the active language's code page; at the
// widget they become QString through the language component's StrToWide/WideToStr
// (ToQ, FromQ). Labels and tool tips are always shown as plain text.
//
// Frames: a frame (TUiFrame) is a widget with components of its own, placed on a form
// or on another frame and owned by it, or owned by the root when it was made on its
// own. Like forms, frames are announced to the root's listeners wherever they are
// inserted.
//
// Forms created after start-up: the root tells its listeners (the form translator)
// when a form or frame is inserted or goes away. A form's removal is announced from
// TUiForm's destructor, while the form's widgets still exist.
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTabWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/component.h"

class QWidget;

namespace ui {

// What translation reads and writes on a component (see form_translation.h).
enum class TUiKind {
  Form,        // caption: window title; hint: tool tip
  Button,      // push button, check box, radio button: text
  Label,       // text (plain)
  Edit,        // line edit: text (deselected after a change)
  GroupBox,    // title
  RadioGroup,  // group box whose items are its radio buttons
  TabSheet,    // a page of a tab widget: tab text and tab tool tip
  ComboBox,    // items; hint
  ListBox,     // items; hint
  Memo,        // QPlainTextEdit: its lines; hint
  RichEdit,    // QTextEdit: its lines, or its text from the bold/italic/underline mark-up; hint
  Menu,        // QMenu or QMenuBar (a main or popup menu): owner-drawn on request
  ListView,    // tree widget: column headers; hint
  MenuItem,    // action in a menu: text and tool tip
  Action,      // action of an action list (not a menu's item): text only
  OpenDialog,  // TOpenDialog: title and filter
  TrayIcon,    // hint only, through the icon's setter
  Control,     // any other control: hint only
  Custom,      // a control of the component library: its own caption and hint (TTranslatable)
  ToolBar,     // QToolBar: its window title; hint
  Panel,       // plain QFrame: its "Caption" property (as the themed panel draws it); hint
};

// The texts translation reads and writes on a control of the component library
// (TUiKind::Custom), as the control keeps them: 8-bit text of the active language.
class TTranslatable {
 public:
  virtual ~TTranslatable() = default;
  // False when the control has no caption (or no hint) to translate.
  virtual bool GetTranslatedCaption(std::string& Text) const = 0;
  virtual void SetTranslatedCaption(const std::string& Text) = 0;
  virtual bool GetTranslatedHint(std::string& Text) const = 0;
  virtual void SetTranslatedHint(const std::string& Text) = 0;
};

// 8-bit text of the active language (or of the language LanguageId) <-> QString.
// ToQ takes every text as it stands, whatever its bytes (a language file's texts
// reach it): it never raises for a text that does not convert back unchanged.
QString ToQ(const std::string& Text, std::int32_t LanguageId = -1);
std::string FromQ(const QString& Text);
// A tool tip Qt would read as rich text is escaped so it shows as written.
QString PlainToolTip(const QString& Text);

class TUiComponent : public TComponent {
 public:
  // Tabs: for a TabSheet, the tab widget that shows it.
  TUiComponent(TComponent* Owner, const std::string& Name, QObject* Object, TUiKind Kind, QTabWidget* Tabs = nullptr);
  QObject* Object() const { return object_.data(); }
  TUiKind Kind() const { return kind_; }
  QTabWidget* Tabs() const { return tabs_.data(); }

 private:
  QPointer<QObject> object_;
  TUiKind kind_;
  QPointer<QTabWidget> tabs_;
};

// The open-file dialog component: a title and a filter "description|pattern|...",
// shown by Execute; FileName is preset and receives the choice.
class TOpenDialog : public QObject {
 public:
  explicit TOpenDialog(QObject* Parent = nullptr) : QObject(Parent) {}
  QString Title;
  QString Filter;
  QString InitialDir;
  QString FileName;
  // The filter as Qt wants it: "desc (pat);;desc (pat)".
  static QString QtFilter(const QString& Filter);
  // Modal; true when a file was chosen. Tests replace the dialog through SetRunner.
  bool Execute(QWidget* Parent);
  using TRunner = std::function<bool(TOpenDialog& Dialog, QWidget* Parent)>;
  static void SetRunner(TRunner Runner);
};

// What forms and frames share: a widget and the components they own.
class TUiContainer : public TComponent {
 public:
  QWidget* Widget() const { return widget_.data(); }

  // Names Object, records it as the next component of this form and returns it.
  template <class T>
  T* Add(T* Object, const std::string& Name, TUiKind Kind, QTabWidget* Tabs = nullptr) {
    Object->setObjectName(QString::fromStdString(Name));
    new TUiComponent(this, Name, Object, Kind, Tabs);
    return Object;
  }
  // The component record of Name (nil when the form has none).
  TUiComponent* Find(const std::string& Name) const;

 protected:
  TUiContainer(TComponent* Owner, QWidget* Widget, const std::string& Name);

 private:
  QPointer<QWidget> widget_;
};

class TUiForm : public TUiContainer {
 public:
  // Registers the form with the application root under Name (the widget's objectName).
  TUiForm(QWidget* Widget, const std::string& Name);
  ~TUiForm() override;
};

// A frame: Widget sits on a form's widget (or a frame's), Owner is that form or frame,
// or the application root for a frame made on its own.
class TUiFrame : public TUiContainer {
 public:
  TUiFrame(TComponent* Owner, QWidget* Widget, const std::string& Name);
  ~TUiFrame() override;
  // The name setter: the frame's widget is named after the frame.
  void Rename(const std::string& Name);
};

// The application root: owns every TUiForm in creation order and tells listeners
// when one is inserted or about to go away. Never destroyed (forms outlive statics).
class TUiApplication : public TComponent {
 public:
  TUiApplication();
  // Form: the form or frame being inserted (still under construction: only its address
  // may be kept) or going away.
  using TFormHook = std::function<void(TComponent* Form, TOperation Operation)>;
  // Returns an id for RemoveFormHook.
  int AddFormHook(TFormHook Hook);
  void RemoveFormHook(int Id);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Tells the listeners of a frame inserted or going away elsewhere than at the root.
  void Announce(TComponent* AComponent, TOperation Operation);
  std::vector<TUiForm*> Forms() const;
  // The form whose widget is Widget (nil when none is).
  TUiForm* FormOf(const QWidget* Widget) const;

 private:
  std::vector<std::pair<int, TFormHook>> hooks_;
  int nextHook_ = 1;
};

TUiApplication& Application();

}  // namespace ui
