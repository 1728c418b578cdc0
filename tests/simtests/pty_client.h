// A minimal client side of a pseudo-terminal for the simulator's end-to-end
// tests: open the slave raw, write, and read until an expected text arrives.
#pragma once

#include <string>

namespace simtest {

class PtyClient {
 public:
  ~PtyClient();
  bool Open(const std::string& path);
  void Close();
  bool Write(const std::string& bytes);
  // Reads until `text` appears in what was read since the last call (or the
  // time runs out); returns everything read. `hangup` reports EIO/POLLHUP.
  std::string ReadUntil(const std::string& text, int timeoutMs);
  bool hangup() const { return hangup_; }

 private:
  int fd_ = -1;
  bool hangup_ = false;
};

}  // namespace simtest
