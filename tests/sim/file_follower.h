// A consumer of the received file as `tail -F` is one: it keeps its place in the file,
// reads what was added after it, takes a line once its end has come, and notices when
// the file is cut or replaced under it. Polls in a thread of its own until Stop.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class FileFollower {
 public:
  explicit FileFollower(std::string Path) : path_(std::move(Path)), thread_([this] { Run(); }) {}
  ~FileFollower() { Stop(); }
  FileFollower(const FileFollower&) = delete;
  FileFollower& operator=(const FileFollower&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The whole lines read so far, without their ends.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Every byte read, in order (a reader's view of the file).
  std::string Seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  int Cuts() const { return cuts_; }          // the file got shorter than the place reached
  int Replaced() const { return replaced_; }  // another file took its name

 private:
  void Run() {
    int fd = -1;
    off_t at = 0;
    std::string pending;
    while (!stop_) {
      if (fd < 0) fd = ::open(path_.c_str(), O_RDONLY);
      struct stat byName {}, held {};
      if (fd >= 0 && ::fstat(fd, &held) == 0) {
        if (::stat(path_.c_str(), &byName) == 0 && byName.st_ino != held.st_ino) {
          ++replaced_;
          ::close(fd);
          fd = -1;
          at = 0;
          continue;
        }
        if (held.st_size < at) {
          ++cuts_;
          at = 0;
        }
        char buf[65536];
        ssize_t n;
        while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
          at += n;
          std::lock_guard<std::mutex> lock(mutex_);
          seen_.append(buf, static_cast<std::size_t>(n));
          pending.append(buf, static_cast<std::size_t>(n));
          for (std::size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1)) {
            std::string line = pending.substr(0, lf);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(std::move(line));
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd >= 0) ::close(fd);
  }

  std::string path_;
  mutable std::mutex mutex_;
  std::string seen_;
  std::vector<std::string> lines_;
  std::atomic<int> cuts_{0}, replaced_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once everything above is ready
};

// What a reader that got Before from the received file finds in After, where it no
// longer stands as it was read: "" when the same bytes are there, but for PARTIAL lines
// blanked to their own length, and the file only grew behind them.
inline std::string MovedUnderReader(const std::string& Before, const std::string& After) {
  if (After.size() < Before.size()) return "the file was cut from " + std::to_string(Before.size()) + " bytes";
  std::string out;
  for (std::size_t start = 0; start < Before.size();) {
    std::size_t end = Before.find('\n', start);
    end = end == std::string::npos ? Before.size() : end + 1;
    const std::string was = Before.substr(start, end - start), now = After.substr(start, end - start);
    if (now != was) {
      std::string blanked = was;
      for (char& c : blanked)
        if (c != '\r' && c != '\n') c = ' ';
      if (was.rfind("STATE=\"PARTIAL-", 0) != 0 || now != blanked)
        out += "at byte " + std::to_string(start) + " a reader had\n" + was + "now there is\n" + now;
    }
    start = end;
  }
  return out;
}

}  // namespace sim
