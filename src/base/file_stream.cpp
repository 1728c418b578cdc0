/*
 * Wraps an os::File opened once in the constructor with the caller's access, share mode and
 * disposition, and keeps the file name for error text. Read, Write, ReadAll and Flush pass the
 * file's own result on. ReadBuffer, WriteBuffer and SetSize turn failure into EReadError or
 * EWriteError through Fail, whose message carries the name and the system error text. Seek works
 * out an absolute target itself before moving the file.
 */
#include "base/file_stream.h"

#include "base/format.h"

TZelFileStream::TZelFileStream(const std::string& FileName, std::uint32_t FlagsAndAttributes,
                               os::FileDisposition CreationDisposition, os::FileShare ShareMode,
                               os::FileAccess DesiredAccess)
    : FileName_(FileName) {
  // Of FlagsAndAttributes only the FILE_FLAG_PRIVATE bit reaches the open call; no other bit is
  // looked at here.
  if (!File_.Open(FileName, DesiredAccess, ShareMode, CreationDisposition,
                  (FlagsAndAttributes & FILE_FLAG_PRIVATE) != 0)) {
    throw EFCreateError(FileName, "Cannot create file \"" + FileName + "\". " + WinErrorText(File_.ErrorNumber()));
  }
}

TZelFileStream TZelFileStream::CreateReadWrite(const std::string& FileName, std::uint32_t FlagsAndAttributes,
                                               os::FileDisposition CreationDisposition, os::FileShare ShareMode) {
  return TZelFileStream(FileName, FlagsAndAttributes, CreationDisposition, ShareMode, os::FileAccess::ReadWrite);
}

void TZelFileStream::Fail(bool Reading) const {
  const std::string text = std::string(Reading ? "Read error on \"" : "Write error on \"") + FileName_ + "\". " +
                           WinErrorText(File_.ErrorNumber());
  if (Reading) throw EReadError(text);
  throw EWriteError(text);
}

std::int64_t TZelFileStream::Read(std::string& Out, std::size_t Count) { return File_.Read(Out, Count); }

void TZelFileStream::ReadBuffer(std::string& Out, std::size_t Count) {
  const std::int64_t got = File_.Read(Out, Count);
  if (got < 0) Fail(true);
  // A short read that did not fail still throws, with its own message and no system error text:
  // for example, 10 bytes asked with 4 left before the end.
  if (static_cast<std::size_t>(got) != Count) throw EReadError("Stream read error: \"" + FileName_ + "\" ended early");
}

bool TZelFileStream::ReadAll(std::string& Out) { return File_.ReadAll(Out); }

bool TZelFileStream::Write(std::string_view Bytes) { return File_.Write(Bytes); }

void TZelFileStream::WriteBuffer(std::string_view Bytes) {
  if (!File_.Write(Bytes)) Fail(false);
}

std::int64_t TZelFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = 0;
  if (Origin == soCurrent) base = File_.Position();
  else if (Origin == soEnd) base = File_.Size();
  if (base < 0) return -1;
  std::int64_t target;
  // With soEnd, Size 100 and Offset -30 the target is 70. An Offset of -101, or a sum that
  // overflows int64, gives -1 before the file is touched.
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  return File_.Seek(target) ? target : -1;
}

std::int64_t TZelFileStream::Position() { return File_.Position(); }

std::int64_t TZelFileStream::Size() { return File_.Size(); }

void TZelFileStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) throw EWriteError("Negative size for \"" + FileName_ + "\"");
  if (!File_.Seek(NewSize) || !File_.Truncate()) Fail(false);
}

bool TZelFileStream::Flush() { return File_.Flush(); }
