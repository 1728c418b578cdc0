/*
 * Tests TZelFileStream against real files in a fresh temporary directory made for each test. The
 * cases cover writing, seeking, reading and resizing, open failures raised as EFCreateError
 * carrying the file name and system message, refusals from CreateNew and from share modes, and the
 * private flag giving the created file owner-only permissions.
 */
#include "base/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zel-fs-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so tmpl names the created directory afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  // Removes the directory together with whatever the test left in it.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(FileStreamTest, CreateWriteSeekReadResize) {
  const std::string name = Path("f.txt");
  auto s = TZelFileStream::CreateReadWrite(name, FILE_ATTRIBUTE_NORMAL, os::FileDisposition::CreateNew,
                                           os::FileShare::Read);
  // The explicit length 7 keeps the embedded NUL, which a plain C string would cut off.
  s.WriteBuffer(std::string("abc\0def", 7));
  EXPECT_EQ(s.Size(), 7);
  // From the end, 7, moving back 3 gives position 4, the start of "def".
  EXPECT_EQ(s.Seek(-3, soEnd), 4);
  std::string got;
  // Read returns the count actually read, 3, fewer than the 10 asked for at end of file.
  EXPECT_EQ(s.Read(got, 10), 3);
  EXPECT_EQ(got, "def");
  EXPECT_EQ(s.Seek(1, soBeginning), 1);
  // From position 1, moving on 2 gives 3, the NUL byte.
  EXPECT_EQ(s.Seek(2, soCurrent), 3);
  got.clear();
  s.ReadBuffer(got, 2);
  EXPECT_EQ(got, std::string("\0d", 2));
  EXPECT_THROW(s.ReadBuffer(got, 10), EReadError);  // not that much left
  // A seek before the start answers -1.
  EXPECT_EQ(s.Seek(-1, soBeginning), -1);

  s.SetSize(2);
  EXPECT_EQ(s.Size(), 2);
  // Truncating below the current position leaves the position at the new end, 2.
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.Seek(0, soBeginning), 0);
  got.clear();
  EXPECT_TRUE(s.ReadAll(got));
  EXPECT_EQ(got, "ab");
}

TEST_F(FileStreamTest, OpenFailureRaisesWithTheFileName) {
  const std::string missing = Path("missing.txt");
  try {
    TZelFileStream s(missing, FILE_ATTRIBUTE_NORMAL, os::FileDisposition::OpenExisting, os::FileShare::Read,
                     os::FileAccess::Read);
    FAIL() << "opened a missing file";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.FileName(), missing);
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + missing + "\". No such file or directory.");
  }

  // CreateNew refuses an existing file; a writer sharing reading refuses a second one.
  const std::string name = Path("g.txt");
  auto first = TZelFileStream::CreateReadWrite(name, 0, os::FileDisposition::CreateNew, os::FileShare::Read);
  // CreateNew fails here only because g.txt already exists.
  EXPECT_THROW(TZelFileStream::CreateReadWrite(name, 0, os::FileDisposition::CreateNew, os::FileShare::ReadWrite),
               EFCreateError);
  EXPECT_THROW(TZelFileStream::CreateReadWrite(name, 0, os::FileDisposition::OpenExisting, os::FileShare::Read),
               EFCreateError);
}

TEST_F(FileStreamTest, PrivateFlagCreatesOwnerOnlyFile) {
  const std::string name = Path("secret.cfg");
  {
    auto s = TZelFileStream::CreateReadWrite(name, FILE_FLAG_PRIVATE, os::FileDisposition::CreateAlways,
                                             os::FileShare::Read);
    s.WriteBuffer("pin");
  }
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // Only the permission bits are compared; 0600 is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
