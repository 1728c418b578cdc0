// A file stream opened with explicit access, share mode and creation disposition
// (platform/os/file.h), owning its file and closing it when destroyed. Failing to open
// raises EFCreateError naming the file; the send file, the received file and the XML
// tree open their files through it.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/os/file.h"

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The file could not be opened or created; FileName() is the name as given.
class EFCreateError : public EStreamError {
 public:
  EFCreateError(const std::string& FileName, const std::string& Message)
      : EStreamError(Message), FileName_(FileName) {}
  const std::string& FileName() const { return FileName_; }

 private:
  std::string FileName_;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Flags and attributes of a new file. FILE_FLAG_PRIVATE creates it mode 0600 (for
// files that hold secrets); the rest is kept for callers' sake and has no effect here.
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr std::uint32_t FILE_FLAG_PRIVATE = 0x00010000;

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TZelFileStream {
 public:
  // Opens or creates FileName with exactly these values; EFCreateError on failure, with
  // the message "Cannot create file "<name>". <system error text>".
  TZelFileStream(const std::string& FileName, std::uint32_t FlagsAndAttributes,
                 os::FileDisposition CreationDisposition, os::FileShare ShareMode,
                 os::FileAccess DesiredAccess);
  // The same with read and write access.
  static TZelFileStream CreateReadWrite(const std::string& FileName, std::uint32_t FlagsAndAttributes,
                                        os::FileDisposition CreationDisposition, os::FileShare ShareMode);
  TZelFileStream(TZelFileStream&&) noexcept = default;
  TZelFileStream& operator=(TZelFileStream&&) noexcept = default;
  ~TZelFileStream() = default;  // the file closes with its handle

  const std::string& FileName() const { return FileName_; }
  os::File& Handle() { return File_; }

  // Appends up to Count bytes to Out; the number read (0 at the end) or -1 on failure.
  std::int64_t Read(std::string& Out, std::size_t Count);
  // Exactly Count bytes or EReadError.
  void ReadBuffer(std::string& Out, std::size_t Count);
  // From the position to the end; false on failure.
  bool ReadAll(std::string& Out);
  // Writes all of Bytes; false on failure.
  bool Write(std::string_view Bytes);
  // Write or EWriteError.
  void WriteBuffer(std::string_view Bytes);

  // The new position from the start, -1 on failure (a position before the start fails).
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin);
  std::int64_t Position();
  std::int64_t Size();
  // The end of the file moves to NewSize (truncating or extending); the position is then
  // NewSize. EWriteError on failure.
  void SetSize(std::int64_t NewSize);
  // Makes what was written durable (fsync); false on failure.
  bool Flush();

 private:
  TZelFileStream() = default;
  [[noreturn]] void Fail(bool Reading) const;
  std::string FileName_;
  os::File File_;
};
