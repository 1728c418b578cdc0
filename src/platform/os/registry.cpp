// The registry store's file format, one record a line:
//   ZELREG 1                       first line
//   K <path>                       a key (its full path, parts joined by '\')
//   S|I|B <name> <data>            a value of the key above: string, integer, binary
// Every field is escaped: bytes up to the blank, from DEL up, and '%' are written as
// %XX; an empty field is a lone "%". So any byte string, NUL included, survives.
#include "platform/os/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/file.h"
#include "platform/os/native_file.h"

namespace os {
namespace {

// Modify writes this as the first line; Parse skips the first line only when it equals this, and
// otherwise reads it as an ordinary record.
constexpr const char* kHeader = "ZELREG 1";

// Only the member matching type carries meaning: data for string and binary values, integer for
// integers.
struct Value {
  std::string name;
  RegDataType type = RegDataType::String;
  std::string data;  // string and binary
  std::int32_t integer = 0;
};

// A key owns its subkeys; the nameless Key at the top of a tree is the root. Names match
// case-insensitively but keep the spelling they were created with.
struct Key {
  std::string name;
  std::vector<std::unique_ptr<Key>> keys;
  std::vector<Value> values;
};

// Folds only ASCII letters, so bytes from 0x80 up compare byte for byte.
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Lower(static_cast<unsigned char>(x)) == Lower(static_cast<unsigned char>(y));
         });
}

Key* FindKey(Key& parent, const std::string& name) {
  for (auto& k : parent.keys)
    if (SameName(k->name, name)) return k.get();
  return nullptr;
}

Value* FindValue(Key& key, const std::string& name) {
  for (Value& v : key.values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter: `\A\\B\`
// gives {"A", "B"}, and an empty path gives no parts, meaning the root.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('\\', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) {
    if (!s.empty()) s += '\\';
    s += p;
  }
  return s;
}

// Escaping leaves no blank or newline inside a field, so one blank separates fields and one
// newline ends a record: "a b%" becomes "a%20b%25".
std::string Escape(std::string_view s) {
  if (s.empty()) return "%";
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == '%') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  // The lone "%" is the empty field; every other '%' must start a hex pair.
  if (s == "%") return true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A '%' needs two more characters, so "a%" and "%4" fail the whole field.
    if (i + 2 >= s.size()) return false;
    const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// A decimal integer of the 32-bit range, optionally signed, nothing else.
bool ParseInt32(std::string_view s, std::int32_t& out) {
  if (s.empty()) return false;
  std::size_t i = 0;
  bool neg = false;
  // A bare sign is refused below. Leading zeros are accepted: "007" gives 7.
  if (s[0] == '-' || s[0] == '+') neg = s[i++] == '-';
  if (i == s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Stops once the magnitude passes 2147483648, the largest any int32 has, so v cannot overflow
    // on long digit strings; "+2147483648" still fails the range check below.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

// Depth-first: each key below the root gets a K line with its full path, then its values, then its
// subkeys. A key without values still gets its line, so empty keys survive a reload. The root has
// no line, so its values are never written. path holds the names down to key and is restored after
// each child.
void Serialize(const Key& key, std::vector<std::string>& path, std::string& out) {
  if (!path.empty()) {
    out += "K " + Escape(JoinPath(path)) + "\n";
    for (const Value& v : key.values) {
      switch (v.type) {
        case RegDataType::Integer: out += "I " + Escape(v.name) + " " + std::to_string(v.integer) + "\n"; break;
        case RegDataType::Binary: out += "B " + Escape(v.name) + " " + Escape(v.data) + "\n"; break;
        default: out += "S " + Escape(v.name) + " " + Escape(v.data) + "\n"; break;
      }
    }
  }
  for (const auto& k : key.keys) {
    path.push_back(k->name);
    Serialize(*k, path, out);
    path.pop_back();
  }
}

// Finds or creates each part in turn and never returns nullptr; with no parts it returns root. New
// keys take the spelling passed in.
Key* CreatePath(Key& root, const std::vector<std::string>& parts) {
  Key* k = &root;
  for (const std::string& p : parts) {
    Key* next = FindKey(*k, p);
    if (!next) {
      k->keys.push_back(std::make_unique<Key>());
      next = k->keys.back().get();
      next->name = p;
    }
    k = next;
  }
  return k;
}

// The read-only counterpart: nullptr as soon as one part is missing, root for no parts.
Key* WalkPath(Key& root, const std::vector<std::string>& parts) {
  Key* k = &root;
  for (const std::string& p : parts) {
    k = FindKey(*k, p);
    if (!k) return nullptr;
  }
  return k;
}

// Lines that do not parse are skipped: a damaged line loses that entry, not the store.
void Parse(const std::string& text, Key& root) {
  std::size_t pos = 0;
  bool first = true;
  Key* current = nullptr;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (first) {
      first = false;
      if (line == kHeader) continue;
    }
    // A record is a type letter, a blank and at least one more byte; a later "ZELREG 1" line is
    // skipped here.
    if (line.size() < 3 || line[1] != ' ') continue;
    const std::string_view rest = line.substr(2);
    if (line[0] == 'K') {
      std::string path;
      // A K line creates its key and makes it the target of the value lines after it. A path that
      // fails to unescape leaves no target, so values up to the next good K line are dropped.
      current = Unescape(rest, path) ? CreatePath(root, SplitPath(path)) : nullptr;
      // A path with no parts, such as `\`, would be the root, whose values Serialize never writes,
      // so those values are dropped too.
      if (current == &root) current = nullptr;
      continue;
    }
    if (!current) continue;
    const std::size_t sp = rest.find(' ');
    if (sp == std::string_view::npos) continue;
    Value v;
    if (!Unescape(rest.substr(0, sp), v.name)) continue;
    const std::string_view data = rest.substr(sp + 1);
    if (line[0] == 'I') {
      v.type = RegDataType::Integer;
      if (!ParseInt32(data, v.integer)) continue;
    } else if (line[0] == 'S' || line[0] == 'B') {
      v.type = line[0] == 'S' ? RegDataType::String : RegDataType::Binary;
      if (!Unescape(data, v.data)) continue;
    } else {
      continue;
    }
    // A repeated name within one key keeps the last line's value in the first one's position.
    if (Value* old = FindValue(*current, v.name)) *old = std::move(v);
    else current->values.push_back(std::move(v));
  }
}

// ZEL_REGISTRY_FILE wins when set and non-empty. Otherwise XDG_CONFIG_HOME is used only when
// absolute, else $HOME/.config, else /tmp/.config; HOME=/home/u gives
// /home/u/.config/zel/registry.
std::string StorePathNative() {
  if (const char* env = std::getenv("ZEL_REGISTRY_FILE"); env && *env) return env;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return base + "/zel/registry";
}

// Creates each ancestor from the top with mode 0700 and tolerates existing ones: for "/a/b/f" it
// makes "/a", then "/a/b". A file in "/" or without any folder needs nothing.
bool MakeParentDirs(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string dir = file.substr(0, slash);
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    if (::mkdir(dir.substr(0, i).c_str(), 0700) < 0 && errno != EEXIST) return false;
  }
  return true;
}

// Sysfs attributes end in a newline, and trimming it lets the type compare with "0". An unreadable
// file gives an empty string.
std::string ReadSysFile(const std::string& path) {
  std::string s;
  if (!ReadNativeFile(path, s)) return {};
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The serial devices the kernel knows: tty class entries backed by a device, less
// the legacy 8250 slots that have no UART behind them (port type 0).
void SynthesiseSerialComm(Key& root) {
  // Rebuilt on each load of the local-machine root. Each device becomes a string value named
  // `\Device\<name>` holding /dev/<name>, sorted by name because readdir order is unspecified.
  Key* k = CreatePath(root, {"HARDWARE", "DEVICEMAP", "SERIALCOMM"});
  std::vector<std::string> names;
  if (DIR* dir = opendir("/sys/class/tty")) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.empty() || name[0] == '.') continue;
      const std::string base = "/sys/class/tty/" + name;
      struct stat st {};
      // Only entries with a device link are listed.
      if (stat((base + "/device").c_str(), &st) < 0) continue;
      const std::string type = ReadSysFile(base + "/type");
      // A missing type file keeps the entry; only an explicit "0" drops it.
      if (type == "0") continue;
      names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    Value v;
    v.name = "\\Device\\" + n;
    v.type = RegDataType::String;
    v.data = "/dev/" + n;
    k->values.push_back(std::move(v));
  }
}

}  // namespace

// One store per root. The current-user root is backed by a file that other processes also write,
// and the local-machine root by the synthesised tree. tree caches it and Load refreshes it.
// current holds the open key as parts, walked anew on each access, so a key deleted elsewhere
// reads as missing.
struct RegistryStore::Impl {
  RegRoot root;
  std::string file;  // native path; empty for the local-machine root
  Key tree;
  bool loaded = false;
  // Identity of the file the tree was read from, to notice writes by others.
  ino_t ino = 0;
  off_t size = -1;
  // -1 before the first load; -2 records that the file was absent at the last load, so Load can
  // skip re-reading while it stays absent.
  std::int64_t mtimeNs = -1, ctimeNs = -1;
  std::vector<std::string> current;  // parts of the open key

  // force always re-reads. Otherwise the cache is kept while inode, size, mtime and ctime all
  // match, or while the file stays absent; any difference rebuilds the tree from scratch.
  void Load(bool force) {
    if (root == RegRoot::LocalMachine) {
      if (loaded && !force) return;
      tree = Key{};
      SynthesiseSerialComm(tree);
      loaded = true;
      return;
    }
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;
    // Whole nanoseconds, so two writes in the same second still differ: 5 s and 20 ns give
    // 5000000020.
    const std::int64_t m = exists ? st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec : -2;
    const std::int64_t c = exists ? st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec : -2;
    if (!force && loaded && exists && st.st_ino == ino && st.st_size == size && m == mtimeNs && c == ctimeNs) return;
    if (!force && loaded && !exists && mtimeNs == -2) return;
    tree = Key{};
    std::string text;
    if (exists && ReadNativeFile(file, text)) Parse(text, tree);
    ino = exists ? st.st_ino : 0;
    size = exists ? st.st_size : -1;
    mtimeNs = m;
    ctimeNs = c;
    loaded = true;
  }

  // Runs change on the freshest tree under the store's lock and saves the result.
  template <class F>
  auto Modify(F change) {
    // The lock is taken before the forced reload so that change() sees every write another process
    // has finished. The save happens before the lock is released, so no writer interleaves. The
    // lock is a separate file because the store itself is replaced by rename.
    if (root == RegRoot::LocalMachine) throw RegistryError("the local-machine keys are read-only");
    if (!MakeParentDirs(file)) throw RegistryError("cannot create the folder of " + file);
    const std::string lockPath = file + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) throw RegistryError("cannot open " + lockPath + ": " + std::strerror(errno));
    // Retries only when a signal interrupts the wait.
    while (flock(lockFd, LOCK_EX) < 0 && errno == EINTR) {
    }
    // Closing the descriptor releases the flock, also when change() or the save throws.
    struct Unlock {
      int fd;
      ~Unlock() { ::close(fd); }
    } unlock{lockFd};
    Load(true);
    auto result = change();
    std::string text = std::string(kHeader) + "\n";
    std::vector<std::string> path;
    Serialize(tree, path, text);
    if (!WriteNativeFileAtomic(file, text, true))
      throw RegistryError("cannot save " + file + ": " + std::strerror(errno));
    // Makes Load re-read the file just written, so the cached identity is the new file's and later
    // unforced loads skip parsing.
    loaded = false;  // the next read takes the file's new identity
    Load(false);
    return result;
  }

  Key* Current() { return WalkPath(tree, current); }

  void SetValue(const std::string& name, RegDataType type, const std::string& data, std::int32_t integer) {
    Modify([&] {
      Key* k = CreatePath(tree, current);  // recreated when another store deleted it
      Value* v = FindValue(*k, name);
      if (!v) {
        // A new value takes the name's spelling as given; an existing one keeps its spelling and
        // position but takes the new type.
        k->values.push_back(Value{name, type, {}, 0});
        v = &k->values.back();
      }
      v->type = type;
      v->data = data;
      v->integer = integer;
      return true;
    });
  }

  std::vector<std::string> Resolve(const std::string& path) const {
    // A leading backslash starts at the root, otherwise the path is relative to the open key: with
    // A\B open, "C" gives A\B\C and "\C" gives C.
    std::vector<std::string> parts = (!path.empty() && path[0] == '\\') ? std::vector<std::string>{} : current;
    for (std::string& p : SplitPath(path)) parts.push_back(std::move(p));
    return parts;
  }
};

RegistryStore::RegistryStore(RegRoot root) : impl_(std::make_unique<Impl>()) {
  impl_->root = root;
  // The local-machine root has no file, and Modify refuses to write to it.
  if (root == RegRoot::CurrentUser) impl_->file = StorePathNative();
}

RegistryStore::~RegistryStore() = default;

std::string RegistryStore::StoreFilePath() { return StorePathNative(); }

bool RegistryStore::OpenKey(const std::string& path, bool canCreate) {
  // Forced, so opening reads the file afresh instead of trusting the cached identity.
  impl_->Load(true);
  std::vector<std::string> parts = impl_->Resolve(path);
  if (!WalkPath(impl_->tree, parts)) {
    // The local-machine tree is never extended. For the current-user root the whole missing path
    // is created and saved before the key counts as open.
    if (!canCreate || impl_->root == RegRoot::LocalMachine) return false;
    impl_->Modify([&] { return CreatePath(impl_->tree, parts) != nullptr; });
  }
  impl_->current = std::move(parts);
  // Joined from the resolved parts, so it has no leading or doubled backslashes and keeps the
  // spelling asked for.
  currentPath_ = JoinPath(impl_->current);
  return true;
}

bool RegistryStore::OpenKeyReadOnly(const std::string& path) { return OpenKey(path, false); }

void RegistryStore::CloseKey() {
  impl_->current.clear();
  currentPath_.clear();
}

bool RegistryStore::KeyExists(const std::string& path) {
  impl_->Load(false);
  return WalkPath(impl_->tree, impl_->Resolve(path)) != nullptr;
}

bool RegistryStore::DeleteKey(const std::string& path) {
  const std::vector<std::string> parts = impl_->Resolve(path);
  // Empty only for the root, as for "\" or for "" with no key open, and the root is never deleted;
  // "" with a key open names that key.
  if (parts.empty()) return false;
  impl_->Load(false);
  // A missing key returns without taking the lock or rewriting the file. Inside Modify the walk is
  // repeated on the reloaded tree, since another process may have deleted the key meanwhile.
  if (!WalkPath(impl_->tree, parts)) return false;
  return impl_->Modify([&] {
    std::vector<std::string> parentParts(parts.begin(), parts.end() - 1);
    Key* parent = WalkPath(impl_->tree, parentParts);
    if (!parent) return false;
    auto& keys = parent->keys;
    const auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return SameName(k->name, parts.back()); });
    if (it == keys.end()) return false;
    // Erasing the owning pointer destroys the whole subtree.
    keys.erase(it);
    return true;
  });
}

bool RegistryStore::ValueExists(const std::string& name) { return GetDataType(name) != RegDataType::None; }

RegDataType RegistryStore::GetDataType(const std::string& name) {
  impl_->Load(false);
  Key* k = impl_->Current();
  Value* v = k ? FindValue(*k, name) : nullptr;
  return v ? v->type : RegDataType::None;
}

std::string RegistryStore::ReadString(const std::string& name, const std::string& def) {
  impl_->Load(false);
  Key* k = impl_->Current();
  Value* v = k ? FindValue(*k, name) : nullptr;
  if (!v) return def;
  // An integer reads as its decimal text, so -5 gives "-5"; binary data comes back as stored.
  return v->type == RegDataType::Integer ? std::to_string(v->integer) : v->data;
}

std::int32_t RegistryStore::ReadInteger(const std::string& name, std::int32_t def) {
  impl_->Load(false);
  Key* k = impl_->Current();
  Value* v = k ? FindValue(*k, name) : nullptr;
  if (!v) return def;
  if (v->type == RegDataType::Integer) return v->integer;
  std::int32_t n;
  // A string converts only when it is a whole decimal int32: "42" gives 42, while "42 " and binary
  // values give def.
  return (v->type == RegDataType::String && ParseInt32(v->data, n)) ? n : def;
}

std::string RegistryStore::ReadBinary(const std::string& name) {
  impl_->Load(false);
  Key* k = impl_->Current();
  Value* v = k ? FindValue(*k, name) : nullptr;
  if (!v) return {};
  if (v->type == RegDataType::Integer) {
    // Four bytes, least significant first: 0x01020304 gives 04 03 02 01.
    const std::uint32_t u = static_cast<std::uint32_t>(v->integer);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
  }
  return v->data;
}

void RegistryStore::WriteString(const std::string& name, const std::string& value) {
  impl_->SetValue(name, RegDataType::String, value, 0);
}

void RegistryStore::WriteInteger(const std::string& name, std::int32_t value) {
  impl_->SetValue(name, RegDataType::Integer, std::string(), value);
}

void RegistryStore::WriteBinary(const std::string& name, const std::string& bytes) {
  impl_->SetValue(name, RegDataType::Binary, bytes, 0);
}

bool RegistryStore::DeleteValue(const std::string& name) {
  // Checked on the cached tree, so a missing value takes no lock; Modify looks again in the
  // reloaded tree.
  if (!ValueExists(name)) return false;
  return impl_->Modify([&] {
    Key* k = impl_->Current();
    if (!k) return false;
    auto it = std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return SameName(v.name, name); });
    if (it == k->values.end()) return false;
    k->values.erase(it);
    return true;
  });
}

// Stored order and spelling: file order after a load, with new values appended.
std::vector<std::string> RegistryStore::GetValueNames() {
  impl_->Load(false);
  std::vector<std::string> names;
  if (Key* k = impl_->Current())
    for (const Value& v : k->values) names.push_back(v.name);
  return names;
}

std::vector<std::string> RegistryStore::GetKeyNames() {
  impl_->Load(false);
  std::vector<std::string> names;
  if (Key* k = impl_->Current())
    for (const auto& c : k->keys) names.push_back(c->name);
  return names;
}

}  // namespace os
