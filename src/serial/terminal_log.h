// The terminal's log file: everything the terminal view shows, appended as it comes
// (UTF-8, lines ending in CR LF), kept below a size by cutting off its oldest part.
//
// The file holds the modem traffic, so it is created mode 0600 (codes in it are masked,
// but the traffic is still nobody else's business). A name without a folder is taken
// in the executable's folder, like every other file the program names.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/file.h"

class VZelTerminalLog {
 public:
  // Where FileName points: itself when it names a folder, else the executable's folder
  // + FileName; empty for an empty name.
  static std::string ResolvePath(const std::string& FileName);

  // Opens the file for reading and writing, shared, creating it when missing, and
  // writes CR LF CR LF at its end (a visible gap between runs). An open file is closed
  // first; an empty name only closes. False when it could not be opened: nothing is
  // logged then.
  bool Open(const std::string& FileName);
  void Close() { file_.Close(); }
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }

  // Bytes above which the file is cut; values below 1 are ignored.
  std::int64_t GetMaxLen() const { return maxLen_; }
  void SetMaxLen(std::int64_t MaxLen);

  // Appends Bytes at the end; when the file then exceeds the limit, its last
  // (limit div 10) * 9 bytes are moved to its start and the rest is cut off, less the
  // rest of a UTF-8 character the cut fell into (the file starts with a whole one). Nothing
  // when no file is open; a failed write is dropped (the view keeps working).
  void Append(std::string_view Bytes);

 private:
  void Trim(std::int64_t Size);

  os::File file_;
  std::string path_;
  std::int64_t maxLen_ = 1000000;
};
