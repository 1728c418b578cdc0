// The one place where the GSM features join the modem. The order here is the order
// of every walk over the peripherals (after the presence test and the data mode,
// which the base modem adds first) and of the mode switchers (after "+++"/OK and
// "AT"/OK):
//
//   peripherals: SIM PIN, network, identity, operation, calls, SMS, OBEX,
//                phonebook, SIM files, locks
//   switchers:   ATXCONNECT (calls), ATCMXS (SMS prompt), ATEOBEX (OBEX)
//
// Each feature adds its line below, in its place, when its peripheral exists:
//   modem.AddPerif(std::make_unique<VZelModemPerif_CPIN>(&modem, ...));
//   modem.AddSwitcher(std::make_unique<VZelModemModeSwitcher_ATCMXS>(modem.DataModePerif()));
// A feature not yet written is simply absent: the modem works without it, and
// FindPerif/QueryPerif answer nil/false for it.
#include "modem/calls.h"
#include "modem/identity.h"
#include "modem/locks.h"
#include "modem/modem.h"
#include "modem/network.h"
#include "modem/obex.h"
#include "modem/operation.h"
#include "modem/pdu_switcher.h"
#include "modem/phonebook.h"
#include "modem/sim_files.h"
#include "modem/sim_pin.h"
#include "modem/sms_perif.h"

void CreateGsmPeripherals(VZelModem& modem) {
  // Peripherals, in poll order.
  modem.AddPerif(std::make_unique<VZelModemPerif_CPIN>(&modem));
  modem.AddPerif(std::make_unique<VZelModemPerif_Network>(&modem));
  modem.AddPerif(std::make_unique<VZelModemPerif_Identity>(&modem));
  modem.AddPerif(std::make_unique<VZelModemPerif_Operation>(&modem));
  modem.AddPerif(std::make_unique<VZelModemPerif_Calls>(&modem));
  {
    auto sms = std::make_unique<VZelModemPerif_SMSs>(&modem);
    sms->SIMReady = [&modem] { return modem.QueryPerif<VZelModemPerif_CPIN>(); };
    sms->NetworkRegistered = [&modem] { return modem.QueryPerif<VZelModemPerif_Network>(); };
    VZelModemPerif_SMSs& added = *sms;
    modem.AddPerif(std::move(sms));
    // The modem is built with its SMS list: the peripheral's own until the
    // application sets the list it works with.
    added.SMSList();
  }
  modem.AddPerif(std::make_unique<VZelModemPerif_OBEX>(&modem));
  {
    auto book = std::make_unique<VZelModemPerif_Phonebook>(&modem);
    book->SIMReady = [&modem] { return modem.QueryPerif<VZelModemPerif_CPIN>(); };
    modem.AddPerif(std::move(book));
  }
  // SIM files come after the phonebook and before the locks.
  modem.AddPerif(std::make_unique<VZelModemPerif_SIM>(&modem));
  modem.AddPerif(std::make_unique<VZelModemPerif_Locks>(&modem));
  // Mode switchers, in feed order.
  modem.AddSwitcher(std::make_unique<VZelModemModeSwitcher_ATXCONNECT>(modem.DataModePerif()));
  modem.AddSwitcher(std::make_unique<VZelModemModeSwitcher_ATCMXS>(modem.DataModePerif()));
  modem.AddSwitcher(std::make_unique<VZelModemModeSwitcher_ATEOBEX>(modem.DataModePerif()));
}
