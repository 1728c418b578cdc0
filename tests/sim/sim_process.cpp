// Child-process helpers for the end-to-end tests (see sim_process.h).
#include "sim/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#ifndef SIM_PROGRAM_PATH
// When the build gives no path, execvp looks this bare name up in PATH.
#define SIM_PROGRAM_PATH "gsm-sim"
#endif

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// A program a test starts goes when the test program goes, killed or not: a gateway left
// behind would go on reopening its port's link, whose pseudo-terminal number the system
// hands to the next one opened, and talk to another test's modem.
void DieWithParent(pid_t Parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != Parent) _exit(127);  // the parent went before the request was made
}

// Clamps to 0 so that callers can test for 0 to see the deadline has passed and can hand the value
// to poll as its timeout.
int MsLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Forks argv with pipes for stdin and stdout+stderr; the child leads its own
// process group so that a time-out can end everything it started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& in, int& out) {
  int pin[2], pout[2];
  // O_CLOEXEC keeps these pipe ends out of any other program started later. dup2 clears the flag
  // on 0, 1 and 2, so the program run here keeps its standard streams.
  if (pipe2(pin, O_CLOEXEC) != 0) return -1;
  if (pipe2(pout, O_CLOEXEC) != 0) {
    close(pin[0]);
    close(pin[1]);
    return -1;
  }
  // The pointers refer to the strings in argv and are built before fork, so the child only has to
  // dup2 and exec.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // setpgid is called in both the child and the parent, so the group exists whichever of them
    // runs first. kill(-pid) later depends on that group.
    setpgid(0, 0);
    DieWithParent(parent);
    dup2(pin[0], 0);
    dup2(pout[1], 1);
    dup2(pout[1], 2);
    // putenv runs in the child after the fork, so the additions reach only the program being run.
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must close its copy of the write end. Otherwise read would never see end-of-file,
  // because the parent would still hold a writer.
  close(pin[0]);
  close(pout[1]);
  if (pid < 0) {
    close(pin[1]);
    close(pout[0]);
    return -1;
  }
  setpgid(pid, pid);
  in = pin[1];
  out = pout[0];
  // Non-blocking reads let ReadAvailable drain the pipe until read fails with EAGAIN instead of
  // waiting.
  fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
  return pid;
}

// Returns the exit code, -1 when the process died from a signal or waitpid failed, and -2 when
// timeoutMs runs out. It checks every 5 ms.
int WaitExit(pid_t pid, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (MsLeft(end) == 0) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

// The sbin folders are searched after PATH, and empty PATH entries are skipped. The first
// executable found wins; for example, with PATH=/bin it tries /bin/name, then /usr/sbin/name.
std::string FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/local/sbin";
  size_t b = 0;
  // b becomes e + 1 after the last entry, which goes past the size and ends the loop.
  while (b <= path.size()) {
    size_t e = path.find(':', b);
    if (e == std::string::npos) e = path.size();
    std::string dir = path.substr(b, e - b);
    if (!dir.empty()) {
      std::string full = dir + "/" + name;
      if (access(full.c_str(), X_OK) == 0) return full;
    }
    b = e + 1;
  }
  return "";
}

ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, const std::string& input,
                         const std::vector<std::string>& env) {
  ProgramResult res;
  int in = -1, out = -1;
  pid_t pid = Spawn(argv, env, in, out);
  if (pid < 0) return res;
  // All input is written before any output is read, and stdin is then closed so the program sees
  // end-of-file.
  if (!input.empty()) {
    ssize_t w = write(in, input.data(), input.size());
    (void)w;
  }
  close(in);
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buf[4096];
  // Reading stops at end-of-file, at a read error or at the deadline. End-of-file comes only once
  // every process holding the write end, children included, has closed it.
  for (;;) {
    pollfd p{out, POLLIN, 0};
    int left = MsLeft(end);
    if (left == 0) {
      res.timedOut = true;
      break;
    }
    int r = poll(&p, 1, left);
    if (r < 0) break;
    // poll returning 0 means its timeout ran out; the next MsLeft call then yields 0 and ends the
    // loop.
    if (r == 0) continue;
    ssize_t n = read(out, buf, sizeof buf);
    if (n > 0) res.output.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EAGAIN) break;  // end of output: the program (and its children) closed it
  }
  close(out);
  if (res.timedOut) {
    kill(-pid, SIGKILL);
    WaitExit(pid, 2000);
    return res;
  }
  // After end-of-file the program gets the rest of the deadline plus one second to exit before its
  // group is killed.
  int code = WaitExit(pid, MsLeft(end) + 1000);
  if (code == -2) {
    kill(-pid, SIGKILL);
    WaitExit(pid, 2000);
    res.timedOut = true;
    return res;
  }
  res.exitCode = code;
  return res;
}

// Output goes to a new or truncated file with mode 0600, and standard input comes from /dev/null.
pid_t StartBackground(const std::vector<std::string>& argv, const std::string& outputFile) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    DieWithParent(parent);
    int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (null >= 0) dup2(null, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

int StopBackground(pid_t pid, int graceMs) {
  if (pid <= 0) return -1;
  // SIGTERM goes to the main process alone, so it can shut down in order. The process group is
  // killed only after that.
  kill(pid, SIGTERM);
  int code = WaitExit(pid, graceMs);
  if (code == -2) {
    kill(-pid, SIGKILL);
    code = WaitExit(pid, 2000);
  }
  kill(-pid, SIGKILL);  // helpers it forked and left behind
  // Both the time-out (-2) and a signal death (-1) come back as -1.
  return code < 0 ? -1 : code;
}

std::string SimProcess::ProgramPath() { return SIM_PROGRAM_PATH; }

SimProcess::~SimProcess() { Stop(); }

// Returns the first output line without its newline. output_ keeps everything read, including that
// line.
std::string SimProcess::Start(const std::vector<std::string>& options, int timeoutMs) {
  std::vector<std::string> argv{ProgramPath()};
  argv.insert(argv.end(), options.begin(), options.end());
  pid_ = Spawn(argv, {}, in_, out_);
  if (pid_ < 0) return "";
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (MsLeft(end) > 0) {
    ReadAvailable(50);
    size_t nl = output_.find('\n');
    if (nl != std::string::npos) return output_.substr(0, nl);
  }
  return "";
}

void SimProcess::ReadAvailable(int waitMs) {
  if (out_ < 0) return;
  pollfd p{out_, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return;
  char buf[4096];
  ssize_t n;
  while ((n = read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
}

bool SimProcess::Command(const std::string& line) {
  if (in_ < 0) return false;
  std::string l = line + "\n";
  // A partial write counts as failure.
  return write(in_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
}

bool SimProcess::WaitOutput(const std::string& text, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Searches all output gathered since Start, so text that was printed before this call also
    // matches.
    if (output_.find(text) != std::string::npos) return true;
    int left = MsLeft(end);
    if (left == 0) return false;
    ReadAvailable(std::min(left, 50));
  }
}

std::string SimProcess::output() {
  ReadAvailable(0);
  return output_;
}

void SimProcess::Stop() {
  if (pid_ > 0) {
    // The SIGKILL that follows goes to the process id alone, not to its group.
    Command("quit");
    if (WaitExit(pid_, 2000) == -2) {
      kill(pid_, SIGKILL);
      WaitExit(pid_, 2000);
    }
    pid_ = -1;
  }
  // The descriptors are closed even without a running process, and reset to -1, so a second Stop,
  // such as the one from the destructor, does nothing.
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  in_ = out_ = -1;
}

}  // namespace sim
