// `version` in each output form, and where colour is written and where not.
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/blackbox.h"

namespace zv::cmd::blackbox {
namespace {

// Removes colour and style sequences: ESC, "[", digits and semicolons, then "m". Any other kind of
// escape, such as a cursor movement, stays in the text and makes a comparison with plain output
// fail.
std::string withoutEscapes(const std::string& text) {
  static const std::regex sgr("\x1b\\[[0-9;]*m");
  return std::regex_replace(text, sgr, "");
}

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  // A cell of nothing but spaces ends here: the position is npos, on which substr would throw.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cells of a table line "| a | b |", untrimmed.
std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  if (line.size() < 2 || line.front() != '|' || line.back() != '|') return cells;
  std::size_t start = 1;
  // Each bar closes the cell that began at start. In "| a | b |" the bars at 4 and 8 give " a "
  // and " b "; the search from 9 finds nothing, so no empty cell follows the last bar. The padding
  // is kept because the centring check measures it.
  for (std::size_t bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
    cells.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  return cells;
}

class VersionTest : public BlackBoxTest {
 protected:
  // The commit the build reports, checked once for its form.
  std::string commit() {
    RunResult r = run({"version", "--output", "json"});
    EXPECT_TRUE(r.exited(0)) << r.describe();
    // With exceptions turned off, malformed output gives a discarded value. That and a missing key
    // both return an empty string, which the 40-digit pattern in the first test rejects.
    auto j = nlohmann::json::parse(r.out, nullptr, false);
    if (j.is_discarded() || !j.contains("commitID")) return "";
    return j["commitID"].get<std::string>();
  }
};

TEST_F(VersionTest, EveryOutputFormOnARedirectedStream) {
  const std::string id = commit();
  // The id is pasted into the expected texts below, so a malformed one stops the test before the
  // cases run.
  ASSERT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{40}"))) << id;
  const std::string version = kVersion, buildTime = kBuildTime;
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Outputs are compared byte for byte, final newline included. With --debug the plain form
  // becomes three labelled lines and the JSON form an indented object; --quiet empties standard
  // output in each combination listed here.
  const std::vector<Case> cases = {
      {{"version"}, "zv version " + version + "\n"},
      {{"version", "--debug"},
       "Version:    " + version + "\nBuild-time: " + buildTime + "\nCommit-id:  " + id + "\n"},
      {{"version", "--output", "json"},
       "{\"status\":\"success\",\"version\":\"" + version + "\",\"buildTime\":\"" + buildTime + "\",\"commitID\":\"" + id +
           "\"}\n"},
      {{"version", "--output", "json", "--debug"},
       "{\n  \"status\": \"success\",\n  \"version\": \"" + version + "\",\n  \"buildTime\": \"" + buildTime +
           "\",\n  \"commitID\": \"" + id + "\"\n}\n"},
      {{"version", "--quiet"}, ""},
      {{"version", "--quiet", "--output", "json"}, ""},
      {{"version", "--quiet", "--output", "table", "--debug"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run(c.args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(VersionTest, TableHasCapitalisedCentredHeaderAndOneRow) {
  const std::string id = commit();
  RunResult r = run({"version", "--output", "table"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = splitLines(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  const std::regex border(R"(\+(-+\+){3})");
  EXPECT_TRUE(std::regex_match(lines[0], border)) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[2], border)) << "a rule under the header\n" << r.out;

  const std::vector<std::string> header = cellsOf(lines[1]);
  ASSERT_EQ(header.size(), 3u) << lines[1];
  const std::vector<std::string> names{"VERSION", "BUILD-TIME", "COMMIT-ID"};
  for (std::size_t i = 0; i < header.size(); ++i) {
    EXPECT_EQ(trimmed(header[i]), names[i]);
    const std::size_t left = header[i].find_first_not_of(' ');
    // Spaces after the last character, as left counts those before the first. In "  VERSION   "
    // left is 2 and right is 12 - 1 - 8 = 3, which passes, since an odd remainder cannot be split
    // evenly. Both are unsigned, so the next line subtracts the smaller from the larger to avoid
    // wrapping round.
    const std::size_t right = header[i].size() - 1 - header[i].find_last_not_of(' ');
    EXPECT_LE(left > right ? left - right : right - left, 1u) << "not centred: [" << header[i] << "]";
  }
  const std::vector<std::string> row = cellsOf(lines[3]);
  ASSERT_EQ(row.size(), 3u) << lines[3];
  EXPECT_EQ(trimmed(row[0]), kVersion);
  EXPECT_EQ(trimmed(row[1]), kBuildTime);
  EXPECT_EQ(trimmed(row[2]), id) << "a word wider than 30 columns stays whole";
  // Whatever follows the row must be a border, so a second row, or a cell wrapped onto a further
  // line, fails here.
  for (std::size_t i = 4; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], border)) << lines[i];
}

TEST_F(VersionTest, ColourOnlyWhenStandardOutputIsATerminalAndColourIsOn) {
  const std::string plainVersion = std::string("zv version ") + kVersion + "\n";
  const std::string plainFatal = "zv: <ERROR> Invalid command call. Run 'zv help version' for usage.\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool terminal;
    bool stderrOnTerminal;
    std::string colouredPart;  // an escape-wrapped piece expected on the terminal; empty: no escape anywhere
    std::string plainOut;      // standard output (the terminal) with escapes removed
    // Standard error when it is redirected. An empty plainOut or plainErr means that the text is
    // not compared, not that it must be empty.
    std::string plainErr;
  };
  // The first case spells out the version while plainVersion takes it from kVersion, so the two
  // must change together. A failure message is expected in plainOut when standard error shares the
  // terminal and in plainErr when it is redirected, where it is plain even if standard output is a
  // terminal.
  const std::vector<Case> cases = {
      {"terminal", {"version"}, {}, true, false, "\x1b[32;1mzv version 0.25.2\x1b[0m", plainVersion, ""},
      {"no-color flag", {"version", "--no-color"}, {}, true, false, "", plainVersion, ""},
      {"no-color from the environment", {"version"}, {{"ZV_GLOBAL.NO-COLOR", "true"}}, true, false, "", plainVersion,
       ""},
      {"dumb terminal", {"version"}, {{"TERM", "dumb"}}, true, false, "", plainVersion, ""},
      {"redirected", {"version"}, {}, false, false, "", plainVersion, ""},
      {"redirected debug", {"version", "--debug"}, {}, false, false, "", "", ""},
      {"terminal debug", {"version", "--debug"}, {}, true, false, "\x1b[32mBuild-time: ", "", ""},
      {"failure on a terminal", {"version", "extra"}, {}, true, true, "\x1b[31;3;1mzv: <ERROR> ", plainFatal, ""},
      {"failure on a terminal, no-color", {"version", "extra", "--no-color"}, {}, true, true, "", plainFatal, ""},
      {"failure, standard error redirected", {"version", "extra"}, {}, true, false, "", "", plainFatal},
      {"failure, both redirected", {"version", "extra"}, {}, false, false, "", "", plainFatal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox s(ZV_BINARY);
    for (const auto& [name, value] : c.env) s.setEnv(name, value);
    TerminalOptions options;
    options.stderrIsTerminal = c.stderrOnTerminal;
    RunResult r = c.terminal ? runZvInTerminal(s, c.args, options) : runZv(s, c.args);
    // The cases mix runs that succeed with refused ones, so either code is accepted; for the
    // refused ones the message is what gets compared.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.describe();
    if (c.colouredPart.empty()) {
      EXPECT_FALSE(hasEscape(r.out)) << r.describe();
    } else {
      EXPECT_TRUE(contains(r.out, c.colouredPart)) << r.describe();
    }
    EXPECT_FALSE(hasEscape(r.err)) << r.describe();
    if (!c.plainOut.empty()) {
      EXPECT_EQ(withoutEscapes(r.out), c.plainOut);
    }
    if (!c.plainErr.empty()) {
      EXPECT_EQ(r.err, c.plainErr);
    }
  }
}

}  // namespace
}  // namespace zv::cmd::blackbox
