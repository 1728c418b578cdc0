#include "app/shared_text_file.h"

#include <algorithm>
#include <charconv>

#include "app/gateway_context.h"
#include "base/format.h"
#include "base/timing.h"
#include "platform/os/event_loop.h"
#include "platform/os/tick.h"

namespace {

constexpr std::string_view kSideMagic = "REWRITE1";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// "REWRITE1 <from> <covered> <size>\n" and the data.
std::string SideBytes(std::int64_t From, std::int64_t Covered, const std::string& Data) {
  return std::string(kSideMagic) + " " + std::to_string(From) + " " + std::to_string(Covered) + " " +
         std::to_string(Data.size()) + "\n" + Data;
}

bool ParseSide(const std::string& Bytes, std::int64_t& From, std::int64_t& Covered, std::string& Data) {
  const std::size_t eol = Bytes.find('\n');
  if (eol == std::string::npos || Bytes.compare(0, kSideMagic.size(), kSideMagic) != 0) return false;
  const char* p = Bytes.data() + kSideMagic.size();
  const char* end = Bytes.data() + eol;
  std::int64_t v[3] = {};
  for (std::int64_t& x : v) {
    if (p >= end || *p != ' ') return false;
    const auto r = std::from_chars(p + 1, end, x);
    if (r.ec != std::errc() || x < 0) return false;
    p = r.ptr;
  }
  if (p != end || v[1] < v[0] || static_cast<std::uint64_t>(v[2]) != Bytes.size() - eol - 1) return false;
  From = v[0];
  Covered = v[1];
  Data = Bytes.substr(eol + 1);
  return true;
}

constexpr std::string_view kAmendMagic = "AMEND1";

// "AMEND1 <end> <count> <size>\n", a "<offset> <length>\n" line per range to blank,
// then the bytes to append at <end>.
std::string AmendBytes(std::int64_t End, const std::vector<TSharedTextFile::Range>& Blank, const std::string& Data) {
  std::string out = std::string(kAmendMagic) + " " + std::to_string(End) + " " + std::to_string(Blank.size()) + " " +
                    std::to_string(Data.size()) + "\n";
  for (const auto& [from, length] : Blank) out += std::to_string(from) + " " + std::to_string(length) + "\n";
  return out + Data;
}

// Cuts "<n> <n> ...\n" (Count numbers) from the front of Bytes at Pos.
bool CutNumbers(const std::string& Bytes, std::size_t& Pos, std::int64_t* Out, int Count) {
  const std::size_t eol = Bytes.find('\n', Pos);
  if (eol == std::string::npos) return false;
  const char* p = Bytes.data() + Pos;
  const char* end = Bytes.data() + eol;
  for (int i = 0; i < Count; ++i) {
    if (i > 0 && (p >= end || *p++ != ' ')) return false;
    const auto r = std::from_chars(p, end, Out[i]);
    if (r.ec != std::errc() || Out[i] < 0) return false;
    p = r.ptr;
  }
  if (p != end) return false;
  Pos = eol + 1;
  return true;
}

bool ParseAmend(const std::string& Bytes, std::int64_t& End, std::vector<TSharedTextFile::Range>& Blank,
                std::string& Data) {
  if (Bytes.compare(0, kAmendMagic.size() + 1, std::string(kAmendMagic) + " ") != 0) return false;
  std::size_t pos = kAmendMagic.size() + 1;
  std::int64_t head[3];
  if (!CutNumbers(Bytes, pos, head, 3)) return false;
  End = head[0];
  Blank.clear();
  for (std::int64_t i = 0; i < head[1]; ++i) {
    std::int64_t r[2];
    if (!CutNumbers(Bytes, pos, r, 2) || r[0] > End || r[1] > End - r[0]) return false;
    Blank.emplace_back(r[0], r[1]);
  }
  if (static_cast<std::uint64_t>(head[2]) != Bytes.size() - pos) return false;
  Data = Bytes.substr(pos);
  return true;
}

// The line end that must come before a line appended after Last, the file's last byte
// (0: an empty file).
std::string_view LineEndAfter(char Last) {
  if (Last == '\r') return "\n";
  if (Last == 0 || Last == '\n') return "";
  return "\r\n";
}

// N bytes of blanks ending in a line end (an empty line to every reader), so that what
// follows them starts a line of its own.
std::string BlankRun(std::int64_t N) {
  if (N <= 0) return {};
  if (N == 1) return "\n";
  return std::string(static_cast<std::size_t>(N - 2), ' ') + "\r\n";
}

}  // namespace

std::size_t TSharedTextFile::MarkLength(std::string_view Line) {
  return Line.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

bool TSharedTextFile::Open(const std::string& Path, bool Create) {
  Close();
  if (path_ != Path) {
    waiting_.clear();
    waitingRipe_ = false;
  }
  path_ = Path;
  read_.clear();
  const bool opened = Claim ? Claim->BeginUse(file_, os::FileAccess::ReadWrite, os::FileShare::Read)
                             : file_.Open(Path, os::FileAccess::ReadWrite, os::FileShare::Read,
                                          Create ? os::FileDisposition::OpenAlways : os::FileDisposition::OpenExisting);
  if (!opened) {
    // Gone between a look at it and the opening: nothing is wrong with writing it.
    if (!Create && file_.Error() == os::FileError::NotFound) return false;
    // Held by another cooperating program for a moment: tried again next pass.
    if (file_.Error() == os::FileError::SharingViolation) return false;
    return Failed("write", file_.ErrorNumber());
  }
  usedCleanly_ = true;
  if (!CompleteSide()) {
    CloseFile();
    return false;
  }
  return true;
}

bool TSharedTextFile::Recover(const std::string& Path) {
  if (!os::FileExists(SidePath(Path))) return true;
  const bool ok = Open(Path, false);
  Close();
  return ok;
}

bool TSharedTextFile::CompleteSide() {
  const std::string side = SidePath(path_);
  if (!os::FileExists(side)) return true;
  std::string bytes;
  if (!os::ReadWholeFile(side, bytes)) {
    const int err = errno;
    os::DebugNotice("cannot read " + side + "; " + path_ + " is left alone until it can be");
    return Failed("read", err, side);
  }
  std::int64_t amendEnd = 0;
  std::vector<Range> blank;
  std::string lines;
  if (ParseAmend(bytes, amendEnd, blank, lines)) {
    os::DebugNotice("completing the interrupted amendment of " + path_);
    if (!CompleteAmend(amendEnd, blank, lines)) return Failed("write", err_);
    return true;
  }
  Rewrite r;
  const std::int64_t size = file_.Size();
  if (!ParseSide(bytes, r.from, r.covered, r.data) || size < r.covered ||
      r.from + static_cast<std::int64_t>(r.data.size()) > r.covered) {
    // Not one of ours, or the file was cut by someone else since: it no longer applies.
    os::DebugNotice("dropping " + side + ": it does not fit " + path_);
    os::DeleteFile(side);
    return true;
  }
  os::DebugNotice("completing the interrupted rewrite of " + path_);
  if (!Complete(std::move(r))) {
    os::DebugNotice("cannot complete the rewrite of " + path_ + " yet");
    return Failed("write", err_);
  }
  return true;
}

bool TSharedTextFile::ReadLines(std::string& Bytes) {
  Bytes.clear();
  read_.clear();
  if (!file_.IsOpen()) return false;
  const std::int64_t size = file_.Size();
  std::string all;
  if (size < 0 || !file_.Seek(0) || !file_.ReadAll(all)) return Failed("read", file_.ErrorNumber());
  if (static_cast<std::int64_t>(all.size()) < size) return false;  // cut meanwhile: read again next pass
  // A UTF-8 byte-order mark at the start (editors on other systems write one) is no
  // part of the first line: it is passed over here and kept where it stands.
  mark_ = all.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ? kByteOrderMark.size() : 0;
  const std::size_t lf = all.rfind('\n');
  std::size_t lines = lf == std::string::npos ? mark_ : lf + 1;
  const std::string_view last(all.data() + lines, all.size() - lines);
  const os::Tick now = os::GetTickCount();
  if (last.empty()) {
    waiting_.clear();
  } else if (last != waiting_) {
    waiting_ = last;
    waitingSince_ = now;
    waitingRipe_ = false;
  } else if (waitingRipe_ || TimeoutElapsed(waitingSince_, LastLineWait, now)) {
    waitingRipe_ = true;  // taken as it is from now on, if it stays like this
    lines = all.size();
  }
  all.resize(lines);
  read_ = all;
  Bytes = all.substr(mark_);
  return true;
}

bool TSharedTextFile::ReadAt(std::int64_t Offset, std::int64_t Count, std::string& Out) {
  Out.clear();
  if (Count <= 0) return Count == 0;
  if (file_.Seek(Offset) && file_.Read(Out, static_cast<std::size_t>(Count)) == Count) return true;
  err_ = file_.ErrorNumber();
  return false;
}

bool TSharedTextFile::WriteAt(std::int64_t Offset, const std::string& Bytes) {
  if (file_.Seek(Offset) && file_.Write(Bytes)) return true;
  err_ = file_.ErrorNumber();
  return false;
}

bool TSharedTextFile::WriteSide(const Rewrite& R) { return WriteSideBytes(SideBytes(R.from, R.covered, R.data)); }

bool TSharedTextFile::WriteSideBytes(const std::string& Bytes) {
  // Made whole under another name and renamed, so that the side file is never torn; the
  // name is fixed, so a crash leaves at most one stray copy, which the next write reuses.
  const std::string side = SidePath(path_), next = side + ".new";
  os::File f;
  bool ok = f.Open(next, os::FileAccess::Write, os::FileShare::None, os::FileDisposition::CreateAlways, true) &&
            f.Write(Bytes) && f.Flush();
  err_ = f.ErrorNumber();
  f.Close();
  if (ok && !os::RenameFile(next, side)) {
    err_ = errno;
    ok = false;
  }
  if (!ok) {
    os::DeleteFile(next);
    return false;
  }
  os::SyncFolderOf(path_);
  return true;
}

bool TSharedTextFile::DropSide() {
  const std::string side = SidePath(path_);
  if (!os::DeleteFile(side) && os::FileExists(side)) {
    err_ = errno;
    return false;
  }
  os::SyncFolderOf(path_);
  return true;
}

bool TSharedTextFile::Replace(const std::string& NewLines, bool& Carried) {
  Carried = false;
  if (!file_.IsOpen()) return false;
  const std::string content = read_.substr(0, mark_) + NewLines;
  const std::int64_t consumed = static_cast<std::int64_t>(read_.size());
  const std::int64_t size = file_.Size();
  if (size < 0) return Failed("read", file_.ErrorNumber());
  if (size < consumed) return false;  // cut by someone else since it was read: read it again
  Carried = size > consumed;
  // Only what differs is written: a pass over a long file usually changes its end.
  std::size_t from = 0;
  const std::size_t common = std::min(content.size(), read_.size());
  while (from < common && content[from] == read_[from]) ++from;
  const auto length = static_cast<std::int64_t>(content.size());
  Rewrite r;
  r.from = static_cast<std::int64_t>(from);
  std::int64_t room = 0;
  if (length <= consumed) {
    // The new content fits where the read lines stood; the rest of them becomes blanks. Nothing
    // after them is touched: bytes appended since stay where their writer put them.
    if (from == content.size() && read_.find_first_not_of(" \r\n", from) == std::string::npos) {
      length_ = DropBlanks(length, consumed);  // only blanks follow the content already
      read_ = content;
      return true;
    }
    r.covered = consumed;
    r.data = content.substr(from);
  } else {
    // The file grows. Writing past its end could overwrite what another program appends
    // at the same moment, so the room is appended like any writer's bytes; whatever
    // stood or landed before it moves up behind the content, as one piece with the room
    // taken out of it, and whatever lands after the room stays right after that piece.
    std::string tail;
    if (!ReadAt(consumed, size - consumed, tail)) return Failed("read", err_);
    room = length - consumed;
    // Set aside first, so that a full disk refuses the room whole rather than in part.
    if (!file_.Reserve(size, room)) return Failed("write", file_.ErrorNumber());
    std::int64_t after = 0, landed = 0;
    if (!file_.Append(std::string(static_cast<std::size_t>(room), ' '), after, &landed)) {
      const int err = file_.ErrorNumber();
      if (landed > 0) TakeBackRoom(after, landed);
      return Failed("write", err);
    }
    std::string between;
    if (!ReadAt(size, after - room - size, between)) return Failed("read", err_);
    Carried = Carried || !between.empty();
    r.covered = after;
    r.data = content.substr(from) + tail + between;
  }
  if (!WriteSide(r)) {
    const int err = err_;
    if (room > 0) TakeBackRoom(r.covered, room);
    return Failed("write", err);
  }
  // The side file is safe: from here on the rewrite happens, now or at the next Open.
  length_ = r.covered;
  if (!Complete(std::move(r))) {
    Failed("write", err_);
    os::DebugNotice("rewrite of " + path_ + " left for the next pass");
  }
  read_ = content;
  return true;
}

bool TSharedTextFile::Complete(Rewrite R) {
  const std::int64_t end = R.from + static_cast<std::int64_t>(R.data.size());
  if (end > R.covered) return false;  // never written so: the room is made before the side file
  if (file_.Size() < R.covered) return false;  // cut by someone else: the side file no longer fits
  // The new bytes and blanks over the stale ones behind them, in one write, inside what
  // the file held already: nobody else writes there (others only append), and a reader
  // at that moment sees no old line behind the new content. After a crash they may be
  // in place already.
  const std::string first = R.data + BlankRun(R.covered - end);
  std::string now;
  if (!ReadAt(R.from, static_cast<std::int64_t>(first.size()), now) || now != first) {
    if (!WriteAt(R.from, first)) return false;
  }
  if (!file_.Flush()) {
    err_ = file_.ErrorNumber();
    return false;
  }
  if (!DropSide()) return false;
  length_ = DropBlanks(end, R.covered);
  return true;
}

std::int64_t TSharedTextFile::DropBlanks(std::int64_t End, std::int64_t Covered) {
  if (End >= Covered) return Covered;
  // Nobody else has the file open, and nothing follows the blanks: the file ends where
  // its content does. An open by another program waits until the cut is done.
  if (file_.SetSizeAlone(Covered, End)) return End;
  // Someone holds it open (a producer keeping its descriptor), or bytes follow: the
  // blanks' whole blocks go, what follows moves down with no write let in between. The
  // blanks' line end (their last two bytes) stays out of the range, so that a line
  // waiting behind them still starts a line of its own when they end on a block edge.
  return Covered - file_.RemoveBlocks(End, Covered - std::min<std::int64_t>(2, Covered - End));
}

void TSharedTextFile::TakeBackRoom(std::int64_t After, std::int64_t Room) {
  // The room [After - Room, After) is blanks without a line end, behind whatever the
  // file held (perhaps the first piece of a line a producer is writing) and ahead of
  // whatever it appends next: left so, it would split that line. It is cut off while
  // nobody else has the file open (the length checked under the lease).
  if (file_.SetSizeAlone(After, After - Room)) return;
  // Else it becomes an empty line at the start of the last line before it, and that
  // line's bytes move up behind it in the same write, so that they meet what is
  // appended next. Every byte rewritten there was written already and producers only
  // append, so nobody else writes there. The next pass takes the empty line as room.
  const std::int64_t consumed = static_cast<std::int64_t>(read_.size());
  std::string tail;
  if (!ReadAt(consumed, After - Room - consumed, tail)) {
    os::DebugNotice("cannot read " + path_ + " back to take back the room of a failed rewrite");
    return;
  }
  std::int64_t at = 0;
  std::string moved;
  if (const std::size_t lf = tail.rfind('\n'); lf != std::string::npos) {
    at = consumed + static_cast<std::int64_t>(lf) + 1;
    moved = tail.substr(lf + 1);
  } else {
    const std::size_t lf2 = read_.rfind('\n');
    const std::size_t start = lf2 == std::string::npos ? 0 : lf2 + 1;
    at = static_cast<std::int64_t>(start);
    moved = read_.substr(start) + tail;
  }
  if (!WriteAt(at, BlankRun(Room) + moved))
    os::DebugNotice("cannot move the room of a failed rewrite of " + path_ + " ahead of its last line");
}

bool TSharedTextFile::Amend(const std::vector<Range>& LineRanges, const std::string& Lines) {
  if (!file_.IsOpen()) return false;
  const std::int64_t consumed = static_cast<std::int64_t>(read_.size());
  const std::int64_t size = file_.Size();
  if (size < 0) return Failed("read", file_.ErrorNumber());
  if (size < consumed) return false;  // cut by someone else since it was read: read it again
  // The ranges count from the first line; the file from its byte-order mark, if any.
  std::vector<Range> blank = LineRanges;
  for (auto& [from, length] : blank) {
    if (from < 0 || length < 0) return false;
    from += static_cast<std::int64_t>(mark_);
    if (length > consumed - from) return false;
  }
  std::string data;
  if (!Lines.empty()) {
    // A mark alone is no line: the first one goes right after it.
    std::string last = consumed > static_cast<std::int64_t>(mark_) ? read_.substr(read_.size() - 1) : std::string();
    if (size > consumed && !ReadAt(size - 1, 1, last)) return Failed("read", err_);
    data = LineEndAfter(last.empty() ? '\0' : last[0]);
    data += Lines;
  }
  if (data.empty() && blank.empty()) return true;
  // Room first, so that the append cannot stop half-way on a full disk and leave a
  // piece of a line for a reader to take as a line.
  if (!file_.Reserve(size, static_cast<std::int64_t>(data.size()))) return Failed("write", file_.ErrorNumber());
  if (!WriteSideBytes(AmendBytes(size, blank, data))) return Failed("write", err_);
  // The side file is safe: from here on the amendment happens, now or at the next Open.
  if (!CompleteAmend(size, blank, data)) {
    Failed("write", err_);
    os::DebugNotice("amendment of " + path_ + " left for the next pass");
  }
  for (const auto& [from, length] : blank)
    read_.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(length),
                  static_cast<std::size_t>(length), ' ');
  return true;
}

bool TSharedTextFile::CompleteAmend(std::int64_t End, const std::vector<Range>& Blank, const std::string& Lines) {
  const std::int64_t size = file_.Size();
  if (size < 0) {
    err_ = file_.ErrorNumber();
    return false;
  }
  if (!Lines.empty()) {
    const auto total = static_cast<std::int64_t>(Lines.size());
    // How much of the lines already stands at End (an append cut short, or done before a
    // crash); -1: the file no longer ends there, and they go after whatever it holds now.
    std::int64_t have = -1;
    if (size >= End) {
      const std::int64_t n = std::min(size - End, total);
      std::string there;
      if (!ReadAt(End, n, there)) return false;
      if (Lines.compare(0, static_cast<std::size_t>(n), there) == 0 && (n == total || size == End + n)) have = n;
    }
    std::string rest;
    if (have < 0) {
      std::string last;
      if (size > 0 && !ReadAt(size - 1, 1, last)) return false;
      const std::size_t text = Lines.find_first_not_of("\r\n");
      rest = std::string(LineEndAfter(last.empty() ? '\0' : last[0])) +
             Lines.substr(text == std::string::npos ? Lines.size() : text);
    } else {
      rest = Lines.substr(static_cast<std::size_t>(have));
    }
    std::int64_t end = 0;
    if (!rest.empty() && !file_.Append(rest, end)) {
      err_ = file_.ErrorNumber();
      return false;
    }
  }
  // A range is blanked only while it still holds one line's text: a file cut or edited
  // since has other lines there.
  for (const auto& [from, length] : Blank) {
    if (from + length > std::min(End, size)) continue;
    std::string now;
    if (!ReadAt(from, length, now)) return false;
    if (now.find_first_of("\r\n") != std::string::npos || now.find_first_not_of(' ') == std::string::npos) continue;
    if (!WriteAt(from, std::string(static_cast<std::size_t>(length), ' '))) return false;
  }
  if (!file_.Flush()) {
    err_ = file_.ErrorNumber();
    return false;
  }
  return DropSide();
}

bool TSharedTextFile::Failed(const char* Doing, int Err, const std::string& Name) {
  usedCleanly_ = false;
  if (!failing_) {
    failing_ = true;
    Report(std::string("Cannot ") + Doing + " " + (Name.empty() ? path_ : Name) + ": " + ErrorReason(Err));
  }
  return false;
}

void TSharedTextFile::Report(const std::string& Text) {
  os::DebugNotice(Text);
  if (OnTrouble) OnTrouble(Text);
}

void TSharedTextFile::Close() {
  if (file_.IsOpen() && usedCleanly_ && failing_) {
    failing_ = false;
    Report("Writing " + path_ + " works again");
  }
  usedCleanly_ = false;
  CloseFile();
}

void TSharedTextFile::CloseFile() {
  if (Claim) Claim->EndUse(file_);
  file_.Close();
}
