#include "app/shared_text_file.h"

#include "platform/os/event_loop.h"

TSharedTextFile::~TSharedTextFile() {
  Close();
  CarryLateBytes(false);
  late_.Close();
}

bool TSharedTextFile::Open(const std::string& Path, bool Create) {
  Close();
  if (latePath_ != Path) {  // another file now: the old one's stragglers belong elsewhere
    CarryLateBytes(false);
    late_.Close();
  }
  path_ = Path;
  readSize_ = 0;
  if (!file_.Open(Path, os::FileAccess::ReadWrite, os::FileShare::Read,
                  Create ? os::FileDisposition::OpenAlways : os::FileDisposition::OpenExisting))
    return false;
  CarryLateBytes(true);
  return true;
}

bool TSharedTextFile::ReadAll(std::string& Bytes) {
  Bytes.clear();
  if (!file_.IsOpen()) return false;
  const std::int64_t size = file_.Size();
  if (size < 0 || !file_.Seek(0) || !file_.ReadAll(Bytes)) return false;
  if (static_cast<std::int64_t>(Bytes.size()) < size) return false;
  readSize_ = static_cast<std::int64_t>(Bytes.size());
  return true;
}

bool TSharedTextFile::Replace(const std::string& Content, bool& Carried) {
  Carried = false;
  if (!file_.IsOpen()) return false;
  if (!os::WriteFileAtomic(path_, Content)) return false;
  // What the replaced file still gets is watched until the next pass.
  CarryLateBytes(false);
  late_ = std::move(file_);
  latePath_ = path_;
  lateCopied_ = readSize_;
  Carried = CarryLateBytes(false);
  return true;
}

void TSharedTextFile::Close() { file_.Close(); }

bool TSharedTextFile::CarryLateBytes(bool Locked) {
  if (!late_.IsOpen()) return false;
  const std::int64_t size = late_.Size();
  if (size <= lateCopied_) return false;
  std::string tail;
  if (!late_.Seek(lateCopied_) || late_.Read(tail, static_cast<std::size_t>(size - lateCopied_)) < 0 || tail.empty())
    return false;
  os::File own;
  os::File* target = &file_;
  if (!Locked) {
    if (!own.Open(latePath_, os::FileAccess::ReadWrite, os::FileShare::Read, os::FileDisposition::OpenAlways)) {
      os::DebugNotice("cannot carry late lines to " + latePath_ + " yet");
      return false;  // tried again at the next pass
    }
    target = &own;
  }
  if (!target->SeekToEnd() || !target->Write(tail)) {
    os::DebugNotice("cannot carry late lines to " + latePath_);
    return false;
  }
  lateCopied_ += static_cast<std::int64_t>(tail.size());
  return true;
}
