// What the program shows about its link to the modem, as plain data: the picture
// and hint of the notification-area icon, the three panels of the main window's
// status bar (port, modem identity, state text) and the colour of the mode
// indicator. The windows copy these values and decide nothing themselves, so the
// whole display can be checked without a screen.
//
// The status follows the port (open or not), the modem's presence, the SIM's state
// and the network registration, in that order of precedence; see UpdateLinkStatus.
// Texts come from the language component (section "Texts"); without one the
// English texts are used.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "base/text_wrap.h"
#include "base/types.h"
#include "modem/network.h"
#include "modem/sim_pin.h"

class VZelLanguage;

// Colours of the mode indicator (TColor: blue in the high byte).
inline constexpr TColor clLinkYellow = 0x00FFFF;  // probing the line before the program closes
inline constexpr TColor clLinkLime = 0x00FF00;    // the modem is ready to go
inline constexpr TColor clLinkBlue = 0xFF0000;    // the modem is not ready

// Pictures of the tray icon's image list.
enum : int {
  linkIconUnknown = -1,  // nothing computed yet (the tray icon's own default)
  linkIconReady = 0,
  linkIconPortCOM1 = 1,  // port "COM1" cannot be opened
  linkIconPortCOM2 = 2,  // port "COM2" cannot be opened
  linkIconPortOther = 3, // another port cannot be opened
  linkIconNoModem = 4,   // the modem does not answer
  linkIconNoService = 5, // SIM missing, blocked or locked, or no network
};

// Status-bar panels.
enum : int { linkPanelPort = 0, linkPanelIdentity = 1, linkPanelState = 2, linkPanelCount = 3 };

struct TLinkStatus {
  int IconIndex = linkIconUnknown;
  std::string Hint;  // the tray icon's hint; also the state panel's text
  std::array<std::string, linkPanelCount> Panels;
  TColor ModeColor = clLinkBlue;

  bool operator==(const TLinkStatus&) const = default;
};

// What the status is computed from.
struct TLinkFacts {
  std::string PortName;  // as configured ("COM1", "/dev/ttyUSB0", ...)
  bool PortOpen = false;
  Tristate Present = TristateUnkn;  // the modem answers (known true only after an answer)
  VZelModemPerifCPINState SimState = vzmpCPIN_Unknown;
  VZelModemPerifNetwork_CREGValue Registration = vzmpNetwork_CREGValue_Unknown;
};

// Recomputes the icon, the hint and the port and state panels:
// - port not open: icon 1, 2 or 3 by the port name ("COM1", "COM2", other), hint
//   CANNOT_OPEN_PORT formatted with the port name;
// - port open, the modem has answered: SIM missing or blocked: icon 5, NO_CARD; SIM
//   waiting for any PIN or PUK: icon 5, NO_PIN; otherwise registered at home or
//   roaming: icon 0, SMSQUORIX_READY; not registered: icon 5, NO_NETWORK;
// - port open, the modem has not answered: icon 4, MODEM_DOES_NOT_RESPOND, and the
//   identity panel becomes "IMEI: ?".
// The identity panel is otherwise left as it is (SetLinkIdentity writes it). The
// mode colour is not touched: the link supervisor sets it on its tick.
void UpdateLinkStatus(TLinkStatus& Status, const TLinkFacts& Facts, VZelLanguage* Language);

// The identity panel after the modem told its identity: "IMEI: " + the IMEI.
void SetLinkIdentity(TLinkStatus& Status, const std::string& IMEI);

// A text of the section "Texts" by its key: the language's text, or the key itself
// when the language has none; without a language component the English text.
std::string LinkStatusText(VZelLanguage* Language, const std::string& Key);
