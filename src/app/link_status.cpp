/*
 * Turns link facts into the display. The port's state decides first, then the modem's presence,
 * then the SIM state and the network registration, each choosing an icon and a text key. Texts
 * come from the language component when there is one, else from the English table below.
 */
#include "app/link_status.h"

#include "language/language.h"
#include "language/safe_format.h"

namespace {

constexpr const char* kCannotOpenPortPattern = "Port %s can not be opened.";

// The English texts, for a program running without a language component.
struct EnglishText {
  const char* Key;
  const char* Text;
};
constexpr EnglishText kEnglish[] = {
    {"MODEM_DOES_NOT_RESPOND", "Trying connect to modem ..."},
    {"NO_CARD", "SIM card is not insterted or is broken."},
    {"NO_PIN", "SIM card requires (another) PIN."},
    {"NO_NETWORK", "Looking for network ..."},
    {"SMSQUORIX_READY", "Ready"},
};

// The match is exact and case-sensitive: "/dev/ttyUSB0" or "com1" both give linkIconPortOther.
int PortIcon(const std::string& port) {
  if (port == "COM1") return linkIconPortCOM1;
  if (port == "COM2") return linkIconPortCOM2;
  return linkIconPortOther;
}

}  // namespace

// With a language component the table is never consulted. Without one, an unknown key comes back
// as the key itself.
std::string LinkStatusText(VZelLanguage* Language, const std::string& Key) {
  if (Language != nullptr) return Language->GetDefaultText(Key);
  for (const EnglishText& e : kEnglish)
    if (Key == e.Key) return e.Text;
  return Key;
}

void UpdateLinkStatus(TLinkStatus& Status, const TLinkFacts& Facts, VZelLanguage* Language) {
  Status.Panels[linkPanelPort] = Facts.PortName;
  if (!Facts.PortOpen) {
    Status.IconIndex = PortIcon(Facts.PortName);
    // The pattern may come from a language file: it is checked against the argument,
    // and one that does not fit gives way to the English pattern.
    Status.Hint = Language != nullptr
                      ? Language->FormatText("Texts", "CANNOT_OPEN_PORT", kCannotOpenPortPattern, {Facts.PortName})
                      : SafeFormat(kCannotOpenPortPattern, kCannotOpenPortPattern, {Facts.PortName});
  } else if (Facts.Present == TristateTrue) {
    const char* key;
    // Only the registered branch changes the icon: every SIM problem and a missing registration
    // keep linkIconNoService.
    int icon = linkIconNoService;
    switch (Facts.SimState) {
      case vzmpCPIN_NoCard:
      case vzmpCPIN_Blocked:
        key = "NO_CARD";
        break;
      case vzmpCPIN_SIMPIN:
      case vzmpCPIN_SIMPIN2:
      case vzmpCPIN_SIMPUK:
      case vzmpCPIN_SIMPUK2:
      case vzmpCPIN_PHSIMPIN:
        key = "NO_PIN";
        break;
      default:  // unknown or ready: the network decides
        // Example: a ready SIM and roaming give icon 0 and SMSQUORIX_READY; an unknown SIM state
        // and no registration give icon 5 and NO_NETWORK.
        if (Facts.Registration == vzmpNetwork_CREGValueRegist || Facts.Registration == vzmpNetwork_CREGValueRoaming) {
          key = "SMSQUORIX_READY";
          icon = linkIconReady;
        } else {
          key = "NO_NETWORK";
        }
        break;
    }
    Status.IconIndex = icon;
    Status.Hint = LinkStatusText(Language, key);
  } else {
    Status.IconIndex = linkIconNoModem;
    Status.Hint = LinkStatusText(Language, "MODEM_DOES_NOT_RESPOND");
    Status.Panels[linkPanelIdentity] = "IMEI: ?";
  }
  // The state panel mirrors the hint in every branch, including the formatted port message.
  Status.Panels[linkPanelState] = Status.Hint;
}

void SetLinkIdentity(TLinkStatus& Status, const std::string& IMEI) { Status.Panels[linkPanelIdentity] = "IMEI: " + IMEI; }
