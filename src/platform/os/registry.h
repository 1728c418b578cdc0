// The settings store the program keeps per user, in the shape of the platform's
// registry: keys named by backslash-separated paths
// ("Software\ZEL s.r.o.\SMSQuorix\Config"), compared case-insensitively (ASCII letters), each holding typed values.
//
// The current user's keys live in one file, $XDG_CONFIG_HOME/zel/registry (falling
// back to ~/.config), or the file ZEL_REGISTRY_FILE names (tests). Key and value names
// are data in that file, never paths. Every write re-reads the file under a lock,
// applies the change and saves it to a temporary file that is renamed over the old
// one, mode 0600, so a crash never leaves it half-written and two stores (in this
// process or another) see each other's writes: reads re-read the file when it changed.
//
// The local-machine root holds one read-only key, HARDWARE\DEVICEMAP\SERIALCOMM, made
// on each open from /sys/class/tty: one string value per serial device, named
// "\Device\<kernel name>" with the data "/dev/<kernel name>".
//
// Failures: opening a missing key without creating it answers false; a key that
// cannot be created, or a store that cannot be saved, throws RegistryError.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace os {

class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RegRoot { CurrentUser, LocalMachine };
enum class RegDataType { None, String, Integer, Binary };

class RegistryStore {
 public:
  explicit RegistryStore(RegRoot root = RegRoot::CurrentUser);
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // Opens a key: a path starting with '\' is taken from the root, any other from the
  // key now open (the root when none). Empty path parts are skipped. With canCreate the
  // missing keys on the way are created; without it a missing key answers false and the
  // current key stays. The local-machine root never creates.
  bool OpenKey(const std::string& path, bool canCreate);
  bool OpenKeyReadOnly(const std::string& path);
  void CloseKey();  // back to the root
  // Path of the open key as opened, without a leading '\'; empty at the root.
  const std::string& CurrentPath() const { return currentPath_; }

  // Path relative to the open key, or from the root with a leading '\'.
  bool KeyExists(const std::string& path);
  bool DeleteKey(const std::string& path);  // with its subkeys; false when missing

  // Values of the open key. The empty name is the key's default value.
  bool ValueExists(const std::string& name);
  RegDataType GetDataType(const std::string& name);
  // A string value as it is; an integer value as its decimal text; binary as its bytes.
  // Missing: def.
  std::string ReadString(const std::string& name, const std::string& def = std::string());
  // An integer value; a string value holding a decimal integer gives that number; else def.
  std::int32_t ReadInteger(const std::string& name, std::int32_t def = 0);
  std::string ReadBinary(const std::string& name);  // bytes of any type's data; missing: empty
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, std::int32_t value);
  void WriteBinary(const std::string& name, const std::string& bytes);
  bool DeleteValue(const std::string& name);  // false when missing

  // Names in the order they were created.
  std::vector<std::string> GetValueNames();
  std::vector<std::string> GetKeyNames();

  // The file the current user's keys are kept in.
  static std::string StoreFilePath();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string currentPath_;
};

}  // namespace os
