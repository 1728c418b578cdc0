// Files as the program opens them: an access, a share mode and a creation disposition,
// on open(2). Sharing is enforced among cooperating openers with advisory flock on the
// open file (other programs that take no lock are not held off):
//   share none (exclusive)        -> LOCK_EX, whatever the access
//   share read, opener writes     -> LOCK_EX   (readers that deny writing are held off)
//   share read, opener only reads -> LOCK_SH   (several such readers may coexist)
//   share read and write          -> no lock
// A lock that is held elsewhere makes Open fail at once with SharingViolation.
//
// Paths are 8-bit text in the process's ANSI code page (codepage.h) like every other
// string in the program; they are converted to UTF-8 when the file is opened. Files are
// created mode 0644, or 0600 when asked (files that hold secrets).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

enum class FileAccess { Read, Write, ReadWrite };
enum class FileShare { None, Read, ReadWrite };
enum class FileDisposition {
  CreateNew,         // fails with AlreadyExists when the file exists
  CreateAlways,      // creates, or truncates an existing file
  OpenExisting,      // fails with NotFound when missing
  OpenAlways,        // opens, or creates when missing
  TruncateExisting,  // opens an existing file and truncates it
};
enum class FileError { None, NotFound, AlreadyExists, SharingViolation, AccessDenied, IsDirectory, Other };

// The attribute block of a file or directory; exists false when stat failed.
struct FileAttributes {
  bool exists = false;
  bool isDirectory = false;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;  // since 1970-01-01 UTC
  std::int64_t ctimeNs = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
};

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path; false on failure with Error()/ErrorNumber() set. Closes any file open.
  bool Open(const std::string& path, FileAccess access, FileShare share, FileDisposition disposition,
            bool privateMode = false);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Each returns false (or -1) on failure with the error set. Read and Write loop over
  // short transfers and EINTR; Read stops early only at the end of the file.
  std::int64_t Size();
  bool Seek(std::int64_t offset);  // from the start
  bool SeekToEnd();
  std::int64_t Position();
  std::int64_t Read(std::string& out, std::size_t count);  // appends; bytes read or -1
  bool ReadAll(std::string& out);                          // from the current position to the end
  bool Write(std::string_view bytes);
  bool Truncate();  // end of file := current position
  bool SetSize(std::int64_t size);
  bool Flush();     // fsync
  // Writes Bytes at the end of the file as it is at that moment, in one step with respect
  // to other programs appending to it (O_APPEND); End: the offset just after them. A full
  // disk can take part of them: false, and Landed (when asked for) is how many bytes did
  // land, End then just after them.
  bool Append(std::string_view bytes, std::int64_t& end, std::int64_t* landed = nullptr);
  // Sets aside room on the disk for Length bytes from Offset without changing the size,
  // so that a later write there cannot fail for want of space half-way through. True
  // also where the file system cannot set room aside; false when there is no room.
  bool Reserve(std::int64_t offset, std::int64_t length);
  // Cuts the file to size, only while no other descriptor has the file open and none can
  // be opened meanwhile (a write lease: another program's open waits until the cut is
  // done), and only if the file is still expected bytes long; nobody can append between
  // the look and the cut. False when it was not cut: another descriptor has the file open
  // (this process's own included), the file system or the file's owner allows no lease,
  // or its length changed.
  bool SetSizeAlone(std::int64_t expected, std::int64_t size);
  // Removes the file system's whole blocks that lie inside [from, to) and end before the
  // file's end, and moves what follows them down; the file system does it in one step
  // with respect to every write, appends included. The bytes removed; 0 when none could
  // be (too short a range, or a file system that cannot).
  std::int64_t RemoveBlocks(std::int64_t from, std::int64_t to);

  // The attribute block of the open file (exists false when it cannot be had).
  FileAttributes Attributes() const;

  FileError Error() const { return error_; }
  int ErrorNumber() const { return errno_; }

 private:
  friend class FileClaim;
  bool Fail(int err);
  int fd_ = -1;
  FileError error_ = FileError::None;
  int errno_ = 0;
};

FileAttributes GetFileAttributes(const std::string& path);

bool FileExists(const std::string& path);       // a file, not a directory
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);  // replaces to
bool CreateDirectories(const std::string& path);  // mode 0700 for the new ones
// fsync of the folder that holds path, so that a file made, renamed or removed there
// stays so after a power loss.
bool SyncFolderOf(const std::string& path);

// Whole-file helpers. ReadWholeFile shares reading and writing (takes no lock).
// WriteFileAtomic writes a temporary file beside path and renames it over path, so on
// any failure the old content stays; mode 0600 when privateMode, else the replaced
// file's mode and owner (0644 for a new file).
bool ReadWholeFile(const std::string& path, std::string& out);
bool WriteFileAtomic(const std::string& path, std::string_view bytes, bool privateMode = false);
// A small file that holds some state of the program: written whole as above, and
// deleted (or found gone) when there is none. False when that failed.
bool ReplaceOrDeleteFile(const std::string& path, std::string_view bytes);

// Names (not paths) of the entries in folder whose name ends with suffix (compared
// ASCII case-insensitively; empty suffix: all), regular files only, sorted bytewise.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix);

// An 8-bit path (ANSI code page) as the UTF-8 bytes the system wants, and back.
std::string PathToNative(const std::string& path);
std::string PathFromNative(const std::string& native);

}  // namespace os
