#include "app/shared_text_file.h"

#include <algorithm>
#include <charconv>

#include "base/timing.h"
#include "platform/os/event_loop.h"
#include "platform/os/tick.h"

namespace {

constexpr std::string_view kSideMagic = "REWRITE1";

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

}  // namespace

bool TSharedTextFile::Open(const std::string& Path, bool Create) {
  Close();
  if (path_ != Path) {
    waiting_.clear();
    waitingRipe_ = false;
  }
  path_ = Path;
  read_.clear();
  if (!file_.Open(Path, os::FileAccess::ReadWrite, os::FileShare::Read,
                  Create ? os::FileDisposition::OpenAlways : os::FileDisposition::OpenExisting))
    return false;
  if (!CompleteSide()) {
    file_.Close();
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
    os::DebugNotice("cannot read " + side + "; " + path_ + " is left alone until it can be");
    return false;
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
    return false;
  }
  return true;
}

bool TSharedTextFile::ReadLines(std::string& Bytes) {
  Bytes.clear();
  read_.clear();
  if (!file_.IsOpen()) return false;
  const std::int64_t size = file_.Size();
  std::string all;
  if (size < 0 || !file_.Seek(0) || !file_.ReadAll(all)) return false;
  if (static_cast<std::int64_t>(all.size()) < size) return false;
  const std::size_t lf = all.rfind('\n');
  std::size_t lines = lf == std::string::npos ? 0 : lf + 1;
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
  Bytes = std::move(all);
  return true;
}

bool TSharedTextFile::ReadAt(std::int64_t Offset, std::int64_t Count, std::string& Out) {
  Out.clear();
  if (Count <= 0) return Count == 0;
  return file_.Seek(Offset) && file_.Read(Out, static_cast<std::size_t>(Count)) == Count;
}

bool TSharedTextFile::WriteAt(std::int64_t Offset, const std::string& Bytes) {
  return file_.Seek(Offset) && file_.Write(Bytes);
}

bool TSharedTextFile::WriteSide(const Rewrite& R) {
  // Made whole under another name and renamed, so that the side file is never torn; the
  // name is fixed, so a crash leaves at most one stray copy, which the next write reuses.
  const std::string side = SidePath(path_), next = side + ".new";
  os::File f;
  const bool ok = f.Open(next, os::FileAccess::Write, os::FileShare::None, os::FileDisposition::CreateAlways, true) &&
                  f.Write(SideBytes(R.from, R.covered, R.data)) && f.Flush();
  f.Close();
  if (!ok || !os::RenameFile(next, side)) {
    os::DeleteFile(next);
    return false;
  }
  os::SyncFolderOf(path_);
  return true;
}

bool TSharedTextFile::Replace(const std::string& Content, bool& Carried) {
  Carried = false;
  if (!file_.IsOpen()) return false;
  const std::int64_t consumed = static_cast<std::int64_t>(read_.size());
  const std::int64_t size = file_.Size();
  if (size < consumed) return false;  // cut by someone else since it was read: read it again
  std::string tail;
  if (!ReadAt(consumed, size - consumed, tail)) return false;
  Carried = !tail.empty();
  // Only what differs is written: a pass over a long file usually changes its end.
  std::size_t from = 0;
  const std::size_t common = std::min(Content.size(), read_.size());
  while (from < common && Content[from] == read_[from]) ++from;
  if (from == Content.size() && Content.size() == read_.size()) return true;
  Rewrite r;
  r.from = static_cast<std::int64_t>(from);
  r.covered = size;
  r.data = Content.substr(from) + tail;
  const std::int64_t end = r.from + static_cast<std::int64_t>(r.data.size());
  std::int64_t room = 0;
  if (end > r.covered) {
    // The file grows. Writing past its end could overwrite what another program appends
    // at the same moment, so the room is appended like any writer's bytes; whatever
    // landed before it becomes part of the rewrite, whatever lands after stays after.
    room = end - r.covered;
    std::int64_t after = 0;
    if (!file_.Append(std::string(static_cast<std::size_t>(room), ' '), after)) return false;
    std::string between;
    if (!ReadAt(r.covered, after - room - r.covered, between)) return false;
    Carried = Carried || !between.empty();
    r.data += between;
    r.covered = after;
  }
  if (!WriteSide(r)) {
    // The room is taken back when nothing was appended behind it (else it stays, blanks).
    if (room > 0 && file_.Size() == r.covered) file_.SetSize(r.covered - room);
    return false;
  }
  // The side file is safe: from here on the rewrite happens, now or at the next Open.
  if (!Complete(std::move(r))) os::DebugNotice("rewrite of " + path_ + " left for the next pass");
  read_ = Content;
  return true;
}

bool TSharedTextFile::Complete(Rewrite R) {
  std::int64_t end = R.from + static_cast<std::int64_t>(R.data.size());
  if (end > R.covered) return false;  // never written so: the room is made before the side file
  if (file_.Size() < R.covered) return false;  // cut by someone else: the side file no longer fits
  // The new bytes, and blanks over the stale ones behind them until the file is cut, in
  // one write: a reader at that moment sees no old line behind the new content, and a
  // crash or a writer that comes in before the cut leaves only blanks there. After a
  // crash they may be in place already.
  const std::string first = R.data + std::string(static_cast<std::size_t>(R.covered - end), ' ');
  std::string now;
  if (!ReadAt(R.from, static_cast<std::int64_t>(first.size()), now) || now != first) {
    if (!WriteAt(R.from, first)) return false;
  }
  // A shorter file: what was appended behind the old end moves down behind the new
  // content, recorded in the side file before the move overwrites anything.
  for (;;) {
    const std::int64_t size = file_.Size();
    if (size < 0) return false;
    if (end == R.covered || size <= R.covered) break;
    std::string more;
    if (!ReadAt(R.covered, size - R.covered, more)) return false;
    R.data += more;
    R.covered = size;
    if (!WriteSide(R)) return false;
    const std::int64_t stale = R.covered - end - static_cast<std::int64_t>(more.size());
    if (!WriteAt(end, more + std::string(static_cast<std::size_t>(stale), ' '))) return false;
    end += static_cast<std::int64_t>(more.size());
  }
  if (!file_.Flush()) return false;
  const std::string side = SidePath(path_);
  if (!os::DeleteFile(side) && os::FileExists(side)) return false;
  os::SyncFolderOf(path_);
  // Cut only to a length re-checked right before: bytes appended after the check would
  // be lost by the cut, bytes appended after the cut land behind the new end.
  if (end < R.covered && file_.Size() == R.covered) file_.SetSize(end);
  return true;
}

void TSharedTextFile::Close() { file_.Close(); }
