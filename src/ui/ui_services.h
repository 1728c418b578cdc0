// Services the program takes from the desktop: message boxes (QMessageBox behind the
// program's message-box seam, base/message_box.h) and the clipboard (behind a seam of
// its own, so tests on a platform without a clipboard owner can read what was put).
#pragma once
#include <QString>
#include <functional>

namespace ui {

// Makes base/message_box.h show modal QMessageBoxes (texts converted through the
// language component). Call once, on the GUI thread, after the QApplication exists.
// On the offscreen and minimal platforms the default handler stays.
void InstallQtMessageBoxes();

// Puts Text on the clipboard through the installed handler (default: Qt's clipboard).
void SetClipboardText(const QString& Text);
void SetClipboardHandler(std::function<void(const QString&)> Handler);  // empty: Qt's

}  // namespace ui
