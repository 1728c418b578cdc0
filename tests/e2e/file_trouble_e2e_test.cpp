// The gateway's files on a small file system of their own that fills up or turns
// read-only for a while: every failure is told once, with the file and the system's
// reason, and once more when writing works again; nothing is sent, received or
// deleted from the modem that did not reach its file.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "gateway_rig.h"

namespace {

using FileTroubleE2E = GatewayRig;

int Count(const std::string& Text, const std::string& What) {
  int n = 0;
  for (std::size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

// A tmpfs mounted for the test, where the machine lets a test mount one.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& Path) : path_(Path) {
    ::mkdir(Path.c_str(), 0755);
    mounted_ = ::mount("tmpfs", Path.c_str(), "tmpfs", 0, "size=256k") == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  bool ReadOnly(bool On) {
    return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | (On ? MS_RDONLY : 0), "size=256k") == 0;
  }
  // Takes every byte left, in the filler file and behind the end of File (which the
  // gateway keeps appending to).
  void Fill(const std::string& File) {
    const int filler = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    while (::write(filler, "f", 1) > 0) {
    }
    ::close(filler);
    const int fd = ::open(File.c_str(), O_WRONLY | O_APPEND);
    while (::write(fd, "\n", 1) > 0) {
    }
    ::close(fd);
  }
  void Free() { ::unlink((path_ + "/filler").c_str()); }

 private:
  std::string path_, error_;
  bool mounted_ = false;
};

TEST_F(FileTroubleE2E, AFullOrReadOnlyDiskIsToldOnceAndNothingIsLost) {
  SmallDisk disk(dir / "disk");
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.Error();
  const std::string send = dir / "disk/send.xml", recv = dir / "disk/received.xml", log = dir / "disk/log.txt";
  settings["send_file"] = send;
  settings["recv_file"] = recv;
  settings["log_file"] = log;
  settings["dontRequireConfirm"] = "1";
  Write("disk/send.xml", "");
  {
    // Room for one line set aside, so that the test can still write it on the full disk.
    const int fd = ::open(send.c_str(), O_WRONLY);
    ASSERT_EQ(::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096), 0);
    ::close(fd);
  }
  Start();
  ASSERT_TRUE(WaitFor([&] { return CommandsSeen("+CNMI=") > 0 && !Read("disk/log.txt").empty(); }));

  disk.Fill(log);
  Append("disk/send.xml", "PHONE=\"+420600555001\" TEXT=\"while the disk is full\"\r\n");
  sim::DeliverParams msg;
  msg.sender = "+420600555002";
  msg.text = std::string(160, 'x') + "-in two parts";
  for (const auto& p : sim::EncodeDeliver(msg, 3)) ASSERT_TRUE(sim.ReceivePduHex(sim::ToHex(p)));
  ASSERT_TRUE(sim.ReceiveText("+420600555003", "single, while the disk is full"));
  const std::string out = "gateway0.out";
  const std::string noSpace = ": No space left on device";
  ASSERT_TRUE(WaitFor([&] {
    const std::string e = Read(out);
    return Count(e, "Cannot write " + send + noSpace) == 1 && Count(e, "Cannot write " + recv + noSpace) == 1;
  }, 60000)) << Read(out);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // many passes fail meanwhile
  std::string err = Read(out);
  EXPECT_EQ(Count(err, "Cannot write the log " + log + noSpace), 1) << err;
  EXPECT_EQ(Count(err, "Cannot write " + send), 1) << err;
  EXPECT_EQ(Count(err, "Cannot write " + recv), 1) << err;
  // Nothing went out or left the modem that is not on disk.
  EXPECT_TRUE(sim.Sent().empty());
  EXPECT_EQ(sim.Stored().size(), 3u);
  EXPECT_EQ(Read("disk/received.xml"), "");

  disk.Free();
  ASSERT_TRUE(WaitFor([&] {
    return sim.Sent().size() == 1 && Filled("disk/received.xml").size() == 2 && sim.Stored().empty();
  }, 60000));
  EXPECT_TRUE(WaitFor([&] {
    const std::string l = Read("disk/log.txt");
    return Count(l, ": Writing " + send + " works again") == 1 && Count(l, ": Writing " + recv + " works again") == 1;
  })) << Read("disk/log.txt");
  const std::string logText = Read("disk/log.txt");
  EXPECT_EQ(Count(logText, ": The log could not be written from "), 1) << logText;
  EXPECT_NE(Read(out).find("The log " + log + " can be written again"), std::string::npos) << Read(out);
  EXPECT_TRUE(WaitFor([&] {
    const auto l = Filled("disk/send.xml");
    return l.size() == 1 && l[0].State == "DONE";
  })) << Read("disk/send.xml");
  std::map<std::string, std::string> got;
  for (const auto& l : Filled("disk/received.xml")) got[l.Phone] = l.State + " " + l.Text;
  EXPECT_EQ(got["+420600555002"], "NEW " + msg.text);
  EXPECT_EQ(got["+420600555003"], "NEW single, while the disk is full");

  // Read-only now: the files cannot even be opened for writing.
  ASSERT_TRUE(disk.ReadOnly(true));
  ASSERT_TRUE(sim.ReceiveText("+420600555004", "while the disk is read-only"));
  const std::string readOnly = ": Read-only file system";
  ASSERT_TRUE(WaitFor([&] { return Count(Read(out), "Cannot write " + recv + readOnly) == 1; }, 60000)) << Read(out);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  err = Read(out);
  EXPECT_EQ(Count(err, "Cannot write the log " + log + readOnly), 1) << err;
  EXPECT_EQ(Count(err, "Cannot open " + log), 1) << err;  // the error box, once, on a gateway without a screen
  EXPECT_EQ(Count(err, "Cannot write " + recv), 2) << err;
  EXPECT_EQ(sim.Stored().size(), 1u);
  ASSERT_TRUE(disk.ReadOnly(false));
  ASSERT_TRUE(WaitFor([&] { return Filled("disk/received.xml").size() == 3 && sim.Stored().empty(); }, 60000));
  EXPECT_TRUE(WaitFor([&] { return Count(Read("disk/log.txt"), ": Writing " + recv + " works again") == 2; }))
      << Read("disk/log.txt");
}

}  // namespace
