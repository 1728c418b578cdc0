#include "serial/terminal_log.h"

#include "platform/os/paths.h"

std::string VZelTerminalLog::ResolvePath(const std::string& FileName) {
  if (FileName.empty()) return {};
  if (FileName.find('/') != std::string::npos) return FileName;
  return os::ExecutableFolder() + FileName;
}

bool VZelTerminalLog::Open(const std::string& FileName) {
  file_.Close();
  path_ = ResolvePath(FileName);
  if (path_.empty()) return false;
  if (!file_.Open(path_, os::FileAccess::ReadWrite, os::FileShare::ReadWrite, os::FileDisposition::OpenAlways,
                  /*privateMode=*/true) ||
      !file_.SeekToEnd()) {
    file_.Close();
    return false;
  }
  Append("\r\n\r\n");
  return true;
}

void VZelTerminalLog::SetMaxLen(std::int64_t MaxLen) {
  if (MaxLen >= 1) maxLen_ = MaxLen;
}

void VZelTerminalLog::Append(std::string_view Bytes) {
  if (!file_.IsOpen() || Bytes.empty()) return;
  // Another program may have written or cut the file meanwhile: always append at its end.
  if (!file_.SeekToEnd() || !file_.Write(Bytes)) return;
  const std::int64_t size = file_.Position();
  if (size > maxLen_) Trim(size);
}

void VZelTerminalLog::Trim(std::int64_t Size) {
  const std::int64_t keep = (maxLen_ / 10) * 9;
  std::string tail;
  if (!file_.Seek(Size - keep) || file_.Read(tail, static_cast<std::size_t>(keep)) != keep) return;
  // The file is UTF-8: a character the cut falls into goes whole, so the file never
  // starts with the rest of one (at most three continuation bytes).
  std::size_t start = 0;
  while (start < 3 && start < tail.size() && (static_cast<unsigned char>(tail[start]) & 0xC0) == 0x80) ++start;
  tail.erase(0, start);
  if (!file_.Seek(0) || !file_.Write(tail)) return;
  file_.Truncate();
  file_.SeekToEnd();
}
