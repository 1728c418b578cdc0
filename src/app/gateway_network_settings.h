// What the gateway wants of the network peripheral beyond its defaults, in one place
// so that the tests of the modem against the simulated device run with the
// application's own values.
#pragma once
#include "modem/network.h"

// The circuit-switched bearer: "+CBST=0,0,0" (automatic speed, asynchronous,
// transparent), stepped down by the peripheral to what the device supports.
inline void ApplyGatewayNetworkSettings(VZelModemPerifRecord_Network& r) {
  r.SetWantedCBSTspeed(0);
  r.SetWantedCBSTname(0);
  r.SetWantedCBSTce(0);
}
