// open(2), flock(2) and stat(2) for the program's files live here.
#include "platform/os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/os/codepage.h"
#include "platform/os/native_file.h"

namespace os {
namespace {

// Maps an errno value onto FileError; any value not listed becomes Other, and 0 becomes None.
FileError ErrorOf(int err) {
  switch (err) {
    case 0: return FileError::None;
    case ENOENT: case ENOTDIR: return FileError::NotFound;
    case EEXIST: return FileError::AlreadyExists;
    case EWOULDBLOCK: return FileError::SharingViolation;
    case EACCES: case EPERM: case EROFS: return FileError::AccessDenied;
    case EISDIR: return FileError::IsDirectory;
    default: return FileError::Other;
  }
}

// 0 means Open takes no lock at all (share read and write); the final return is reached only for a
// value outside the enumeration.
int LockFor(FileAccess access, FileShare share) {
  switch (share) {
    case FileShare::None: return LOCK_EX;
    case FileShare::Read: return access == FileAccess::Read ? LOCK_SH : LOCK_EX;
    case FileShare::ReadWrite: return 0;
  }
  return 0;
}

// Neither truncating disposition asks open for O_TRUNC: Open truncates only after the lock is
// taken. O_CLOEXEC keeps the descriptor, and its lock, out of child programs.
int OpenFlags(FileAccess access, FileDisposition disposition) {
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  switch (disposition) {
    case FileDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case FileDisposition::CreateAlways: flags |= O_CREAT; break;  // truncated once locked
    case FileDisposition::OpenExisting: break;
    case FileDisposition::OpenAlways: flags |= O_CREAT; break;
    case FileDisposition::TruncateExisting: break;
  }
  return flags;
}

// Numbers temporary files so that threads of one process writing the same path at once get
// different temporary names.
std::atomic<unsigned> g_tempCounter{0};

}  // namespace

// Both directions go through the ANSI code page, so a path converts back byte for byte.
std::string PathToNative(const std::string& path) { return CodePageToUtf8(CP_ACP, path); }
std::string PathFromNative(const std::string& native) { return Utf8ToCodePage(CP_ACP, native); }

File::~File() { Close(); }

// The moved-from object gets fd_ -1, so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(other.fd_), error_(other.error_), errno_(other.errno_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    error_ = other.error_;
    errno_ = other.errno_;
    other.fd_ = -1;
  }
  return *this;
}

// Returns false so that callers can write return Fail(e); the raw errno is kept next to the mapped
// error.
bool File::Fail(int err) {
  errno_ = err;
  error_ = ErrorOf(err);
  return false;
}

bool File::Open(const std::string& path, FileAccess access, FileShare share, FileDisposition disposition,
                bool privateMode) {
  Close();
  error_ = FileError::None;
  errno_ = 0;
  const std::string native = PathToNative(path);
  // c_str would cut the path at the NUL and open a different file, so such a path is reported as
  // not found.
  if (native.find('\0') != std::string::npos) return Fail(ENOENT);
  const int fd = ::open(native.c_str(), OpenFlags(access, disposition), privateMode ? 0600 : 0644);
  if (fd < 0) return Fail(errno);
  struct stat st {};
  // Opening a directory read-only succeeds on POSIX, so it is refused here with IsDirectory.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail(EISDIR);
  }
  // flock is tried without blocking and retried only when a signal interrupts it; a lock held
  // elsewhere closes the descriptor and fails with SharingViolation.
  if (const int lock = LockFor(access, share)) {
    int rc;
    do rc = flock(fd, lock | LOCK_NB);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      const int err = errno;
      ::close(fd);
      return Fail(err == EWOULDBLOCK ? EWOULDBLOCK : err);
    }
  }
  // Truncate only once the lock is ours, so a refused opener never destroys the content.
  if (disposition == FileDisposition::CreateAlways || disposition == FileDisposition::TruncateExisting) {
    // A truncating disposition with read-only access fails with AccessDenied after the lock was
    // taken; closing the descriptor releases that lock again.
    if (access == FileAccess::Read) {
      ::close(fd);
      return Fail(EACCES);
    }
    if (ftruncate(fd, 0) < 0) {
      const int err = errno;
      ::close(fd);
      return Fail(err);
    }
  }
  // fd_ is set only on success, so every failed Open leaves the object closed.
  fd_ = fd;
  return true;
}

void File::Close() {
  // Setting fd_ to -1 makes a second Close, and the destructor after Close, do nothing.
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}

std::int64_t File::Size() {
  struct stat st {};
  // The comma expression records EBADF and then yields -1.
  if (fd_ < 0) return Fail(EBADF), -1;
  if (fstat(fd_, &st) < 0) return Fail(errno), -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool File::Seek(std::int64_t offset) {
  if (fd_ < 0) return Fail(EBADF);
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Fail(errno);
  return true;
}

bool File::SeekToEnd() {
  if (fd_ < 0) return Fail(EBADF);
  if (lseek(fd_, 0, SEEK_END) < 0) return Fail(errno);
  return true;
}

std::int64_t File::Position() {
  if (fd_ < 0) return Fail(EBADF), -1;
  const off_t p = lseek(fd_, 0, SEEK_CUR);
  if (p < 0) return Fail(errno), -1;
  return static_cast<std::int64_t>(p);
}

// out grows by count first and is cut back to the bytes actually read; on an error it returns to
// its original size, so no partial bytes stay. Asking 100 bytes with 40 left appends 40 and
// returns 40.
std::int64_t File::Read(std::string& out, std::size_t count) {
  if (fd_ < 0) return Fail(EBADF), -1;
  const std::size_t start = out.size();
  out.resize(start + count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd_, out.data() + start + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      out.resize(start);
      return Fail(err), -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(start + got);
  return static_cast<std::int64_t>(got);
}

// A chunk shorter than 65536 bytes means the end was reached; a file of exactly 65536 bytes takes
// a second Read that returns 0.
bool File::ReadAll(std::string& out) {
  for (;;) {
    const std::int64_t n = Read(out, 65536);
    if (n < 0) return false;
    if (n < 65536) return true;
  }
}

// write may take fewer bytes than given; the loop resumes after them until all are written or an
// error other than EINTR occurs.
bool File::Write(std::string_view bytes) {
  if (fd_ < 0) return Fail(EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno);
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Position records the error itself when it fails, so a closed file fails here with EBADF too.
bool File::Truncate() {
  const std::int64_t pos = Position();
  if (pos < 0) return false;
  if (ftruncate(fd_, static_cast<off_t>(pos)) < 0) return Fail(errno);
  return true;
}

bool File::SetSize(std::int64_t size) {
  if (fd_ < 0) return Fail(EBADF);
  if (size < 0) return Fail(EINVAL);
  if (ftruncate(fd_, static_cast<off_t>(size)) < 0) return Fail(errno);
  return true;
}

// landed is zeroed first so that every failure before the write reports nothing landed. O_APPEND
// is set only for this write and the original flags are restored, so later Write calls go to the
// current position.
bool File::Append(std::string_view bytes, std::int64_t& end, std::int64_t* landed) {
  if (landed) *landed = 0;
  if (fd_ < 0) return Fail(EBADF);
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_APPEND) < 0) return Fail(errno);
  ssize_t n;
  do n = ::write(fd_, bytes.data(), bytes.size());
  while (n < 0 && errno == EINTR);
  // errno is saved before lseek and fcntl can overwrite it. With O_APPEND the position after the
  // write is just past the appended bytes, which is the end reported.
  const int err = errno;
  const off_t pos = lseek(fd_, 0, SEEK_CUR);
  fcntl(fd_, F_SETFL, flags);
  if (n < 0) return Fail(err);
  if (pos < 0) return Fail(errno);
  end = static_cast<std::int64_t>(pos);
  if (landed) *landed = n;
  // A regular file takes a whole append in one write; a short one is an error here,
  // because finishing it with a second write could let another writer in between.
  if (static_cast<std::size_t>(n) != bytes.size()) return Fail(ENOSPC);
  return true;
}

// The write lease is granted only when no other descriptor has the file open, so taking it proves
// nobody else holds the file. err starts as EAGAIN, so a length that no longer matches also fails;
// on Linux EAGAIN equals EWOULDBLOCK and maps to SharingViolation.
bool File::SetSizeAlone(std::int64_t expected, std::int64_t size) {
  if (fd_ < 0) return Fail(EBADF);
  // An open that breaks the lease is told with a signal: SIGIO would end the program,
  // SIGURG is ignored unless the program asks for it. The open waits for the unlock.
  if (fcntl(fd_, F_SETSIG, SIGURG) < 0 || fcntl(fd_, F_SETLEASE, F_WRLCK) < 0) return Fail(errno);
  struct stat st;
  int err = EAGAIN;
  bool cut = false;
  if (fstat(fd_, &st) < 0) {
    err = errno;
  } else if (st.st_size == expected) {
    cut = ftruncate(fd_, static_cast<off_t>(size)) == 0;
    if (!cut) err = errno;
  }
  // The lease is always released before returning, whether or not the cut happened.
  fcntl(fd_, F_SETLEASE, F_UNLCK);
  return cut || Fail(err);
}

// COLLAPSE_RANGE needs an offset and length in whole blocks and a range ending before the file's
// end. With block 4096, from 100, to 10000 and size 20000: first rounds up to 4096, last rounds
// 10000 down to 8192, and 4096 bytes go.
std::int64_t File::RemoveBlocks(std::int64_t from, std::int64_t to) {
  struct stat st;
  if (fd_ < 0 || from < 0 || fstat(fd_, &st) < 0 || st.st_blksize <= 0 || st.st_size <= 0) return 0;
  const std::int64_t block = st.st_blksize;
  const std::int64_t first = (from + block - 1) / block * block;
  // The file system removes no range that reaches the end of the file.
  const std::int64_t last = std::min<std::int64_t>(to, st.st_size - 1) / block * block;
  // A range inside one block, or one starting past the clamped end, removes nothing.
  if (last <= first) return 0;
  int r;
  do r = ::fallocate(fd_, FALLOC_FL_COLLAPSE_RANGE, static_cast<off_t>(first), static_cast<off_t>(last - first));
  while (r < 0 && errno == EINTR);
  // A failure is reported as 0 removed bytes without touching Error().
  return r == 0 ? last - first : 0;
}

// KEEP_SIZE allocates the blocks but leaves the reported size as it was; a zero or negative length
// needs no call.
bool File::Reserve(std::int64_t offset, std::int64_t length) {
  if (fd_ < 0) return Fail(EBADF);
  if (length <= 0) return true;
  int r;
  do r = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
  while (r < 0 && errno == EINTR);
  // A file system without fallocate support counts as success, as the declaration promises.
  if (r == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return true;
  return Fail(errno);
}

bool File::Flush() {
  if (fd_ < 0) return Fail(EBADF);
  if (fsync(fd_) < 0) return Fail(errno);
  return true;
}

namespace {
// Times become nanoseconds since the epoch: 5 s and 250 ns give 5000000250.
FileAttributes AttributesOf(const struct stat& st) {
  FileAttributes a;
  a.exists = true;
  a.isDirectory = S_ISDIR(st.st_mode);
  a.size = static_cast<std::int64_t>(st.st_size);
  a.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  a.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  a.inode = static_cast<std::uint64_t>(st.st_ino);
  a.device = static_cast<std::uint64_t>(st.st_dev);
  return a;
}
}  // namespace

// Any failed stat, or a path with an embedded NUL, gives the default block with exists false; stat
// follows symbolic links.
FileAttributes GetFileAttributes(const std::string& path) {
  struct stat st {};
  const std::string native = PathToNative(path);
  if (native.find('\0') != std::string::npos || stat(native.c_str(), &st) < 0) return FileAttributes();
  return AttributesOf(st);
}

FileAttributes File::Attributes() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) < 0) return FileAttributes();
  return AttributesOf(st);
}

bool FileExists(const std::string& path) {
  const FileAttributes a = GetFileAttributes(path);
  return a.exists && !a.isDirectory;
}

// A failed stat leaves isDirectory false, so no separate exists test is needed.
bool DirectoryExists(const std::string& path) { return GetFileAttributes(path).isDirectory; }

bool DeleteFile(const std::string& path) {
  const std::string native = PathToNative(path);
  return native.find('\0') == std::string::npos && ::unlink(native.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  const std::string a = PathToNative(from), b = PathToNative(to);
  if (a.find('\0') != std::string::npos || b.find('\0') != std::string::npos) return false;
  return ::rename(a.c_str(), b.c_str()) == 0;
}

// Every prefix ending before a slash is made in turn, then the whole path: "/a/b" makes "/a" and
// then "/a/b". Starting at 1 skips the empty prefix of an absolute path.
bool CreateDirectories(const std::string& path) {
  const std::string native = PathToNative(path);
  if (native.empty() || native.find('\0') != std::string::npos) return false;
  for (std::size_t i = 1; i <= native.size(); ++i) {
    if (i < native.size() && native[i] != '/') continue;
    const std::string part = native.substr(0, i);
    // EEXIST is accepted even when the existing entry is a file, which is why the final stat
    // checks that the whole path is a directory.
    if (::mkdir(part.c_str(), 0700) < 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SyncFolderOf(const std::string& path) {
  std::string native = PathToNative(path);
  if (native.find('\0') != std::string::npos) return false;
  const std::size_t slash = native.rfind('/');
  // "x" gives ".", "/x" gives "/", and "a/b/c" gives "a/b".
  native = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : native.substr(0, slash));
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  File f;
  // out is cleared only once the open succeeded, so a file that cannot be opened leaves out
  // untouched.
  if (!f.Open(path, FileAccess::Read, FileShare::ReadWrite, FileDisposition::OpenExisting)) return false;
  out.clear();
  return f.ReadAll(out);
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, bool privateMode) {
  return WriteNativeFileAtomic(PathToNative(path), bytes, privateMode);
}

bool ReplaceOrDeleteFile(const std::string& path, std::string_view bytes) {
  // Empty content deletes the file; a file already gone also counts as success.
  if (bytes.empty()) return DeleteFile(path) || !FileExists(path);
  return WriteFileAtomic(path, bytes);
}

bool ReadNativeFile(const std::string& nativePath, std::string& out) {
  out.clear();
  // errno is set so that callers read the failure the same way as a failed open.
  if (nativePath.find('\0') != std::string::npos) return errno = ENOENT, false;
  const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      // errno is restored because close may overwrite the read's error.
      errno = err;
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteNativeFileAtomic(const std::string& nativePath, std::string_view bytes, bool privateMode) {
  if (nativePath.empty() || nativePath.find('\0') != std::string::npos) return false;
  // The process id and counter keep temporary names distinct across processes and threads; O_EXCL
  // below refuses a name that exists anyway.
  const std::string temp = nativePath + ".tmp" + std::to_string(::getpid()) + "-" +
                           std::to_string(g_tempCounter.fetch_add(1));
  // A file that is replaced keeps its permissions and owner: another program (perhaps
  // another user's) appends to the send file, and must still be able to after a rewrite.
  // A private file is never widened beyond 0600.
  struct stat old {};
  const bool replacing = ::stat(nativePath.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  mode_t mode = privateMode ? 0600 : 0644;
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits of the replaced file.
  if (replacing && !privateMode) mode = old.st_mode & 07777;
  // The temporary file starts as 0600 so its content is never readable more widely before fchmod
  // sets the final mode.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (replacing && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
    (void)!fchown(fd, old.st_uid, old.st_gid);  // only possible with the right to; else ours
  bool ok = fchmod(fd, mode) == 0;  // whatever the umask says
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // fsync before rename makes the new content durable before it takes the old name; a failed close
  // also counts as failure.
  ok = ok && fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), nativePath.c_str()) == 0;
  // On any failure the temporary file is removed and the file at nativePath keeps its old content.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  const std::string native = PathToNative(folder.empty() ? std::string(".") : folder);
  if (native.find('\0') != std::string::npos) return names;
  DIR* dir = opendir(native.c_str());
  if (!dir) return names;
  const std::string nativeSuffix = PathToNative(suffix);
  // Only ASCII letters are folded; bytes of 0x80 and above compare exactly.
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() < nativeSuffix.size()) continue;
    if (!std::equal(nativeSuffix.begin(), nativeSuffix.end(), name.end() - static_cast<long>(nativeSuffix.size()),
                    [&](char a, char b) { return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b)); }))
      continue;
    struct stat st {};
    const std::string full = native + "/" + name;
    // stat follows symbolic links, so a link to a regular file is listed while directories and
    // dangling links are not.
    if (stat(full.c_str(), &st) < 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(PathFromNative(name));
  }
  closedir(dir);
  // Bytes compare as unsigned, because char may be signed and would otherwise sort bytes from 0x80
  // upward before ASCII.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  return names;
}

}  // namespace os
