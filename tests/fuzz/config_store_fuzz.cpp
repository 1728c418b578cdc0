// The configuration store on any configuration.xml: the settings are read (falling back
// where the file cannot be read), written back, and read again to the same values.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/config_store.h"
#include "base/app_info.h"
#include "fuzz_util.h"

namespace {

bool Same(const TGatewaySettings& a, const TGatewaySettings& b) {
  return a.LogOn == b.LogOn && a.LogFile == b.LogFile && a.RecvFile == b.RecvFile && a.SendFile == b.SendFile &&
         a.SendLeave == b.SendLeave && a.Port == b.Port && a.PortSpeed == b.PortSpeed && a.Pin == b.Pin &&
         a.Sca == b.Sca && a.NoConfirm == b.NoConfirm && a.ThreeAttempts == b.ThreeAttempts && a.Sent == b.Sent &&
         a.Received == b.Received && a.ToutAfterMsg == b.ToutAfterMsg && a.Language == b.Language;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    setenv("ZEL_REGISTRY_FILE", (fuzz::ScratchDir() + "/registry").c_str(), 1);
    return true;
  }();
  (void)once;
  const std::string folder = fuzz::ScratchDir() + "/";
  const std::string file = folder + "configuration.xml";
  std::remove((fuzz::ScratchDir() + "/registry").c_str());
  std::remove((file + ".bad").c_str());
  fuzz::WriteFile(file, std::string(reinterpret_cast<const char*>(data), size));
  VZelAppInfo info;
  info.AppName = "SMSFuzz";
  TGatewaySettings first;
  {
    TConfigStore store(info, file);
    ReadSettings(store, folder, first);
    WriteSettings(store, first);
    store.Save();
  }
  TGatewaySettings second;
  TConfigStore store(info, file);
  ReadSettings(store, folder, second);
  if (!Same(first, second)) std::abort();  // what was written back reads back differently
  return 0;
}
