// Runs a program (normally the built zv binary) as a child process in a fresh
// temporary HOME with a chosen environment, arguments and standard input, and
// records what it printed and how it ended. Black-box tests use it to check
// every byte a command writes and its exit status.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zv::testing {

struct RunResult {
  std::string out;  // standard output; in terminal mode everything the terminal received
  std::string err;  // standard error (empty when it went to the terminal)
  int exitCode = -1;  // -1 unless the process exited by itself
  int signal = 0;     // the signal that ended the process, 0 if none
  bool timedOut = false;
  // The child's peak resident memory. It starts from this process's size at
  // the fork, so a check of it runs before the test holds much memory.
  long maxRssKiB = 0;

  // True when the process exited by itself, without a signal, with this status.
  bool exited(int code) const { return !timedOut && signal == 0 && exitCode == code; }
  // How the run ended and what it printed, for failure messages.
  std::string describe() const;
};

struct TerminalOptions {
  int columns = 80;
  int rows = 24;
  bool stderrIsTerminal = false;  // otherwise standard error is captured on its own
  // On the terminal, stdinData is typed in and followed by end of input
  // (Ctrl-D); the terminal cuts lines longer than 4095 bytes. Otherwise
  // standard input is a pipe as in run().
  bool stdinIsTerminal = true;
  const std::string* stdinData = nullptr;
};

// Owns a temporary HOME folder, created on construction and removed on
// destruction unless ZV_KEEP_HOME is set in the test's own environment.
class Sandbox {
 public:
  // binary: the program to run; pass ZV_BINARY in tests of zv.
  explicit Sandbox(std::string binary);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& home() const { return home_; }
  // HOME joined with relPath.
  std::string path(const std::string& relPath) const;

  // The child's environment starts as PATH and HOME only.
  void setEnv(std::string name, std::string value);
  void unsetEnv(const std::string& name);
  // Sets ZV_LOG_FILE_DISABLE; by default the log file goes into HOME.
  void disableLogFile();

  // Writes a file below HOME with exactly this mode, creating missing folders (0700).
  void writeFile(const std::string& relPath, const std::string& content, mode_t mode = 0600) const;
  // Throws std::runtime_error when the file cannot be read.
  std::string readFile(const std::string& relPath) const;
  bool exists(const std::string& relPath) const;
  // The permission bits of an entry below HOME; throws when it cannot be examined.
  mode_t fileMode(const std::string& relPath) const;

  // Runs the program with pipes for its three standard streams. Without
  // stdinData the child's standard input is at end of input from the start.
  RunResult run(const std::vector<std::string>& args, const std::string* stdinData = nullptr) const;
  // Runs the program with standard input and output on a pseudo-terminal of
  // the given size that is also its controlling terminal. Output is captured
  // as written: the terminal neither echoes input nor turns "\n" into "\r\n".
  RunResult runInTerminal(const std::vector<std::string>& args, int columns = 80) const;
  RunResult runInTerminal(const std::vector<std::string>& args, const TerminalOptions& options) const;

  std::string binary;
  // argv[0] of the child; empty means the binary path.
  std::string argv0;
  // The child's working folder; empty means HOME.
  std::string workDir;
  // A run still going after this long is killed and reported as timed out.
  std::chrono::milliseconds timeLimit{20000};

 private:
  RunResult launch(const std::vector<std::string>& args, const std::string* stdinData,
                   const TerminalOptions* terminal) const;

  std::string home_;
  std::map<std::string, std::string> env_;
};

}  // namespace zv::testing
