// The gateway program end to end: the real executable, run as a child process from a
// temporary folder that holds its settings and files (a hard link of the built
// program, so that its own folder is the temporary one), against the simulated modem
// on a pseudo-terminal in this process. The settings mirror goes to a file in the same
// folder. Everything runs in real time; waits poll the files.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "app/file_line.h"
#include "base/string_list.h"
#include "platform/os/paths.h"
#include "platform/os/temp_dir.h"
#include "sim/sim_modem.h"
#include "sim/sim_process.h"

class GatewayRig : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program is built beside the test programs, at the top of the build tree.
    const std::filesystem::path exe = std::filesystem::path(ZEL_BINARY_DIR) / "smsgateway";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    std::error_code ec;
    std::filesystem::create_hard_link(exe, dir / "smsgateway", ec);
    if (ec) std::filesystem::copy_file(exe, dir / "smsgateway");
    setenv("ZEL_REGISTRY_FILE", (dir / "registry").c_str(), 1);
    port = sim.Start(dir / "modem");
    sim.SetBaud(0);
    settings = {{"modem_port", port}, {"modem_port_speed", "115200"}, {"ToutAfterMsg", "200"},
                {"modem_pin", "1234"}};
  }
  void TearDown() override {
    Stop();
    sim.Stop();
    unsetenv("ZEL_REGISTRY_FILE");
  }

  void WriteConfig() {
    std::string x = "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Config>\r\n";
    for (const auto& [k, v] : settings) x += "    <" + k + ">" + v + "</" + k + ">\r\n";
    x += "  </Config>\r\n</Configuration>\r\n";
    Write("configuration.xml", x);
  }
  void Start(bool writeConfig = true) {
    if (writeConfig) WriteConfig();
    pid = sim::StartBackground({dir / "smsgateway"}, dir / ("gateway" + std::to_string(runs++) + ".out"));
    ASSERT_GT(pid, 0);
  }
  // SIGTERM, as a service manager stops it; the exit code.
  int Stop() {
    if (pid <= 0) return -1;
    const int code = sim::StopBackground(pid, 10000);
    pid = -1;
    return code;
  }
  // SIGTERM alone (Stop sends SIGKILL after its grace time), then WaitExit.
  int Terminate(int ms) {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    return WaitExit(ms);
  }
  // The exit code once the program has ended by itself; -2 while it still runs after ms.
  int WaitExit(int ms) {
    if (pid <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        ::kill(-pid, SIGKILL);  // helpers it forked and left behind
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > end) return -2;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // kill -9: nothing the program holds in memory reaches its files.
  void Kill() {
    if (pid <= 0) return;
    ::kill(-pid, SIGKILL);
    sim::StopBackground(pid, 2000);  // reaps it
    pid = -1;
  }

  std::string Read(const std::string& name) const {
    std::ifstream f(dir / name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  // One write, as another program appends a line.
  void Append(const std::string& name, const std::string& line) const {
    std::ofstream(dir / name, std::ios::binary | std::ios::app) << line;
  }
  // The lines of a file that hold something, as every reader takes them: the received
  // file keeps the lines of joined parts as blanks, and the send file keeps blanks where
  // lines were removed until it can give their room back.
  std::vector<TFileLine> Lines(const std::string& name) const {
    TStringList l;
    l.SetText(Read(name));
    std::vector<TFileLine> out;
    for (int i = 0; i < l.Count(); ++i) {
      if (l[i].find_first_not_of(' ') == std::string::npos) continue;
      out.emplace_back();
      ParseFileLine(l[i], out.back());
    }
    return out;
  }
  std::vector<TFileLine> Filled(const std::string& name) const { return Lines(name); }
  // Lines to numbers of their own, TEXT "line <i>" for i = from .. from + count - 1.
  void AppendLines(int from, int count) const {
    for (int i = from; i < from + count; ++i)
      Append("send.xml", "PHONE=\"+420600" + std::to_string(100000 + i) + "\" TEXT=\"line " + std::to_string(i) +
                             "\"\r\n");
  }
  // "<state> <MR>" of each line of the send file, in order.
  std::vector<std::string> StatesAndReferences() const {
    std::vector<std::string> s;
    for (const auto& l : Lines("send.xml")) s.push_back(l.State + " " + l.MR);
    return s;
  }
  // Lines of the send file in a state.
  int InState(const std::string& state) const {
    int n = 0;
    for (const auto& l : Lines("send.xml")) n += l.State == state;
    return n;
  }
  static int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // The state of the only line of the send file ("" when there is none).
  std::string SendState() const {
    auto l = Lines("send.xml");
    return l.size() == 1 ? l[0].State : std::string();
  }
  static bool WaitFor(const std::function<bool()>& pred, int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
  }
  // Commands of a kind the simulated modem received.
  int CommandsSeen(const std::string& prefix) {
    int n = 0;
    for (const auto& t : sim.Transcript())
      if (!t.fromModem && t.bytes.find(prefix) != std::string::npos) ++n;
    return n;
  }

  TempDir dir;
  sim::SimModem sim;
  std::string port;
  std::map<std::string, std::string> settings;
  pid_t pid = -1;
  int runs = 0;
};
