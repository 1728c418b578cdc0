// Libraries loaded at run time (the visual-styles library): opened by absolute path
// only, so the library search path never decides which file is loaded, with every
// symbol bound at once and kept out of the global namespace.
#pragma once
#include <string>

namespace os {

// The library at Path (absolute, in the ANSI code page); nullptr when Path is relative,
// the file is missing or it does not load.
void* LoadLibraryAt(const std::string& Path);
// The address exported under Name; nullptr when Library is nullptr or has no such export.
void* LibrarySymbol(void* Library, const char* Name);
void FreeLoadedLibrary(void* Library);  // nullptr is ignored

}  // namespace os
