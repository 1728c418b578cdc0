// Child processes for end-to-end tests: running a client program with a time
// limit, and the standalone simulator (gsm-sim) as a child process that is
// scripted through its standard input.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sim {

struct ProgramResult {
  int exitCode = -1;     // -1 when it was killed or did not start
  bool timedOut = false;
  std::string output;    // standard output and standard error, interleaved
};

// Runs argv[0] (looked up in PATH) with the given arguments and environment
// additions ("NAME=value"), gives it `input` on standard input, and kills its
// process group after timeoutMs.
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutMs, const std::string& input = "",
                         const std::vector<std::string>& env = {});

// The full path of an executable found in PATH (or the standard sbin folders);
// "" when there is none.
std::string FindProgram(const std::string& name);

// A program left running in the background (a daemon under test), its
// standard output and error going to outputFile. Returns its process id, -1
// on failure. It leads its own process group.
pid_t StartBackground(const std::vector<std::string>& argv, const std::string& outputFile);
// Ends a process started with StartBackground: SIGTERM to its id, then, after
// graceMs, SIGKILL to its process group. Returns its exit code or -1.
int StopBackground(pid_t pid, int graceMs = 3000);

// The standalone simulator as a child process.
class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts gsm-sim with the given options and returns the device path it
  // printed; "" on failure (the output read so far is in output()).
  std::string Start(const std::vector<std::string>& options, int timeoutMs = 5000);
  // Writes one control command line ("sms +420... Hello", "reset", ...).
  bool Command(const std::string& line);
  // Waits until the program's output holds text; false on time-out.
  bool WaitOutput(const std::string& text, int timeoutMs);
  std::string output();
  // Asks it to quit, then ends it by its process id.
  void Stop();
  pid_t pid() const { return pid_; }

  // Where the build put gsm-sim.
  static std::string ProgramPath();

 private:
  void ReadAvailable(int waitMs);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string output_;
};

}  // namespace sim
