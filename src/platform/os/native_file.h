// Whole-file reads and atomic rewrites on paths already in the system's form (UTF-8),
// for this layer's own files (the registry store) whose paths come from the
// environment rather than from the program's 8-bit text.
#pragma once
#include <string>
#include <string_view>

namespace os {

// False when the file cannot be opened or read (errno tells why).
bool ReadNativeFile(const std::string& nativePath, std::string& out);
// Writes a temporary file beside nativePath, fsyncs it and renames it over nativePath;
// on failure the old file stays as it was. Mode 0600 when privateMode, else 0644.
bool WriteNativeFileAtomic(const std::string& nativePath, std::string_view bytes, bool privateMode);

}  // namespace os
