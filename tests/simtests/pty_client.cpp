// The pseudo-terminal client of the simulator's end-to-end tests (see pty_client.h).
#include "pty_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace simtest {

PtyClient::~PtyClient() { Close(); }

bool PtyClient::Open(const std::string& path) {
  // Opening again first closes any descriptor held from an earlier Open.
  Close();
  // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. O_NONBLOCK
  // lets ReadUntil wait only in poll.
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return false;
  termios t{};
  tcgetattr(fd_, &t);
  // Raw mode stops the client side from echoing, editing lines or translating CR, so tests compare
  // exactly the bytes the modem sent.
  cfmakeraw(&t);
  tcsetattr(fd_, TCSANOW, &t);
  // The flag is reset for the new connection, so a hangup seen on an earlier one is not reported
  // again.
  hangup_ = false;
  return true;
}

void PtyClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool PtyClient::Write(const std::string& bytes) {
  // Returns true only when the whole string goes out in one write; a partial write counts as
  // failure.
  return fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string PtyClient::ReadUntil(const std::string& text, int timeoutMs) {
  std::string got;
  // The deadline is fixed once, and each poll waits only for the time left before it.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // An empty text never counts as found, so ReadUntil("") reads until the time runs out or the
  // line hangs up, which is how hangups are detected.
  while (fd_ >= 0 && (text.empty() || got.find(text) == std::string::npos)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    // A poll timeout or an interrupted poll just goes round again; the deadline check above ends
    // the loop.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[1024];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      hangup_ = true;
      break;
    }
    // POLLHUP is checked after the read, so data that arrived along with the hangup is still kept.
    if (p.revents & POLLHUP) {
      hangup_ = true;
      break;
    }
  }
  return got;
}

}  // namespace simtest
