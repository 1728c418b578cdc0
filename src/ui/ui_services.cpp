/*
 * Routes the program's message boxes to QMessageBox and its clipboard writes to a replaceable
 * handler. InstallQtMessageBoxes hands ShowQtBox to the message-box seam, except on the offscreen
 * and minimal platforms. SetClipboardText calls the installed handler when one is set, and
 * otherwise Qt's clipboard.
 */
#include "ui/ui_services.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

#include "base/message_box.h"
#include "ui/ui_component.h"

namespace ui {

namespace {

// A function-local static, so the handler exists before its first use; it stays empty until
// SetClipboardHandler sets it.
std::function<void(const QString&)>& Clipboard() {
  static std::function<void(const QString&)> handler;
  return handler;
}

int ShowQtBox(const std::string& Caption, const std::string& Text, std::uint32_t Flags) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(ToQ(Caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQ(Text));
  // Only the icon bits of Flags choose the picture; any other value leaves the box without an
  // icon.
  switch (Flags & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct B {
    QMessageBox::StandardButton Button;
    int Id;
  };
  std::vector<B> buttons;
  switch (Flags & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  for (const B& b : buttons) box.addButton(b.Button);
  // The default-button field counts from zero in the order of buttons, so a value of 1 with
  // yes/no/cancel makes No the default. An index past the last button sets no default.
  const std::size_t def = (Flags & MB_DEFMASK) >> 8;
  if (def < buttons.size()) box.setDefaultButton(buttons[def].Button);
  box.exec();
  // A press that matches none of the listed buttons, such as no button at all, falls through to
  // DefaultMessageBoxAnswer.
  const auto pressed = box.standardButton(box.clickedButton());
  for (const B& b : buttons)
    if (b.Button == pressed) return b.Id;
  return DefaultMessageBoxAnswer(Flags);
}

}  // namespace

void InstallQtMessageBoxes() {
  // Nobody can answer a box on a platform nobody sees: the default handler (the box
  // on stderr, its default button at once) keeps a gateway without a display running.
  const QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal") return;
  SetMessageBoxHandler(ShowQtBox);
}

void SetClipboardHandler(std::function<void(const QString&)> Handler) { Clipboard() = std::move(Handler); }

void SetClipboardText(const QString& Text) {
  if (Clipboard()) {
    Clipboard()(Text);
    return;
  }
  // Without a clipboard object the text is dropped.
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(Text);
}

}  // namespace ui
