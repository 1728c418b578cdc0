// Which one of several programs (or objects) that would serve the same file serves it
// now. The claim is held on the file itself, not on a name beside it: it is one claim
// whatever name reaches the file (a symbolic link to it or to a folder on its path, a
// hard link, a bind mount), no file deleted or renamed lets it go while its holder
// lives, and the system lets it go when the holder ends, killed or not.
//
// On Linux it is a read lock owned by the open file (not by the process, so that
// closing another descriptor of the file does not drop it) on the file's last possible
// byte: far past any data, so it holds off nobody who locks a part of the file's content
// or takes its flock. Only a program that write-locks the file with fcntl or lockf to
// its very end waits as long as the claim is held. Taking it is made one step among
// claimants by a write lock on the byte before it, held for a moment.
//
// Between uses the claim sits on a read-only descriptor, so that it does not keep the
// file system from being made read-only. A use (BeginUse) opens the claimed file itself
// again, for reading and writing, whatever its name names by then; the claim goes with
// that descriptor and the read-only one is closed until EndUse, so that the use is the
// only open of the file this program holds (a write lease needs that).
//
// When the name comes to name another file (the file was deleted and made again, or
// replaced by a rename), the holder claims the new file before it lets the old one go,
// and keeps the old one while the name names nothing. A claimant that found a file
// claimed by another watches that file: it takes no other file by that name as long as
// the one it watches is still claimed, because its holder will move to the new one.
#pragma once
#include <string>

#include "platform/os/file.h"

namespace os {

class FileClaim {
 public:
  enum class Result {
    Held,       // this claimant holds the claim on the file the name names
    NoFile,     // the name names no file (or a folder); a claim held is kept
    Elsewhere,  // another claimant holds it, or still holds the file this one watches
    Failed,     // the file cannot be claimed (it cannot be opened): ErrorNumber says why
  };

  FileClaim() = default;
  ~FileClaim();
  FileClaim(const FileClaim&) = delete;
  FileClaim& operator=(const FileClaim&) = delete;

  // Takes the claim on the file Path names, or keeps the one held. A Path other than
  // the last one lets the claim held (and the file watched) go first.
  Result Claim(const std::string& Path);
  // Lets the claim go and forgets the file watched.
  void Release();
  bool IsHeld() const { return held_.IsOpen() || lent_ != nullptr; }
  // The attribute block of the file claimed (exists false when none is).
  FileAttributes Attributes() const;
  int ErrorNumber() const { return err_; }

  // Opens the claimed file into F as File::Open does with Access and Share, and lends
  // the claim to it until EndUse. False (F closed, its error set) when it cannot be
  // opened; the claim stays where it was.
  bool BeginUse(File& F, FileAccess Access, FileShare Share);
  // Takes the claim back from F, which the caller then closes. When the file cannot be
  // opened read-only again, F's descriptor itself keeps the claim: F is left closed.
  void EndUse(File& F);

 private:
  Result Take(const std::string& Native);
  void Watch(int Fd);
  void StopWatching();

  std::string path_;
  File held_;              // read-only; holds the claim between uses
  File* lent_ = nullptr;   // holds it during a use
  int watch_ = -1;         // a path-only descriptor of the file found claimed elsewhere
  int err_ = 0;
};

}  // namespace os
