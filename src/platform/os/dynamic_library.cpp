#include "platform/os/dynamic_library.h"

#include <dlfcn.h>

#include "platform/os/file.h"

namespace os {

void* LoadLibraryAt(const std::string& Path) {
  // A bare or relative name would be looked up along the library search path; only a
  // file we name exactly is acceptable.
  if (Path.empty() || Path.front() != '/') return nullptr;
  const std::string native = PathToNative(Path);
  return dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(void* Library, const char* Name) {
  if (!Library || !Name) return nullptr;
  return dlsym(Library, Name);
}

void FreeLoadedLibrary(void* Library) {
  if (Library) dlclose(Library);
}

}  // namespace os
