// A text file that other programs use while this one reads it and writes it back: the
// send file (a producer appends to it, perhaps through a descriptor it keeps open for
// hours) and the received file (a consumer may follow it with tail -f).
//
// The file keeps its identity: it is rewritten in place, never replaced by another
// file, so every descriptor other programs hold stays on it. A rewrite is made safe
// first: the new bytes and the range they replace go to a side file ("<name>.rewrite",
// written to a temporary file and renamed, then synced); only then is the file itself
// written. A crash at any moment leaves either no side file (the old content, or the
// new one complete) or one that the next Open completes before anything else reads the
// file.
//
// Bytes appended while a pass runs, through any descriptor opened with O_APPEND, are
// kept after the new content: before the file grows, the extra room is appended as
// blanks (so it lands after any writer's bytes, which are then moved in front of it
// with the rest); before it shrinks, bytes appended since it was read are moved down,
// and it is cut only to a length re-checked right before the cut. What is moved is
// added to the side file first. A crash between the steps can leave a run of blanks,
// which every reader of these files ignores as it ignores blanks around a line.
//
// A file that readers follow from where they stopped (the received file) is changed
// with Amend instead: new lines are appended whole after everything the file holds, and
// lines that are done with are overwritten with blanks of their own length; no byte
// moves, and no room is made ahead of the text. Its side file holds the lines and the
// ranges until both are in place.
//
// Failing writes are reported once, through OnTrouble, with the file and the system's
// reason, and once more when the file can be written again.
//
// A pass is given the file's lines up to its last line end. A last line without its
// end (a producer writing a line in two pieces) is left where it is until its end
// arrives; only one that stayed unchanged for LastLineWait ms is given without it (an
// editor that saves no final line end).
//
// Failures are reported through results; nothing here throws.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/file.h"

class TSharedTextFile {
 public:
  // How long an unended last line must stay the same before a pass takes it, ms.
  std::uint32_t LastLineWait = 5000;

  // Told a line for the log when using the file starts failing ("Cannot write <path>:
  // <reason>") and when a use of it succeeds again; none: nobody is told.
  std::function<void(const std::string& Text)> OnTrouble;

  TSharedTextFile() = default;
  TSharedTextFile(const TSharedTextFile&) = delete;
  TSharedTextFile& operator=(const TSharedTextFile&) = delete;

  // The side file of Path.
  static std::string SidePath(const std::string& Path) { return Path + ".rewrite"; }

  // Opens Path (Create: made when missing) for reading and writing, holding off
  // cooperating writers until Close, and completes a rewrite that a crash interrupted.
  // False when it cannot be opened or such a rewrite cannot be completed.
  bool Open(const std::string& Path, bool Create);
  // Completes an interrupted rewrite of Path, if there is one, without keeping the file
  // open (for a start-up that need not read the file yet). False when one is left.
  bool Recover(const std::string& Path);
  // The file's lines up to and including its last line end (the whole file once an
  // unended last line is old enough). False when it could not be read.
  bool ReadLines(std::string& Bytes);
  // The last read left an unended last line in the file, still waiting for its end.
  bool LineWaiting() const { return !waiting_.empty() && !waitingRipe_; }
  // Replaces what ReadLines gave with Content; what followed it in the file (a waiting
  // line, bytes appended since) stays after Content. False when nothing was changed
  // (the old content stays) and the side file could not be made. Once the side file
  // is safe the rewrite counts as done: if writing the file itself fails, the next Open
  // completes it. Carried: bytes follow Content that this pass did not see as lines.
  bool Replace(const std::string& Content, bool& Carried);
  // Bytes [first, first + second) of what ReadLines gave.
  using Range = std::pair<std::int64_t, std::int64_t>;
  // Appends Lines (whole lines, each with its end) after everything the file holds, a
  // line end first when the file's last line has none, then overwrites each of Blank
  // (inside one line each) with blanks. False when nothing was changed; once the side
  // file is safe it counts as done, as with Replace.
  bool Amend(const std::vector<Range>& Blank, const std::string& Lines);
  // Closes the file; a use of it that went through without a failure ends a run of
  // failures (OnTrouble hears of it).
  void Close();

 private:
  // The file's bytes [Covered...) become the ones after From + Data once complete.
  struct Rewrite {
    std::int64_t from = 0;     // F[0, from) stays as it is
    std::int64_t covered = 0;  // F[from, covered) becomes Data
    std::string data;
  };
  bool WriteSide(const Rewrite& R);
  bool WriteSideBytes(const std::string& Bytes);
  // Writes R into the open file and ends it; the side file must already hold R.
  bool Complete(Rewrite R);
  bool ReadAt(std::int64_t Offset, std::int64_t Count, std::string& Out);
  bool WriteAt(std::int64_t Offset, const std::string& Bytes);
  // Completes the side file's rewrite on the open file, if there is one.
  bool CompleteSide();
  // The appending and blanking of an Amend, on the open file; the side file holds them.
  bool CompleteAmend(std::int64_t End, const std::vector<Range>& Blank, const std::string& Lines);
  bool DropSide();
  // Err (an errno value) made Doing fail on the file (or on Name); the first failure of
  // a run is reported. Always false.
  bool Failed(const char* Doing, int Err, const std::string& Name = {});
  void Report(const std::string& Text);

  os::File file_;
  std::string path_;
  std::string read_;  // what the last ReadLines gave
  std::string waiting_;          // the unended last line as last seen
  std::uint32_t waitingSince_ = 0;
  bool waitingRipe_ = false;  // it stayed unchanged long enough and is taken as it is
  int err_ = 0;               // errno of the last failed step of a helper
  bool failing_ = false;      // the last use failed and was reported
  bool usedCleanly_ = false;  // opened, and nothing failed since
};
