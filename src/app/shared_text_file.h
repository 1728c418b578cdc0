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
// never lost, moved apart or cut away. That is the producers' side of the bargain: they
// append with O_APPEND, or else hold the file's flock (LOCK_EX, which this program holds
// from Open to Close) from finding the file's end until their write is done. A producer
// that writes at an offset of its own without the lock can have a pass move the end
// under it, and its line then lands over another or behind NUL bytes.
// Producers need take no lock, so there is no moment at which this program may assume
// that no append is landing; the rewrite is built so that it never needs one:
// - It writes only inside what the file held already, where nobody else writes: others
//   only append, and an append lands at the end of the file as it is at that moment.
// - A shorter content is written over the lines it replaces and the rest of them becomes
//   blanks (ending in a line end: an empty line, which every reader of these files
//   ignores). Bytes after the lines that were read stay where their writer put them, so
//   a line written in pieces stays one line.
// - A longer content first gets its room appended like any writer's bytes; whatever
//   stood or landed before the room moves up behind the content as one piece, and
//   whatever lands after the room stays right after that piece.
// - The file is never cut with a plain truncate, which loses whatever is appended
//   between the look at its length and the cut. The blanks' room is given back only in
//   two ways the kernel orders with every write: a cut under a write lease, which is
//   granted only while no other descriptor has the file open and which makes another
//   program's open wait until the cut is done (the length is checked under the lease);
//   and, where the file system can, removing the blanks' whole blocks, which moves what
//   follows them down in one step with respect to every append.
// So the file keeps its length while a producer holds it open on a file system that
// cannot remove blocks: it then grows by what is appended until a pass finds it closed.
// Where blocks can be removed, about two blocks of blanks at most stay in it; once nobody
// holds it open, the pass that next writes it ends it right after its lines.
// Blanks are always a run of spaces ending in a line end: block removal keeps the
// run's last two bytes, so what follows it starts a line of its own.
// What a rewrite writes goes to the side file first. A crash between the steps can leave
// blanks, which the next rewrite fills or gives back. A pass that fails before its side
// file is safe (a folder that cannot be written, a full disk) leaves the file as it was
// plus what was appended: room it had appended is cut off again while nobody else holds
// the file; else it becomes an empty line ahead of the last line, whose bytes move up
// behind it to meet what their producer appends next. The next pass takes that line as
// its room, so passes that keep failing do not grow the file.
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
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/file_claim.h"

class TSharedTextFile {
 public:
  // How long an unended last line must stay the same before a pass takes it, ms.
  std::uint32_t LastLineWait = 5000;

  // Told a line for the log when using the file starts failing ("Cannot write <path>:
  // <reason>") and when a use of it succeeds again; none: nobody is told.
  std::function<void(const std::string& Text)> OnTrouble;

  // When set, Open opens the file this claim holds (whatever its path names by then)
  // and the claim goes with the open file until Close.
  os::FileClaim* Claim = nullptr;

  TSharedTextFile() = default;
  TSharedTextFile(const TSharedTextFile&) = delete;
  TSharedTextFile& operator=(const TSharedTextFile&) = delete;

  // The length of the UTF-8 byte-order mark Line begins with (0 or 3). A mark at the
  // start of a line is no part of it (a tool that begins its output with one, appended
  // to the file), and stays where it stands.
  static std::size_t MarkLength(std::string_view Line);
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
  // unended last line is old enough), without a UTF-8 byte-order mark that begins the
  // file: that stays where it stands through Replace and Amend. False when it could
  // not be read.
  bool ReadLines(std::string& Bytes);
  // The last read left an unended last line in the file, still waiting for its end.
  bool LineWaiting() const { return !waiting_.empty() && !waitingRipe_; }
  // Replaces what ReadLines gave with NewLines; what followed it in the file (a waiting
  // line, bytes appended since) stays after them. False when nothing was changed
  // (the old content stays) and the side file could not be made. Once the side file
  // is safe the rewrite counts as done: if writing the file itself fails, the next Open
  // completes it. Carried: bytes follow NewLines that this pass did not see as lines.
  bool Replace(const std::string& NewLines, bool& Carried);
  // How long the file is after the last Replace as far as this program wrote it: the
  // mark, NewLines and the blanks behind them that it could not give back yet. Longer:
  // bytes were appended.
  std::int64_t Length() const { return length_; }
  // How many bytes of the file the last ReadLines covered, the mark included.
  std::int64_t ReadLength() const { return static_cast<std::int64_t>(read_.size()); }
  // Bytes [first, first + second) of what ReadLines gave.
  using Range = std::pair<std::int64_t, std::int64_t>;
  // Appends Lines (whole lines, each with its end) after everything the file holds, a
  // line end first when the file's last line has none, then overwrites each of LineRanges
  // (inside one line each) with blanks. False when nothing was changed; once the side
  // file is safe it counts as done, as with Replace.
  bool Amend(const std::vector<Range>& LineRanges, const std::string& Lines);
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
  // Gives back the room of the blanks [End, Covered) that a rewrite left, where that can
  // be done without losing a byte anyone appends; else they stay for a later pass. Where
  // what was Covered now ends.
  std::int64_t DropBlanks(std::int64_t End, std::int64_t Covered);
  // A rewrite failed after it appended Room bytes of room, ending at After: they must not
  // stay inside a line that a producer is writing in pieces.
  void TakeBackRoom(std::int64_t After, std::int64_t Room);
  // The appending and blanking of an Amend, on the open file; the side file holds them.
  bool CompleteAmend(std::int64_t End, const std::vector<Range>& Blank, const std::string& Lines);
  bool DropSide();
  // Closes the file, the claim (if any) taken back first.
  void CloseFile();
  // Err (an errno value) made Doing fail on the file (or on Name); the first failure of
  // a run is reported. Always false.
  bool Failed(const char* Doing, int Err, const std::string& Name = {});
  void Report(const std::string& Text);

  os::File file_;
  std::string path_;
  std::string read_;  // what the last ReadLines covered: the mark, then the lines it gave
  std::size_t mark_ = 0;  // length of the byte-order mark read_ begins with (0 or 3)
  std::int64_t length_ = 0;
  std::string waiting_;          // the unended last line as last seen
  std::uint32_t waitingSince_ = 0;
  bool waitingRipe_ = false;  // it stayed unchanged long enough and is taken as it is
  int err_ = 0;               // errno of the last failed step of a helper
  bool failing_ = false;      // the last use failed and was reported
  bool usedCleanly_ = false;  // opened, and nothing failed since
};
