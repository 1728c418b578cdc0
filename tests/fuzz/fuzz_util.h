// Small helpers shared by the fuzz targets: a scratch folder that lives as long as the
// fuzzing process, and a reader that cuts the input into the values a target needs.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace fuzz {

// One folder per process under the temporary directory, removed at exit.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    // Memory-backed when the machine has it: the file targets write on every input.
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "zelfuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    static struct Remover {
      std::string path;
      ~Remover() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
      }
    } remover{tmpl};
    return tmpl;
  }();
  return dir;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a literal written without control characters keeps: CR and LF, and 32 upwards.
inline std::string WithoutControls(const std::string& text) {
  std::string r;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 32 || c == '\r' || c == '\n') r += c;
  return r;
}

// Text without the blanks and control characters at its end, which every reader of
// the send and received files ignores at the end of a line.
inline std::string TrimEnd(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  return text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Takes values off the front of the input; once it is used up, zeros and empty strings.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // Bytes up to the next Sep (not included) or the end.
  std::string Piece(char Sep) {
    const std::size_t p = rest_.find(Sep);
    std::string r(rest_.substr(0, p));
    rest_.remove_prefix(p == std::string_view::npos ? rest_.size() : p + 1);
    return r;
  }
  std::string Rest() {
    std::string r(rest_);
    rest_ = {};
    return r;
  }
  bool Empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace fuzz
