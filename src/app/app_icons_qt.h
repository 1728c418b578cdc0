// The program's pictures, drawn in code: the notification-area icons of the link
// states (index as link_status.h numbers them) and the main window's picture.
#pragma once
#include <QIcon>
#include <QPixmap>
#include <vector>

// Icons 0 to 5: ready; port COM1, COM2, another port cannot be opened; the modem does
// not answer; no SIM, no PIN or no network.
std::vector<QIcon> LinkStateIcons();
// The main window's picture (a phone sending a message), Size pixels square.
QPixmap MainPicture(int Size);
