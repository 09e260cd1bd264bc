// The command line as a user meets it: help, unknown words and flags, calls
// a command rejects, the failure record and the program's name in messages.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/blackbox.h"

namespace zv::cmd::blackbox {
namespace {

using ordered_json = nlohmann::ordered_json;

// Runs zv with good and bad command lines and compares status, standard output and standard error,
// mostly to the letter. Help ends with 0, a word or flag the parser rejects with 255 and its text
// on both streams, and a call the command rejects with 1 and a single report. Expected help and
// usage texts come from other runs of the binary through helpOf, so only fixed pieces such as
// these are spelled out. With JSON output the failure goes through expectErrorRecord, which checks
// the shape of the record and hands it back for the checks of its values.
constexpr const char* kRootHead =
    "A command-line client for the Tarnvale Platform\n"
    "\n"
    "Usage:\n"
    "  zv [command]\n"
    "\n"
    "Available Commands:\n";
// Matched with ends_with, so the root help must stop after this one newline.
constexpr const char* kRootTail = "\n\nUse \"zv help [command]\" for more information about a command.\n";
// The pieces join into one line without breaks, which is how the text must appear when there is no
// terminal to wrap it for.
constexpr const char* kConfigureLong =
    "One-time operation that sets up user credentials for accessing project on a specific environment. In order to "
    "access project on the Platform, user has to specify the environment and provide corresponding authorization "
    "token.";

// Fetches the help text through the help command; an empty path gives the root's help. The status
// is checked with EXPECT because ASSERT returns without a value and cannot be used in a function
// that returns one.
std::string helpOf(const Sandbox& sandbox, const std::vector<std::string>& path) {
  std::vector<std::string> args{"help"};
  args.insert(args.end(), path.begin(), path.end());
  RunResult r = runZv(sandbox, args);
  EXPECT_TRUE(r.exited(0)) << r.describe();
  return r.out;
}

// ordered_json keeps the keys in the order of the document, so comparing this list also checks
// their order. Plain json would sort them and hide a change.
std::vector<std::string> keysOf(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// GoogleTest makes a new fixture for each test, while the runs within one test share its sandbox.
// A check that a file is absent therefore also covers the earlier runs of that test.
class SpineTest : public BlackBoxTest {};

TEST_F(SpineTest, RootAlonePrintsItsHelpAndRunsNoHook) {
  RunResult r = run({});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(kRootHead)) << r.out;
  EXPECT_TRUE(r.out.ends_with(kRootTail)) << r.out;
  EXPECT_TRUE(contains(r.out, "\n  configure    Configure credentials to access your project on the Platform.\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\n  version      Display the version of application currently used.\n")) << r.out;
  // The newline and the two blanks match an entry of the command list only, not the words "help
  // for zv" among the flags.
  EXPECT_FALSE(contains(r.out, "\n  help ")) << "the help command is not listed\n" << r.out;
  EXPECT_FALSE(contains(r.out, "Global Flags:")) << r.out;

  // The root's own flags are the global ones and --help, sorted by name.
  std::size_t flags = r.out.find("\nFlags:\n");
  ASSERT_NE(flags, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out, "help for zv")) << r.out;
  std::size_t last = flags;
  for (const char* name : {"--debug", "--dryrun", "--help", "--no-color", "--output", "--profile", "--quiet"}) {
    // The search starts at the flag list, so that a mention earlier in the text does not count.
    // Each name must then lie beyond the one before it.
    std::size_t at = r.out.find(name, flags);
    ASSERT_NE(at, std::string::npos) << name << "\n" << r.out;
    EXPECT_GT(at, last) << name << " out of order\n" << r.out;
    last = at;
  }

  const std::string log = logText();
  // A run that reaches a command's hook leaves traces such as these lines or a credentials file,
  // so their absence shows that printing help stopped short of it.
  EXPECT_FALSE(contains(log, "Running command")) << log;
  EXPECT_FALSE(contains(log, "Settings:")) << log;
  EXPECT_FALSE(sandbox.exists(kCredentials));
}

TEST_F(SpineTest, HelpFlagsAndHelpCommandPrintTheSameHelp) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> helpPath;
  };
  const std::vector<Case> cases = {
      {{"--help"}, {}},
      {{"-h"}, {}},
      {{"help"}, {}},
      {{"version", "--help"}, {"version"}},
      {{"version", "-h"}, {"version"}},
      {{"configure", "--help"}, {"configure"}},
      {{"configure", "-h", "--output", "json"}, {"configure"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The root's expected text comes from zv without arguments and not from "zv help", so the case
    // that runs "help" is not compared with itself.
    const std::string expected = c.helpPath.empty() ? run({}).out : helpOf(sandbox, c.helpPath);
    RunResult r = run(c.args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    // --help runs no hook: configure's starter credentials are not made.
    EXPECT_FALSE(sandbox.exists(kCredentials));
  }
}

TEST_F(SpineTest, LeafHelpShowsLongDescriptionUsageAndBothFlagLists) {
  struct Case {
    std::string command;
    std::string longDesc;
  };
  const std::vector<Case> cases = {
      {"version", "Displays the version of the application currently used."},
      // Without a terminal nothing is wrapped, however long.
      {"configure", kConfigureLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string help = helpOf(sandbox, {c.command});
    EXPECT_TRUE(help.starts_with(c.longDesc + "\n\nUsage:\n  zv " + c.command + " [flags]\n\nFlags:\n")) << help;
    EXPECT_TRUE(contains(help, "help for " + c.command)) << help;
    // The position splits the help in two. The names below are searched from here on, so a global
    // flag listed only among the command's own flags would fail.
    std::size_t global = help.find("\n\nGlobal Flags:\n");
    ASSERT_NE(global, std::string::npos) << help;
    for (const char* name : {"--debug", "--dryrun", "--no-color", "--output", "--profile", "--quiet"}) {
      EXPECT_NE(help.find(name, global), std::string::npos) << name << "\n" << help;
    }
    // The hint about more help belongs to a command that has subcommands, and these have none.
    EXPECT_FALSE(contains(help, "Use \"zv help")) << help;
    EXPECT_TRUE(help.ends_with("\n") && !help.ends_with("\n\n")) << help;
  }
}

TEST_F(SpineTest, HelpOnATerminalWrapsTheDescriptionToItsWidth) {
  TerminalOptions terminal;
  // At 80 columns the first line stops after "on a" with 75 characters, because the next word,
  // "specific", would bring it to 84.
  terminal.columns = 80;
  RunResult r = runZvInTerminal(sandbox, {"help", "configure"}, terminal);
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_TRUE(r.out.starts_with("One-time operation that sets up user credentials for accessing project on a\n"
                                "specific environment. In order to access project on the Platform, user has to\n"
                                "specify the environment and provide corresponding authorization token.\n"
                                "\nUsage:\n"))
      << r.out;
}

TEST_F(SpineTest, UnknownHelpTopicGoesToStandardErrorWithTheRootUsage) {
  const std::string rootHelp = run({}).out;
  struct Case {
    std::vector<std::string> words;
    std::string topic;
  };
  const std::vector<Case> cases = {
      {{"nope"}, "[`nope`]"},
      {{"nope", "more"}, "[`nope` `more`]"},
      {{"versio"}, "[`versio`]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    std::vector<std::string> args{"help"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = run(args);
    // An unknown topic is reported on standard error, yet the status stays 0, unlike an unknown
    // command, which ends with 255.
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Unknown help topic " + c.topic + "\n" + rootHelp);
  }
}

TEST_F(SpineTest, UnknownCommandFailsWithSuggestionsWhenANameIsClose) {
  struct Case {
    std::string word;
    std::string quoted;
    std::string suggestions;  // the "\t<name>\n" lines, empty for no block
  };
  // The table pins the limit of the distance. "cnofigure" differs from configure in two places and
  // gets a suggestion, while "vxxxion" differs from version in three and gets none. "conf" is five
  // letters short and is offered only as a prefix. The last row checks that quotes inside the word
  // are escaped.
  const std::vector<Case> cases = {
      {"nope", "\"nope\"", ""},
      {"versio", "\"versio\"", "\tversion\n"},
      {"VERSION", "\"VERSION\"", "\tversion\n"},  // distance counted ignoring case
      {"cnofigure", "\"cnofigure\"", "\tconfigure\n"},
      {"conf", "\"conf\"", "\tconfigure\n"},  // a prefix of the name
      {"vxxxion", "\"vxxxion\"", ""},
      {"say\"hi\"", "\"say\\\"hi\\\"\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    std::string text = "unknown command " + c.quoted + " for \"zv\"";
    // The suggestions bring their own newline. The one added after the text below therefore leaves
    // a blank line behind the block, on both streams.
    if (!c.suggestions.empty()) text += "\n\nDid you mean this?\n" + c.suggestions;
    RunResult r = run({c.word});
    ASSERT_TRUE(r.exited(255)) << r.describe();
    EXPECT_EQ(r.err, "Error: " + text + "\nRun 'zv --help' for usage.\n");
    EXPECT_EQ(r.out, text + "\n");
  }
  // The log gathers the lines of all runs above, so one check after the loop covers every case.
  EXPECT_FALSE(contains(logText(), "Running command"));
}

TEST_F(SpineTest, FlagParseFailureShowsTheErrorAndTheCommandsUsage) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> helpPath;
    std::string message;  // empty where the wording is the parser's own
  };
  // An unknown flag is named without its value: --nope=1 is reported as --nope. The last two rows,
  // a missing value and a bad boolean, leave the wording open.
  const std::vector<Case> cases = {
      {{"version", "--x"}, {"version"}, "unknown flag: --x"},
      {{"configure", "--nope=1"}, {"configure"}, "unknown flag: --nope"},
      {{"--x"}, {}, "unknown flag: --x"},
      {{"version", "--output"}, {"version"}, ""},
      {{"version", "--quiet=maybe"}, {"version"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string usage = helpOf(sandbox, c.helpPath);
    RunResult r = run(c.args);
    ASSERT_TRUE(r.exited(255)) << r.describe();
    // The cut below takes off this newline. Output that is empty must stop here, as its size minus
    // one would wrap around.
    ASSERT_TRUE(r.out.ends_with("\n")) << r.out;
    const std::string message = r.out.substr(0, r.out.size() - 1);
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_FALSE(message.empty());
    // The message was taken from standard output, so even where its wording is left open both
    // streams must carry the same text. The usage is the command's complete help, followed by one
    // more newline.
    EXPECT_EQ(r.err, "Error: " + message + "\n" + usage + "\n");
    // Parsing fails before any hook: configure made no starter file.
    EXPECT_FALSE(sandbox.exists(kCredentials));
  }
}

TEST_F(SpineTest, PositionalArgumentOnACommandWithoutArgumentsIsAnInvalidCall) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
  };
  const std::vector<Case> cases = {
      {{"version", "extra"}, "version"},
      {{"version", "a", "b"}, "version"},
      {{"configure", "extra"}, "configure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = run(c.args);
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.out, "");
    // The hint names the command's path only and none of the refused arguments, however many there
    // are. The status is 1 and standard output stays empty, which sets this failure apart from one
    // of the parser.
    EXPECT_EQ(r.err, "zv: <ERROR> Invalid command call. Run 'zv help " + c.path + "' for usage.\n");
  }
}

// One compact JSON record on standard output, nothing on standard error.
ordered_json expectErrorRecord(const RunResult& r) {
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  // The false turns off exceptions, so output that is not JSON comes back as a discarded value and
  // is reported as a failed check, with the text shown.
  ordered_json record = ordered_json::parse(r.out, nullptr, false);
  EXPECT_FALSE(record.is_discarded()) << r.out;
  // An empty object lets the caller go on; its lookups then find nothing and its comparisons fail,
  // without an exception.
  if (record.is_discarded()) return ordered_json::object();
  // dump without an indent writes the compact form and ordered_json keeps the key order, so any
  // extra blank or line break in the output shows as a difference.
  EXPECT_EQ(record.dump() + "\n", r.out) << "not compact";
  EXPECT_EQ(keysOf(record), (std::vector<std::string>{"status", "error"}));
  EXPECT_EQ(record["status"], "error");
  const ordered_json& error = record["error"];
  std::vector<std::string> expectedKeys{"message", "cause", "type", "sysinfo"};
  // Position 3 lies between type and sysinfo, so the full order with a trace is message, cause,
  // type, trace, sysinfo.
  if (error.contains("trace")) expectedKeys.insert(expectedKeys.begin() + 3, "trace");
  EXPECT_EQ(keysOf(error), expectedKeys);
  EXPECT_EQ(error["type"], "fatal");
  EXPECT_EQ(keysOf(error["cause"]), (std::vector<std::string>{"message", "error"}));
  const std::vector<std::string> sysinfo = keysOf(error["sysinfo"]);
  EXPECT_EQ(sysinfo, (std::vector<std::string>{"host.arch", "host.cpus", "host.lang", "host.name", "host.os",
                                               "mem.heap.total", "mem.heap.used", "mem.total", "mem.used"}));
  return record;
}

TEST_F(SpineTest, FailureWithJsonOutputIsOneCompactRecord) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string causeMessage;
  };
  // The text form prints the first case as one sentence after another; the record splits it, with
  // the failure in message and the advice in the cause.
  const std::vector<Case> cases = {
      {{"version", "extra", "--output", "json"}, "Invalid command call.", "Run 'zv help version' for usage."},
      // A failure told by its message alone has an empty cause.
      {{"configure", "--profile", "a", "--output", "json"}, "Profile name is not valid.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ordered_json record = expectErrorRecord(run(c.args));
    EXPECT_EQ(record["error"]["message"], c.message);
    EXPECT_EQ(record["error"]["cause"]["message"], c.causeMessage);
    EXPECT_EQ(record["error"]["cause"]["error"], ordered_json::object());
    // The stack appears on request only, and neither case passes --debug.
    EXPECT_FALSE(record["error"].contains("trace"));
  }
}

TEST_F(SpineTest, DebugAddsTheStackToTheFailure) {
  ordered_json record = expectErrorRecord(run({"version", "extra", "--output", "json", "--debug"}));
  // These two checks must stop the test, because the references taken below are const and reading
  // a missing key or element through them is undefined.
  ASSERT_TRUE(record["error"].contains("trace")) << record.dump();
  const ordered_json& trace = record["error"]["trace"];
  ASSERT_TRUE(trace.is_array() && !trace.empty()) << trace.dump();
  const ordered_json& first = trace[0];
  ASSERT_TRUE(first.contains("file") && first.contains("line") && first.contains("func")) << first.dump();
  EXPECT_TRUE(first["file"].is_string() && !first["file"].get<std::string>().empty()) << first.dump();
  EXPECT_TRUE(first["line"].is_number_integer() && first["line"].get<int>() > 0) << first.dump();
  EXPECT_TRUE(first["func"].is_string() && !first["func"].get<std::string>().empty()) << first.dump();

  // The text form: message, the detailed error with its frames, then the system information.
  RunResult text = run({"version", "extra", "--debug"});
  ASSERT_TRUE(text.exited(1)) << text.describe();
  EXPECT_EQ(text.out, "");
  EXPECT_TRUE(text.err.starts_with("zv: <ERROR> Invalid command call. Run 'zv help version' for usage.")) << text.err;
  // Both runs fail on the same call, so the innermost function named in the JSON trace must turn
  // up among the frames of the text form too.
  EXPECT_TRUE(contains(text.err, first["func"].get<std::string>())) << text.err;
  EXPECT_TRUE(contains(text.err, "\n Host:") && contains(text.err, " | OS:")) << text.err;
  EXPECT_TRUE(text.err.ends_with("\n")) << text.err;
}

TEST_F(SpineTest, ErrorPrefixIsTheProgramNameAfterTheLastSlash) {
  const std::string link = sandbox.path("bin/tv-client");
  // The folder has to exist before the link can be made in it; symlink creates no parents.
  ASSERT_EQ(::mkdir(sandbox.path("bin").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(ZV_BINARY, link.c_str()), 0);
  struct Case {
    std::string binary;
    std::string argv0;
    std::string prefix;
  };
  // The prefix follows the name the program was called by. The dot in /opt/some.dir must not cut
  // it, and that path need not exist, since it is only passed as argv0. The link gives tv-client
  // although the file it points to is the same binary.
  const std::vector<Case> cases = {
      {ZV_BINARY, "", "zv"},
      {ZV_BINARY, "zv", "zv"},
      {ZV_BINARY, "./zv", "zv"},
      {ZV_BINARY, "/opt/some.dir/bin/zv", "zv"},
      {link, "", "tv-client"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binary + " as " + c.argv0);
    Sandbox s(c.binary);
    s.argv0 = c.argv0;
    RunResult r = runZv(s, {"version", "extra"});
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.err, c.prefix + ": <ERROR> Invalid command call. Run 'zv help version' for usage.\n");
    // The parser's own messages name the root command, whatever the file is called.
    RunResult unknown = runZv(s, {"nope"});
    EXPECT_EQ(unknown.err, "Error: unknown command \"nope\" for \"zv\"\nRun 'zv --help' for usage.\n");
  }
}

TEST_F(SpineTest, HelpReadsNoConfigurationAndNeedsNoCredentials) {
  // Declared outside the block so that the texts outlive the clean sandbox. They are the yardstick
  // for each case below.
  std::string rootHelp, versionHelp;
  {
    Sandbox clean(ZV_BINARY);
    rootHelp = runZv(clean, {"help"}).out;
    versionHelp = runZv(clean, {"help", "version"}).out;
  }
  struct Case {
    std::string name;
    std::function<void(Sandbox&)> prepare;
  };
  // An ASSERT inside one of these functions leaves that function only; the test itself goes on
  // with the case.
  const std::vector<Case> cases = {
      {"no files", [](Sandbox&) {}},
      {"malformed config.json", [](Sandbox& s) { s.writeFile(".tarnvale/zv/config.json", "{\"global\": {"); }},
      {"config.json that is a folder",
       [](Sandbox& s) { ASSERT_EQ(::mkdir(s.path(".tarnvale/zv/config.json").c_str(), 0700), 0); }},
      {"config asking for json output",
       [](Sandbox& s) { s.writeFile(".tarnvale/zv/config.json", R"({"global":{"output":"json","debug":true}})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox s(ZV_BINARY);
    // Writing this file first makes the folder .tarnvale/zv, which the mkdir in one of the cases
    // needs, as it creates the last part of a path only.
    s.writeFile(".tarnvale/zv/placeholder", "");
    c.prepare(s);
    RunResult root = runZv(s, {"help"});
    ASSERT_TRUE(root.exited(0)) << root.describe();
    // The same text must come out for every case, also where the configuration asks for JSON
    // output and debugging.
    EXPECT_EQ(root.out, rootHelp);
    EXPECT_EQ(root.err, "");
    RunResult leaf = runZv(s, {"help", "version"});
    ASSERT_TRUE(leaf.exited(0)) << leaf.describe();
    EXPECT_EQ(leaf.out, versionHelp);
    EXPECT_EQ(leaf.err, "");
    const std::string log = s.exists(kLogFile) ? s.readFile(kLogFile) : "";
    // A broken configuration must not even be remarked on in the log, and a log file that does not
    // exist passes as empty.
    EXPECT_TRUE(logLines(log, "WARN").empty()) << log;
    EXPECT_FALSE(contains(log, "Settings:")) << log;
    EXPECT_FALSE(s.exists(kCredentials));
  }
}

}  // namespace
}  // namespace zv::cmd::blackbox
