// The serial port's configuration dialog as a Qt dialog: speed, data bits, parity,
// stop bits and flow control of a device control block. InstallPortConfigDialog
// makes it the dialog TRYZComm32::ShowConfigDialog shows.
#pragma once

class TRYZComm32;
struct TDCB;

// 1 when the user confirmed (Dcb then holds the choice), 0 when cancelled.
int ShowPortConfigDialog(TRYZComm32* Port, TDCB& Dcb, bool WithParent);
void InstallPortConfigDialog();
