// The gateway's components in this process, on the real event loop against the
// simulated modem, with the tick counter starting 30 s before its 32-bit wrap: a
// message sent before the wrap and one sent after it both end DONE.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/file_line.h"
#include "app/form_main.h"
#include "platform/os/posix_event_loop.h"
#include "platform/os/temp_dir.h"
#include "platform/os/tick.h"
#include "sim/sim_modem.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int DoneLines(const std::string& path) {
  TStringList l;
  l.SetText(ReadFile(path));
  int n = 0;
  for (int i = 0; i < l.Count(); ++i) {
    TFileLine f;
    ParseFileLine(l[i], f);
    n += f.State == "DONE";
  }
  return n;
}

TEST(TickWrap, MessagesBeforeAndAfterTheWrapAreSent) {
  TempDir dir;
  setenv("ZEL_REGISTRY_FILE", (dir / "registry").c_str(), 1);
  sim::SimModem sim;
  const std::string port = sim.Start(dir / "modem");
  std::ofstream(dir / "configuration.xml", std::ios::binary)
      << "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Config>\r\n    <modem_port>" << port
      << "</modem_port>\r\n    <modem_port_speed>115200</modem_port_speed>\r\n    <ToutAfterMsg>200</ToutAfterMsg>\r\n"
      << "    <dontRequireConfirm>1</dontRequireConfirm>\r\n  </Config>\r\n</Configuration>\r\n";

  os::SetTickOffset(0);
  const std::uint32_t raw = os::GetTickCount();
  // A minute before the wrap: room for the start-up and the first message on a busy machine.
  os::SetTickOffset(static_cast<std::uint32_t>(0u - 60000u - raw));
  {
    os::PosixEventLoop loop;
    TFormMain form(dir.Path() + "/");
    form.FormCreate();
    const std::string send = dir / "send.xml";
    std::ofstream(send, std::ios::binary | std::ios::app) << "PHONE=\"111\" TEXT=\"before\"\r\n";
    ASSERT_TRUE(loop.RunUntil([&] { return DoneLines(send) == 1; }, 25000));
    ASSERT_GT(os::GetTickCount(), 0x80000000u) << "the first message went after the wrap already";
    ASSERT_TRUE(loop.RunUntil([&] { return os::GetTickCount() < 0x80000000u; }, 70000));
    std::ofstream(send, std::ios::binary | std::ios::app) << "PHONE=\"222\" TEXT=\"after\"\r\n";
    ASSERT_TRUE(loop.RunUntil([&] { return DoneLines(send) == 2; }, 25000));
    EXPECT_EQ(sim.Sent().size(), 2u);
  }
  os::SetTickOffset(0);
  sim.Stop();
  unsetenv("ZEL_REGISTRY_FILE");
}

}  // namespace
