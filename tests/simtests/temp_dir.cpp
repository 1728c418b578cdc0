// Temporary folders and file helpers of the simulator's end-to-end tests.
#include "temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace simtest {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "simtest-XXXXXX").string();
  // The constructor throws when the folder cannot be created, so a TempDir always has a real
  // folder.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing, even when the folder is already
  // gone.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  std::filesystem::path p = path_ / name;
  // Parent folders are created, so a name containing slashes still works.
  std::filesystem::create_directories(p.parent_path());
  // Binary mode keeps the content byte for byte. The temporary stream is closed at the end of this
  // statement, so the file is complete when its path is returned.
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened inserts nothing, so the result is empty.
  s << f.rdbuf();
  return s.str();
}

}  // namespace simtest
