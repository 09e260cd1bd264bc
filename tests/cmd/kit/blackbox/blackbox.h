// Shared pieces of the black-box tests: running the built zv in a sandbox,
// the build data it reports and small text helpers.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "harness/table_cells.h"

namespace zv::cmd::blackbox {

using zv::testing::cellTable;
using zv::testing::RowLines;
using zv::testing::RunResult;
using zv::testing::Sandbox;
using zv::testing::TerminalOptions;
using zv::testing::withTableCells;

inline constexpr const char* kVersion = "0.25.2";
inline constexpr const char* kBuildTime = "2024-03-13T14-54-03Z";
// The endpoint a new profile starts from.
inline constexpr const char* kDefaultEndpoint = "https://api.tarnvale.com/v2/";
inline constexpr const char* kLogFile = ".tarnvale/zv/logs/zv.log";
inline constexpr const char* kCredentials = ".tarnvale/credentials";
inline constexpr const char* kProgramFolder = ".tarnvale/zv";

// Every way out of zv is an exit of its own: a signal or a hang is a fault
// whatever the command.
inline void expectEndedByItself(const RunResult& r) {
  EXPECT_EQ(r.signal, 0) << r.describe();
  EXPECT_FALSE(r.timedOut) << r.describe();
}

inline RunResult runZv(const Sandbox& sandbox, const std::vector<std::string>& args,
                       const std::string* stdinData = nullptr) {
  RunResult r = sandbox.run(args, stdinData);
  expectEndedByItself(r);
  return r;
}

inline RunResult runZvInTerminal(const Sandbox& sandbox, const std::vector<std::string>& args,
                                 const TerminalOptions& options = {}) {
  RunResult r = sandbox.runInTerminal(args, options);
  expectEndedByItself(r);
  return r;
}

// A fresh HOME for every test, with the built zv.
class BlackBoxTest : public ::testing::Test {
 protected:
  Sandbox sandbox{ZV_BINARY};

  RunResult run(const std::vector<std::string>& args) { return runZv(sandbox, args); }
  RunResult run(const std::vector<std::string>& args, const std::string& input) {
    return runZv(sandbox, args, &input);
  }
  // The log file's text, empty when there is none.
  std::string logText() const { return sandbox.exists(kLogFile) ? sandbox.readFile(kLogFile) : std::string(); }
};

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline bool hasEscape(const std::string& text) { return contains(text, "\x1b"); }

// "[<tag>] <LEVEL> YYYY/MM/DD HH:MM:SS <message>", the layout of every log line.
inline const std::regex& logLinePattern() {
  static const std::regex pattern(
      R"(^\[([0-9a-f]{10})\] (TRACE|DEBUG|INFO|WARN|ERROR|CRITICAL|FATAL) \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
  return pattern;
}

// The log lines of a text (other lines, such as the rest of a stack, left out).
inline std::vector<std::string> logLines(const std::string& text, const std::string& level = "") {
  std::vector<std::string> found;
  for (const auto& line : splitLines(text)) {
    std::smatch m;
    if (std::regex_match(line, m, logLinePattern()) && (level.empty() || m[2] == level)) found.push_back(line);
  }
  return found;
}

}  // namespace zv::cmd::blackbox
