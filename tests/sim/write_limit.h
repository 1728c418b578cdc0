// Writes refused the way a full disk refuses them, for as long as the object lives: no
// file of this process may grow past Bytes (the system says "File too large"), and a
// write that crosses the limit stops there, part written. Other processes are not held.
#pragma once
#include <sys/resource.h>

#include <csignal>

namespace sim {

class WriteLimit {
 public:
  explicit WriteLimit(rlim_t Bytes) {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of the process
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit r = old_;
    r.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~WriteLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  WriteLimit(const WriteLimit&) = delete;
  WriteLimit& operator=(const WriteLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace sim
