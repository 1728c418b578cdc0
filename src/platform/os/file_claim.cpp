// Open-file-description locks (F_OFD_SETLK) and /proc/self/fd for the file claim.
#include "platform/os/file_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace os {
namespace {

// The claim's byte and, before it, the byte that makes taking it one step.
constexpr off_t kClaimAt = std::numeric_limits<off_t>::max();
constexpr off_t kTakeAt = kClaimAt - 1;

bool SetLock(int Fd, short Type, off_t At) {
  struct flock fl {};
  fl.l_type = Type;
  fl.l_whence = SEEK_SET;
  fl.l_start = At;
  fl.l_len = 1;
  int rc;
  do rc = fcntl(Fd, F_OFD_SETLK, &fl);
  while (rc < 0 && errno == EINTR);
  return rc == 0;
}

// Another open file holds a lock on the claim's byte.
bool ClaimedByOther(int Fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kClaimAt;
  fl.l_len = 1;
  return fcntl(Fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// The file Fd has open, opened anew (the file itself, whatever its names are now).
int Reopen(int Fd, int Flags) {
  const std::string path = "/proc/self/fd/" + std::to_string(Fd);
  int fd;
  do fd = ::open(path.c_str(), Flags | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool SameFile(int Fd, const struct stat& St) {
  struct stat mine {};
  return fstat(Fd, &mine) == 0 && mine.st_dev == St.st_dev && mine.st_ino == St.st_ino;
}

}  // namespace

FileClaim::~FileClaim() { Release(); }

void FileClaim::Release() {
  held_.Close();
  lent_ = nullptr;
  StopWatching();
  path_.clear();
}

void FileClaim::StopWatching() {
  if (watch_ >= 0) ::close(watch_);
  watch_ = -1;
}

void FileClaim::Watch(int Fd) {
  StopWatching();
  // Path-only: it keeps no open of the file that would count against its holder's
  // write lease, and holds no lock.
  watch_ = Reopen(Fd, O_PATH);
}

FileClaim::Result FileClaim::Claim(const std::string& Path) {
  if (Path != path_) {
    Release();
    path_ = Path;
  }
  err_ = 0;
  const std::string native = PathToNative(Path);
  if (native.empty() || native.find('\0') != std::string::npos) return Result::NoFile;
  struct stat st {};
  if (::stat(native.c_str(), &st) < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Result::NoFile;
    err_ = errno;
    return Result::Failed;
  }
  if (S_ISDIR(st.st_mode)) return Result::NoFile;
  if (lent_) return SameFile(lent_->fd_, st) ? Result::Held : Result::Elsewhere;
  if (held_.IsOpen()) {
    if (SameFile(held_.fd_, st)) return Result::Held;
    // The name names another file now: the old claim stays until the new one is
    // taken, so that a claimant watching the old file never sees this one gone.
  } else if (watch_ >= 0 && !SameFile(watch_, st)) {
    const int fd = Reopen(watch_, O_RDONLY);
    const bool claimed = fd >= 0 && ClaimedByOther(fd);
    if (fd >= 0) ::close(fd);
    if (claimed) return Result::Elsewhere;  // its holder lives, and moves to the new file
    StopWatching();
  }
  return Take(native);
}

FileClaim::Result FileClaim::Take(const std::string& Native) {
  int ro;
  do ro = ::open(Native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  while (ro < 0 && errno == EINTR);
  if (ro < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Result::NoFile;
    err_ = errno;
    return Result::Failed;
  }
  const auto elsewhere = [&](int Rw) {
    if (Rw >= 0) ::close(Rw);
    held_.Close();  // the old file, if any: the new one has its holder
    Watch(ro);
    ::close(ro);
    return Result::Elsewhere;
  };
  // A look first, on a read-only open, so that a claimant waiting for its turn does not
  // hold the file open for writing once a second.
  if (ClaimedByOther(ro)) return elsewhere(-1);
  const int rw = Reopen(ro, O_RDWR);
  if (rw < 0) {
    err_ = errno;
    ::close(ro);
    return Result::Failed;
  }
  if (!SetLock(rw, F_WRLCK, kTakeAt)) {
    if (errno == EAGAIN || errno == EACCES) return elsewhere(rw);  // another is taking it now
    err_ = errno;
    ::close(rw);
    ::close(ro);
    return Result::Failed;
  }
  if (ClaimedByOther(rw)) return elsewhere(rw);
  if (!SetLock(ro, F_RDLCK, kClaimAt)) {
    err_ = errno;
    ::close(rw);
    ::close(ro);
    return Result::Failed;
  }
  ::close(rw);  // and the taking lock with it
  held_.Close();
  held_.fd_ = ro;
  StopWatching();
  return Result::Held;
}

FileAttributes FileClaim::Attributes() const { return lent_ ? lent_->Attributes() : held_.Attributes(); }

bool FileClaim::BeginUse(File& F, FileAccess Access, FileShare Share) {
  F.Close();
  if (!held_.IsOpen()) return F.Fail(EBADF);
  if (!F.Open("/proc/self/fd/" + std::to_string(held_.fd_), Access, Share, FileDisposition::OpenExisting)) return false;
  if (!SetLock(F.fd_, F_RDLCK, kClaimAt)) {
    const int err = errno;
    F.Close();
    return F.Fail(err);
  }
  held_.Close();
  lent_ = &F;
  return true;
}

void FileClaim::EndUse(File& F) {
  if (lent_ != &F) return;
  lent_ = nullptr;
  if (!F.IsOpen()) return;
  const int ro = Reopen(F.fd_, O_RDONLY);
  if (ro >= 0 && SetLock(ro, F_RDLCK, kClaimAt)) {
    held_.Close();
    held_.fd_ = ro;
    return;
  }
  if (ro >= 0) ::close(ro);
  // The use's own descriptor keeps the claim; the flock its share mode took goes.
  flock(F.fd_, LOCK_UN);
  held_ = std::move(F);
}

}  // namespace os
