/*
 * Exercises os::File and the os file helpers on real files, each test inside its own TempDir.
 * Table-driven tests loop over rows and print the enums as integers on failure, so the failing row
 * can be told apart. The tests cover share-mode conflicts between two handles, each open
 * disposition against a present or absent file, seeks and truncation, attributes compared with
 * stat(), code-page paths stored as UTF-8, and atomic rewrites with their permission rules.
 * Content reads a file whole through os::ReadWholeFile.
 */
#include "platform/os/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/os/codepage.h"
#include "platform/os/native_file.h"
#include "temp_dir.h"

namespace {

using os::FileAccess;
using os::FileDisposition;
using os::FileShare;

// A failed read is a non-fatal failure, so the string is still returned and the caller's
// comparison also runs.
std::string Content(const std::string& path) {
  std::string s;
  EXPECT_TRUE(os::ReadWholeFile(path, s));
  return s;
}

// Two openers of one file: the second is refused exactly when the first's share mode
// denies what the second wants to do, or the second denies what the first does.
TEST(File, ShareModes) {
  struct Opener {
    FileAccess access;
    FileShare share;
  };
  // Each row gives how the first handle opens, how the second then tries, and whether it must
  // succeed. For example, a writer sharing only Read admits a reader that shares ReadWrite. It
  // refuses a reader that shares only Read, because that reader denies the write already in
  // progress.
  struct Case {
    Opener first, second;
    bool secondOpens;
  } cases[] = {
      {{FileAccess::Write, FileShare::Read}, {FileAccess::Read, FileShare::ReadWrite}, true},
      {{FileAccess::Write, FileShare::Read}, {FileAccess::Read, FileShare::Read}, false},
      {{FileAccess::Write, FileShare::Read}, {FileAccess::ReadWrite, FileShare::Read}, false},
      {{FileAccess::Read, FileShare::Read}, {FileAccess::Read, FileShare::Read}, true},
      {{FileAccess::Read, FileShare::Read}, {FileAccess::Write, FileShare::Read}, false},
      {{FileAccess::ReadWrite, FileShare::None}, {FileAccess::Read, FileShare::Read}, false},
      {{FileAccess::Read, FileShare::None}, {FileAccess::Read, FileShare::None}, false},
      {{FileAccess::ReadWrite, FileShare::ReadWrite}, {FileAccess::ReadWrite, FileShare::ReadWrite}, true},
  };
  TempDir dir;
  const std::string path = dir / "shared.txt";
  std::ofstream(path) << "content";
  for (const Case& c : cases) {
    // The handles are declared inside the loop, so each row starts with unopened objects, and the
    // previous row's objects are destroyed before the next row opens the file.
    os::File a, b;
    // The first handle is the row's only holder, so its open must succeed; the ASSERT stops the
    // test rather than judging the second open against a failed first one.
    ASSERT_TRUE(a.Open(path, c.first.access, c.first.share, FileDisposition::OpenExisting));
    EXPECT_EQ(b.Open(path, c.second.access, c.second.share, FileDisposition::OpenExisting), c.secondOpens)
        << int(c.first.access) << int(c.first.share) << " then " << int(c.second.access) << int(c.second.share);
    // The error code is checked only on refusal, and a refusal must be reported as a sharing
    // violation.
    if (!c.secondOpens) {
      EXPECT_EQ(b.Error(), os::FileError::SharingViolation);
    }
  }
  // Closing releases the lock.
  os::File a, b;
  // b asks for Write while a shares only Read, a pair refused while a is open, so b succeeding
  // shows that Close released the file.
  ASSERT_TRUE(a.Open(path, FileAccess::Write, FileShare::Read, FileDisposition::OpenExisting));
  a.Close();
  EXPECT_TRUE(b.Open(path, FileAccess::Write, FileShare::Read, FileDisposition::OpenExisting));
}

// A CreateAlways refused by the share check must not truncate first, so "keep me" survives.
TEST(File, RefusedCreateAlwaysLeavesContent) {
  TempDir dir;
  const std::string path = dir / "log.txt";
  std::ofstream(path) << "keep me";
  os::File holder, other;
  ASSERT_TRUE(holder.Open(path, FileAccess::ReadWrite, FileShare::Read, FileDisposition::OpenExisting));
  EXPECT_FALSE(other.Open(path, FileAccess::Write, FileShare::Read, FileDisposition::CreateAlways));
  holder.Close();
  EXPECT_EQ(Content(path), "keep me");
}

TEST(File, Dispositions) {
  // Each row gives the disposition, whether a file holding "old" exists beforehand, the expected
  // result and error, and the content left. For example, TruncateExisting opens an existing file
  // and leaves it empty, while on a missing file it fails with NotFound and creates nothing.
  struct Case {
    FileDisposition disposition;
    bool exists;
    bool opens;
    os::FileError error;
    const char* after;  // content after open + close; nullptr: no file
  } cases[] = {
      {FileDisposition::CreateNew, false, true, os::FileError::None, ""},
      {FileDisposition::CreateNew, true, false, os::FileError::AlreadyExists, "old"},
      {FileDisposition::CreateAlways, false, true, os::FileError::None, ""},
      {FileDisposition::CreateAlways, true, true, os::FileError::None, ""},
      {FileDisposition::OpenExisting, false, false, os::FileError::NotFound, nullptr},
      {FileDisposition::OpenExisting, true, true, os::FileError::None, "old"},
      {FileDisposition::OpenAlways, false, true, os::FileError::None, ""},
      {FileDisposition::OpenAlways, true, true, os::FileError::None, "old"},
      {FileDisposition::TruncateExisting, false, false, os::FileError::NotFound, nullptr},
      {FileDisposition::TruncateExisting, true, true, os::FileError::None, ""},
  };
  for (const Case& c : cases) {
    // A fresh folder per row keeps a file created by one row from counting as existing in the
    // next.
    TempDir dir;
    const std::string path = dir / "f";
    if (c.exists) std::ofstream(path) << "old";
    os::File f;
    EXPECT_EQ(f.Open(path, FileAccess::ReadWrite, FileShare::Read, c.disposition), c.opens) << int(c.disposition);
    EXPECT_EQ(f.Error(), c.error) << int(c.disposition);
    // Closed before reading, so the check sees exactly what the open left behind.
    f.Close();
    if (c.after) {
      EXPECT_EQ(Content(path), c.after) << int(c.disposition);
    } else {
      EXPECT_FALSE(os::FileExists(path));
    }
  }
}

TEST(File, ReadWriteSeekTruncate) {
  TempDir dir;
  const std::string path = dir / "data";
  os::File f;
  ASSERT_TRUE(f.Open(path, FileAccess::ReadWrite, FileShare::Read, FileDisposition::CreateNew));
  // The explicit length 15 (5+2+1+5+2) keeps the embedded NUL, which construction from a C string
  // would cut at.
  ASSERT_TRUE(f.Write(std::string("line1\r\n\0line2\r\n", 15)));
  EXPECT_EQ(f.Size(), 15);
  ASSERT_TRUE(f.Seek(7));
  std::string s = "x";
  // Offset 7 is just past "line1\r\n", at the NUL, and 15 - 7 = 8 bytes remain though 100 are
  // asked for. They are appended after the existing "x".
  EXPECT_EQ(f.Read(s, 100), 8);  // appends, stops at the end
  EXPECT_EQ(s, std::string("x\0line2\r\n", 9));
  ASSERT_TRUE(f.Seek(5));
  // Truncate cuts at the current position, 5, leaving only "line1".
  ASSERT_TRUE(f.Truncate());
  ASSERT_TRUE(f.SeekToEnd());
  EXPECT_EQ(f.Position(), 5);
  ASSERT_TRUE(f.Seek(0));
  std::string all;
  ASSERT_TRUE(f.ReadAll(all));
  EXPECT_EQ(all, "line1");
  EXPECT_FALSE(f.Seek(-1));
  // A File never opened refuses writes and reports size -1 rather than 0.
  os::File closed;
  EXPECT_FALSE(closed.Write("x"));
  EXPECT_EQ(closed.Size(), -1);
}

TEST(File, Attributes) {
  TempDir dir;
  const std::string path = dir / "a";
  EXPECT_FALSE(os::GetFileAttributes(path).exists);
  std::ofstream(path) << "12345";
  const os::FileAttributes a = os::GetFileAttributes(path);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(a.exists);
  EXPECT_FALSE(a.isDirectory);
  EXPECT_EQ(a.size, 5);
  EXPECT_EQ(a.inode, st.st_ino);
  EXPECT_EQ(a.device, st.st_dev);
  // The modification time is in nanoseconds since the epoch: seconds times 10^9 plus the
  // nanosecond part.
  EXPECT_EQ(a.mtimeNs, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
  EXPECT_TRUE(os::GetFileAttributes(dir.Path()).isDirectory);
  EXPECT_TRUE(os::DirectoryExists(dir.Path()));
  // FileExists is false for a directory, so it is not a test for any existing path.
  EXPECT_FALSE(os::FileExists(dir.Path()));
  os::File f;
  EXPECT_FALSE(f.Open(dir.Path(), FileAccess::Read, FileShare::Read, FileDisposition::OpenExisting));
  // Opening a directory fails with its own IsDirectory error, not NotFound.
  EXPECT_EQ(f.Error(), os::FileError::IsDirectory);
}

TEST(File, PathsAreCodePageTextConvertedToUtf8) {
  // The ANSI code page is process-wide, so it is saved here and set back at the end.
  const unsigned saved = os::GetAnsiCodePage();
  os::SetAnsiCodePage(1250);
  TempDir dir;
  const std::string name = "p\xF8\xEDli\x9A.txt";  // "příliš.txt" in 1250
  ASSERT_TRUE(os::WriteFileAtomic(dir / name, "x"));
  // On disk the file carries the UTF-8 spelling of the name, not the code-page bytes.
  EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/p\xC5\x99\xC3\xADli\xC5\xA1.txt"));
  // ListFiles converts names back into the code page, and the upper-case ".TXT" filter still
  // matches ".txt".
  EXPECT_EQ(os::ListFiles(dir.Path(), ".TXT"), std::vector<std::string>{name});
  const std::string nul("a\0b", 3);
  os::File f;
  // A path with an embedded NUL is refused rather than cut short at the NUL.
  EXPECT_FALSE(f.Open(dir / nul, FileAccess::Write, FileShare::Read, FileDisposition::CreateAlways));
  os::SetAnsiCodePage(saved);
}

TEST(File, AtomicWriteModesAndHelpers) {
  TempDir dir;
  const std::string path = dir / "secret.xml";
  // true asks for a private file, created with mode 0600; without it a new file gets 0644, as
  // checked below.
  ASSERT_TRUE(os::WriteFileAtomic(path, "one", true));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A replaced file keeps its mode: another program may append to it after the rewrite.
  ASSERT_TRUE(os::WriteFileAtomic(path, "two"));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Content(path), "two");
  const std::string shared = dir / "send.xml";
  ASSERT_TRUE(os::WriteFileAtomic(shared, "new"));
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(chmod(shared.c_str(), 0664), 0);
  // A rewrite keeps the mode the file had, here 0664 set by chmod.
  ASSERT_TRUE(os::WriteFileAtomic(shared, "rewritten"));
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  ASSERT_TRUE(os::WriteFileAtomic(shared, "private now", true));  // never wider than 0600
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(os::DeleteFile(shared));
  // The parent folder is missing, so the write fails. Only secret.xml should remain in the folder,
  // since send.xml was deleted, which shows no temporary file was left behind.
  EXPECT_FALSE(os::WriteFileAtomic(dir / "missing/x", "y"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no temp left

  ASSERT_TRUE(os::CreateDirectories(dir / "a/b/c"));
  EXPECT_TRUE(os::DirectoryExists(dir / "a/b/c"));
  ASSERT_TRUE(os::RenameFile(path, dir / "a/moved"));
  EXPECT_TRUE(os::FileExists(dir / "a/moved"));
  EXPECT_TRUE(os::DeleteFile(dir / "a/moved"));
  EXPECT_FALSE(os::DeleteFile(dir / "a/moved"));
  // "a" now holds only the folder b, so even the empty filter lists nothing.
  EXPECT_EQ(os::ListFiles(dir / "a", ""), std::vector<std::string>{});  // directories are not files
}

}  // namespace
