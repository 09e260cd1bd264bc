// The upload commands' argument checks and refused switches: each ends the
// run before anything is read or sent, with its exact message and status.
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/upload/upload_fixture.h"

namespace zv::cmd::blackbox {
namespace {

// Runs the upload commands with arguments they must refuse and compares exit status, standard
// output and standard error. Most cases are rows of a table: a row's arguments go to the binary,
// and runChecks compares the result, then requires that no request reached either fake server and
// no upload directory appeared. Many rows carry two faults at once, so the message that comes back
// fixes the order in which a command makes its tests. The tests after the tables cover JSON
// refusals, the group's help, the credentials profile and a start without a terminal, where the
// order of the steps matters because they share one sandbox.
struct Check {
  std::string name;
  std::vector<std::string> args;
  std::string err;  // standard error, exactly
  // 1 is the status of a refusal by the command itself; treeError sets 255, which also switches
  // runChecks to its looser comparison of standard error.
  int status = 1;
  // Empty unless treeError fills it, so an ordinary refusal must leave standard output untouched.
  std::string out = {};
};

// Compared character for character in two places: after the missing-destination message, and under
// the usage heading of every row with status 255. A flag added to or reordered in the start
// command has to be changed here too.
const std::string kStartUse =
    "zv upload start --destination <destination_value> [<input> | --manifest-file <manifest-file_value>] [--name "
    "<name_value>] [--chunk-size <chunk-size_value>] [--parallel <parallel_value>] [--speed-limit "
    "<speed-limit_value>] [--overwrite] [--autorename] [--tag <tag_value>] [flags]";

std::vector<std::string> start(std::vector<std::string> more) {
  std::vector<std::string> args = {"upload", "start"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Gives two arguments per tag, so tags(33) is 66 arguments long. The tags are all the same, which
// means the rows built from it count repeated values, not distinct ones.
std::vector<std::string> tags(int n, const std::string& tag = "t") {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    out.push_back("--tag");
    out.push_back(tag);
  }
  return out;
}

// A check the tree reports: its text on both streams, the usage, status 255.
Check treeError(std::string name, std::vector<std::string> args, const std::string& text) {
  // Standard error gets the text behind "Error: ", standard output gets it bare. The 255 makes
  // runChecks look for the usage as well.
  return {std::move(name), std::move(args), "Error: " + text + "\n", 255, text + "\n"};
}

class UploadChecksTest : public UploadTest {
 protected:
  // Expectations rather than assertions, so one failing row does not hide the rest; the trace
  // names the row. The checks after the loop cover all rows together, so a stray request found
  // there is not tied to a row.
  void runChecks(const std::vector<Check>& checks) {
    for (const auto& c : checks) {
      SCOPED_TRACE(c.name);
      RunResult r = run(c.args);
      EXPECT_TRUE(r.exited(c.status)) << r.describe();
      EXPECT_EQ(r.out, c.out);
      if (c.status == 255) {
        // Only the beginning is compared, since the usage follows the message. substr cuts to the
        // expected length and copes with a shorter output, which then simply compares unequal.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_TRUE(contains(r.err, "Usage:\n  " + kStartUse + "\n")) << r.err;
      } else {
        EXPECT_EQ(r.err, c.err);
      }
    }
    // Nothing reached the platform or the service, nothing was stored.
    EXPECT_TRUE(platform.journal().empty());
    EXPECT_TRUE(service.journal().empty());
    EXPECT_FALSE(sandbox.exists(kUploads));
  }
};

TEST_F(UploadChecksTest, Start) {
  // The two sides of the limit: 64 characters pass and 65 are refused.
  const std::string tag64(64, 'x'), tag65(65, 'x');
  std::string wide;  // 64 characters of two bytes each
  // In UTF-8 this comes to 128 bytes, so a limit that counted bytes would refuse the tag and the
  // row expecting the conflict would fail.
  for (int i = 0; i < 64; ++i) wide += "é";
  // Adds two switches that exclude each other, so that arguments which pass the tag test still end
  // in a refusal instead of a real upload. The vector is taken by value, leaving the caller's list
  // as it was.
  auto both = [](std::vector<std::string> a) {
    a.insert(a.end(), {"--overwrite", "--autorename"});
    return a;
  };
  const std::string conflict = refusal("Only one of the following flags should be provided: --overwrite, --autorename");
  // Numeric rows sit right at the edge: 9 where 8 is the highest, 99999 where 100000 is the
  // lowest. Rows with two faults show the order: manifest with inputs, then the name, then neither
  // manifest nor input; and the speed limit before the unsupported switches. Moving a test in the
  // command changes which message such a row sees.
  runChecks({
      {"no destination", start({"f"}),
       "zv: <ERROR>  Flag `destination` is required.\nUsage:\n    " + kStartUse + " \n"},
      {"parallel above 8", start({"--destination", "d", "--parallel", "9", "f"}),
       refusal("max_concurrent_requests: allowed values in the range of 1 to 8")},
      {"negative parallel", start({"--destination", "d", "--parallel", "-1", "f"}),
       refusal("max_concurrent_requests: allowed values in the range of 1 to 8")},
      treeError("33 tags", start([&] {
                  // One tag above the maximum of 32. The destination and the input are put in
                  // front of the tags, so nothing else is wanting and the tag count alone is at
                  // fault.
                  auto a = tags(33);
                  a.insert(a.begin(), {"--destination", "d", "f"});
                  return a;
                }()),
                "tags: maximum 32 values."),
      treeError("a tag of 65 characters", start({"--destination", "d", "--tag", tag65, "f"}),
                "tags: maximum 64 characters per tag"),
      treeError("an empty tag", start({"--destination", "d", "--tag", "", "f"}),
                "tags: maximum 64 characters per tag"),
      // Passing the tag test shows in the next test's refusal.
      {"32 tags pass", both(start([&] {
         // Exactly at both limits, 32 tags of 64 characters each, so an off-by-one in either test
         // would show here as a tag error in place of the conflict.
         auto a = tags(32, tag64);
         a.insert(a.begin(), {"--destination", "d", "f"});
         return a;
       }())),
       conflict},
      {"64 characters of more bytes pass", both(start({"--destination", "d", "--tag", wide, "f"})), conflict},
      {"manifest with inputs, before the name", start({"--destination", "d", "--manifest-file", "m.csv", "--name",
                                                       "-bad", "f"}),
       refusal("Cannot take input item(s) along with a manifest file")},
      {"a name of 21 characters", start({"--destination", "d", "--name", std::string(21, 'a'), "f"}),
       refusal("Upload job name not valid")},
      {"a name starting with -", start({"--destination", "d", "--name", "-job", "f"}),
       refusal("Upload job name not valid")},
      {"neither manifest nor input, after the name", start({"--destination", "d", "--name", "_x"}),
       refusal("Upload job name not valid")},
      {"neither manifest nor input", start({"--destination", "d"}),
       refusal("Either manifest file or input item(s) must be provided")},
      {"speed limit too low", start({"--destination", "d", "--speed-limit", "99999", "f"}),
       refusal("Speed limit must be at least 100000.")},
      {"negative speed limit", start({"--destination", "d", "--speed-limit", "-5", "f"}),
       refusal("Speed limit must be at least 100000.")},
      {"switches after every argument test", start({"--destination", "d", "--speed-limit", "5", "--quiet", "f"}),
       refusal("Speed limit must be at least 100000.")},
      {"quiet", start({"--destination", "d", "--quiet", "f"}), refusal("--quiet not supported")},
      {"dryrun", start({"--destination", "d", "--dryrun", "f"}), refusal("--dryrun not supported")},
      {"no-color", start({"--destination", "d", "--no-color", "f"}), refusal("--no-color not supported")},
      {"the output form compared exactly", start({"--destination", "d", "--output", "TEXT", "f"}),
       refusal("--output not supported")},
      {"table output", start({"--destination", "d", "--output", "table", "f"}), refusal("--output not supported")},
  });
}

TEST_F(UploadChecksTest, ResumeStatusDelete) {
  // The three commands test in different orders, and the rows with two faults hold each one to its
  // own: resume looks at the switches, then the number of names, then the profile; status looks at
  // the profile before the names; delete looks at the names before the switches. The bad-name
  // message ends in a full stop for resume only, so the texts cannot be shared.
  runChecks({
      {"resume: switches first", {"upload", "resume", "a", "b", "--quiet"}, refusal("--quiet not supported")},
      {"resume: two names before the profile", {"upload", "resume", "a", "b", "--profile", "second"},
       refusal("Must specify exact upload job name to resume")},
      {"resume: a bad name has a full stop", {"upload", "resume", std::string(21, 'a')},
       refusal("Upload job name not valid.")},
      {"resume: another profile", {"upload", "resume", "--profile", "second"},
       refusal("--profile not supported for this command")},
      {"status: the profile before the names", {"upload", "status", "a", "b", "--profile", "Default"},
       refusal("--profile not supported for this command")},
      {"status: two names", {"upload", "status", "a", "b"}, refusal("Expected none or exactly one upload job name")},
      {"status: a bad name", {"upload", "status", ".hidden"}, refusal("Upload job name not valid")},
      {"status: dryrun", {"upload", "status", "--dryrun"}, refusal("--dryrun not supported")},
      {"delete: neither a name nor --all", {"upload", "delete"},
       refusal("Expected exactly one upload job name or --all")},
      {"delete: a name and --all", {"upload", "delete", "job", "--all"},
       refusal("Expected exactly one upload job name or --all")},
      {"delete: two names", {"upload", "delete", "a", "b"}, refusal("Expected exactly one upload job name or --all")},
      {"delete: a bad name has no full stop", {"upload", "delete", std::string(21, 'a')},
       refusal("Upload job name not valid")},
      {"delete: names before the switches", {"upload", "delete", "_x", "--no-color"},
       refusal("Upload job name not valid")},
      {"delete: another profile", {"upload", "delete", "--all", "--profile", "second"},
       refusal("--profile not supported for this command")},
  });
}

TEST_F(UploadChecksTest, JSONOutputIsRefusedAsAnErrorRecord) {
  for (const auto& verb : {"start", "resume", "status", "delete"}) {
    std::vector<std::string> args = {"upload", verb, "--output", "json"};
    // Start needs a destination and an input, or another refusal would come before the one for the
    // output form. The verb is a plain char pointer, hence the std::string: comparing it directly
    // would compare addresses.
    if (std::string(verb) == "start") args = start({"--destination", "d", "--output", "json", "f"});
    // Without a name or --all, delete would refuse the missing name before it came to the
    // switches.
    if (std::string(verb) == "delete") args.push_back("--all");
    RunResult r = run(args);
    EXPECT_TRUE(r.exited(1)) << r.describe();
    // The expected text stops after the comma that follows the message, so the fields after it are
    // left open.
    EXPECT_TRUE(r.out.starts_with(R"({"status":"error","error":{"message":"--output not supported",)")) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// The group has nothing to run, as the root has not: no hook reads the
// configuration for it, and its help shows no use line of its own.
TEST_F(UploadChecksTest, TheGroupAlonePrintsItsHelp) {
  // The first element spells out its type so that the braced list deduces as a list of string
  // vectors; the second element then converts to the same type.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"upload"}, {"upload", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = run(args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_TRUE(r.out.starts_with("Upload the data securely and efficiently to the Tarnvale Platform.\n\n"
                                  "Usage:\n  zv upload [command]\n"))
        << r.out;
    // A group that could be run by itself would list this line in its usage next to the [command]
    // one.
    EXPECT_FALSE(contains(r.out, "zv upload [flags]")) << r.out;
    for (const auto& verb : {"delete", "resume", "start", "status"}) EXPECT_TRUE(contains(r.out, verb)) << verb;
    EXPECT_EQ(r.err, "");
    const std::string log = logText();
    EXPECT_FALSE(contains(log, "Running command")) << log;
    EXPECT_FALSE(contains(log, "Settings:")) << log;
  }
}

// The upload-service client comes from the credentials file, never from
// the environment, and the platform names the service.
TEST_F(UploadTest, TheServiceClientFromTheProfile) {
  sandbox.writeFile("in/a.txt", "x");
  const std::vector<std::string> args = {"upload", "start", "--destination", "rfranklin/genomics/runs",
                                         sandbox.path("in/a.txt")};
  {
    SCOPED_TRACE("the environment does not stand in for the profile");
    ::unlink(sandbox.path(kCredentials).c_str());
    // Both variables hold values that the fake platform would accept, so the failure can only come
    // from the missing credentials file.
    sandbox.setEnv("ZV_API_ENDPOINT", platform.endpoint());
    sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
    RunResult r = run(args);
    EXPECT_TRUE(r.exited(1)) << r.describe();
    EXPECT_TRUE(r.err.starts_with("zv: <ERROR>  The credentials profile (default) could not be found: ")) << r.err;
    // Has to be checked in this first block, because the later runs do talk to the platform. It
    // shows that the profile is looked up before any request.
    EXPECT_TRUE(platform.journal().empty());
    sandbox.unsetEnv("ZV_API_ENDPOINT");
    sandbox.unsetEnv("ZV_AUTH_TOKEN");
    // Puts the file back for the next two blocks, which need a profile that can be found.
    writeCredentials();
  }
  {
    SCOPED_TRACE("an announcement without an address or a message");
    // The status says OK although the address is empty, so the run must fail on the missing
    // address, and with an empty message the error has no text to show.
    platform.setDrovanInfo({{"url", ""}, {"version", "1"}, {"status", "OK"}, {"message", ""}});
    RunResult r = run(args);
    EXPECT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.err, failure(""));
    // Also covers the block before, as the journal has not been cleared since.
    EXPECT_TRUE(service.journal().empty());
  }
  {
    SCOPED_TRACE("the platform refuses the token");
    writeCredentials("00000000000000000000000000000000");
    RunResult r = run(args);
    EXPECT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.err, failure("Cannot communicate to the server"));
  }
}

// Without a terminal the view cannot show: the run says so before it has
// asked the service anything or written a job, and leaves no file behind.
TEST_F(UploadTest, StartWithoutATerminal) {
  sandbox.writeFile("in/a.txt", "x");
  RunResult r = run({"upload", "start", "--destination", "rfranklin/genomics/runs", sandbox.path("in/a.txt")});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
  // The system's own text for opening /dev/tty in a process that has no controlling terminal.
  EXPECT_EQ(r.err, "zv: <ERROR> The progress view needs a terminal. open /dev/tty: No such device or address\n");
  // Other requests to the service are let through; only targets containing "/file" count as a
  // failure.
  for (const auto& e : service.journal()) EXPECT_FALSE(e.target.find("/file") != std::string::npos) << e.target;
  std::vector<std::string> kept;
  // The iterator throws if the directory is missing, so the run must have got far enough to create
  // it.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.path(kUploads))) {
    // Taken relative to the directory, so that a ".tmp-" somewhere in the sandbox's own path
    // cannot trip the check below.
    kept.push_back(entry.path().lexically_relative(sandbox.path(kUploads)).string());
  }
  for (const auto& name : kept) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

}  // namespace
}  // namespace zv::cmd::blackbox
