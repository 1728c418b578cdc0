// A text file that another program appends to while this one reads it and writes it
// back: the send file and the received file.
//
// A pass opens the file for reading and writing, sharing reading only (writers that
// honour share modes are held off until Close), reads it whole and, when its lines
// changed, replaces it: the new content goes to a temporary file beside it that is
// renamed over it, so a crash at any moment leaves either the old file or the new one,
// never a mix. Bytes that a writer which takes no lock appended to the old file after
// it was read are carried to the end of the new one, right after the rename and again
// at the next Open (a writer that opened the old file just before the rename may land
// its bytes a moment later), so no appended line is lost or doubled.
//
// Failures are reported through results; nothing here throws.
#pragma once
#include <cstdint>
#include <string>

#include "platform/os/file.h"

class TSharedTextFile {
 public:
  TSharedTextFile() = default;
  ~TSharedTextFile();  // carries over what reached the replaced file, then closes
  TSharedTextFile(const TSharedTextFile&) = delete;
  TSharedTextFile& operator=(const TSharedTextFile&) = delete;

  // Carries what reached the file replaced last to the end of the current one; call it
  // at the start of every pass, before deciding whether the file needs reading. True
  // when anything was carried.
  bool CarryLate() { return CarryLateBytes(false); }
  // Opens Path (Create: made when missing). False when it cannot be opened.
  bool Open(const std::string& Path, bool Create);
  // The whole file; false when it could not be read or fewer bytes came than its size.
  bool ReadAll(std::string& Bytes);
  // Replaces the file's content with Content. False when the new file could not be
  // written (the old content stays). Carried says whether bytes appended meanwhile
  // were put after Content, so the file now holds lines nobody has processed yet.
  bool Replace(const std::string& Content, bool& Carried);
  void Close();

 private:
  // Appends what the replaced file gained since it was copied to the current file
  // (open as file_ when Locked, else opened here); true when it carried anything.
  bool CarryLateBytes(bool Locked);

  os::File file_;
  std::string path_;
  std::int64_t readSize_ = 0;
  os::File late_;  // the file replaced last, kept open to see what still reaches it
  std::string latePath_;
  std::int64_t lateCopied_ = 0;
};
