/*
 * Shows a Qt dialog for a serial port's speed, data bits, parity, stop bits and flow control,
 * filled from the given TDCB. InstallPortConfigDialog registers it as TRYZComm32's configuration
 * dialog. Cancel returns 0 and leaves Dcb untouched; OK writes the choices back into Dcb and
 * returns 1.
 */
#include "app/port_config_dialog_qt.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>

#include "ui/ui_component.h"
#include "serial/serial_port.h"
#include "serial/serial_settings.h"

namespace {

QComboBox* Box(std::initializer_list<const char*> Items, int Selected) {
  auto* c = new QComboBox;
  for (const char* i : Items) c->addItem(i);
  c->setCurrentIndex(Selected);
  return c;
}

}  // namespace

int ShowPortConfigDialog(TRYZComm32* Port, TDCB& Dcb, bool WithParent) {
  // With WithParent set, the dialog is parented to whichever window is active.
  QDialog d(WithParent ? QApplication::activeWindow() : nullptr);
  d.setObjectName("PortConfigDialog");
  d.setWindowTitle(Port ? ui::ToQ(Port->CommPort()) : QString("Port"));
  auto* speed = new QComboBox;
  speed->setEditable(true);
  for (const char* s : {"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400"})
    speed->addItem(s);
  speed->setEditText(QString::number(Dcb.BaudRate));
  // Data bits 4 to 8 map to indexes 0 to 4, so 7 selects index 3. A value out of range selects
  // "8".
  auto* bits = Box({"4", "5", "6", "7", "8"}, Dcb.ByteSize >= 4 && Dcb.ByteSize <= 8 ? Dcb.ByteSize - 4 : 4);
  // The parity and stop-bit indexes equal the field values; a value out of range selects the first
  // entry.
  auto* parity = Box({"None", "Odd", "Even", "Mark", "Space"}, Dcb.Parity <= 4 ? Dcb.Parity : 0);
  auto* stop = Box({"1", "1.5", "2"}, Dcb.StopBits <= 2 ? Dcb.StopBits : 0);
  const bool rtscts = (Dcb.Flags & TDCB::fOutxCtsFlow) != 0;
  const bool xonxoff = (Dcb.Flags & (TDCB::fOutX | TDCB::fInX)) != 0;
  // When both RTS/CTS and Xon/Xoff bits are set, hardware flow control is shown.
  auto* flow = Box({"None", "Hardware (RTS/CTS)", "Xon/Xoff"}, rtscts ? 1 : xonxoff ? 2 : 0);
  auto* form = new QFormLayout(&d);
  form->addRow("Bits per second:", speed);
  form->addRow("Data bits:", bits);
  form->addRow("Parity:", parity);
  form->addRow("Stop bits:", stop);
  form->addRow("Flow control:", flow);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  if (d.exec() != QDialog::Accepted) return 0;
  bool ok = false;
  // Any positive number can be typed; text that does not parse, or zero, keeps the earlier rate.
  const unsigned rate = speed->currentText().toUInt(&ok);
  if (ok && rate > 0) Dcb.BaudRate = rate;
  Dcb.ByteSize = static_cast<std::uint8_t>(bits->currentIndex() + 4);
  Dcb.Parity = static_cast<std::uint8_t>(parity->currentIndex());
  if (Dcb.Parity != 0)
    Dcb.Flags |= TDCB::fParity;
  else
    Dcb.Flags &= ~TDCB::fParity;
  Dcb.StopBits = static_cast<std::uint8_t>(stop->currentIndex());
  // Every flow-control bit is cleared first, so switching a mode off also drops its bits.
  Dcb.Flags &= ~(TDCB::fOutxCtsFlow | TDCB::fRtsControlMask | TDCB::fOutX | TDCB::fInX);
  if (flow->currentIndex() == 1) Dcb.Flags |= TDCB::fOutxCtsFlow | 0x2000;  // RTS handshake
  else Dcb.Flags |= 0x1000;                                                  // RTS on
  if (flow->currentIndex() == 2) Dcb.Flags |= TDCB::fOutX | TDCB::fInX;
  return 1;
}

void InstallPortConfigDialog() { TRYZComm32::SetConfigDialog(ShowPortConfigDialog); }
