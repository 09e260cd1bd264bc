// `zv download` against the fake platform, whose second listener serves the
// files' content: what lands on disk (byte for byte, nothing left behind),
// what is printed in each output form, the refusals, a retried range and an
// interrupt in the middle of a run.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/blackbox.h"
#include "cmd/kit/blackbox/child.h"
#include "fakes/fake_platform.h"
#include "fakes/routes/routes.h"

namespace zv::cmd::blackbox {
namespace {

using fakes::ContentFault;
using fakes::FakePlatform;
using json = nlohmann::json;
using namespace std::chrono_literals;

// This is 73400320 bytes, more than two ranges of 32 MiB (67108864 bytes), so the download needs a
// third, shorter range of 6291456 bytes.
constexpr std::int64_t kBigSize = 70ll << 20;
const std::string kUseLine = "zv download --file <file_value> ... [--destination <destination_value>] [--overwrite]";

// A xorshift generator fills the string, so the same seed gives the same bytes in each run, and a
// range written at the wrong offset changes the content visibly. The state must not start at 0,
// because it would stay there and give nothing but zero bytes; seed 1 starts at 2654435762. A size
// of 0 gives an empty string.
std::string contentOf(std::int64_t size, unsigned seed) {
  std::string s(static_cast<std::size_t>(size), '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// The size is what the platform claims for the file; the bytes themselves are registered
// separately, and the two have to agree.
json fileRecord(const std::string& id, const std::string& name, std::int64_t size) {
  return {{"id", id}, {"name", name}, {"project", "rfranklin/genomics"}, {"type", "file"}, {"size", size}};
}

// The platform's files and their content.
class DownloadPlatform {
 public:
  DownloadPlatform() {
    fake.start();
    // Each entry is an id, the name the platform reports and a size. From "up" on, the names are
    // the ones the refusal cases use, except for "near", which must be accepted.
    const std::vector<std::tuple<std::string, std::string, std::int64_t>> files = {
        {"b70", "genome.bam", kBigSize},      {"e0", "empty.txt", 0},
        {"s1", "notes <&>.txt", 11},          {"s2", "second.txt", 5},
        {"up", "../escape.txt", 5},           {"abs", "/tmp/zv-absolute.txt", 5},
        {"dots", "..", 5},                    {"blank", "", 5},
        {"esc", "evil\x1b[31m.bin", 5},       {"nl", "line\nname.bin", 5},
        {"del", "rub\x7fout.bin", 5},        {"csi", "c1\u009b31m.bin", 5},
        {"rlo", "rlo\u202etxt.exe", 5},
        {"alm", "alm\u061c.txt", 5},         {"lri", "lri\u2066.txt", 5},
        {"near", "near\u061b\u00a0\u200d\u2010\u2070.txt", 5},
    };
    std::vector<json> records;
    unsigned seed = 1;
    for (const auto& [id, name, size] : files) {
      records.push_back(fileRecord(id, name, size));
      // The seed goes up with each file, so files of the same size still differ and content saved
      // under the wrong id is noticed.
      content[id] = contentOf(size, seed++);
      fake.addFileContent(id, content[id]);
    }
    fake.addCollection("files", records);
    fakes::addFilesRoutes(fake);
  }

  // The expected bytes by file id, which the tests compare with what they read from disk.
  std::map<std::string, std::string> content;
  FakePlatform fake;
};

// The bar redraws itself: each of its lines begins with a carriage return.
std::string withoutBar(const std::string& out) {
  // A match runs from a carriage return up to the next one or to a line feed, which itself stays.
  // So "\r10%\r20%\nCanceled" becomes "\nCanceled".
  static const std::regex bar("\r[^\r\n]*");
  return std::regex_replace(out, bar, "");
}

std::string downloading(const std::string& name, const std::string& id) {
  return "Downloading file `" + name + "` with ID `" + id + "`.\n\n";
}

// The target is the platform's name for the file, even when it was saved under another one.
std::string resultLine(const std::string& id, const std::string& name, std::int64_t size) {
  return "'success'\t'" + id + "'\t'" + name + "'\t'" + std::to_string(size) + "'\n";
}

// A folder that does not exist gives an empty list, so a run that created no folder and one that
// left it empty compare alike. The names are sorted because a directory is iterated in no fixed
// order.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh platform and sandbox are made for each test, but the cases looped over within one test
// share them. Those loops therefore clear the output folder, the journal or the faults themselves.
class DownloadTest : public ::testing::Test {
 public:
  // The members are built before this body runs, so the platform is already started when its
  // endpoint is read.
  DownloadTest() {
    box.setEnv("ZV_API_ENDPOINT", platform.fake.endpoint());
    box.setEnv("ZV_AUTH_TOKEN", std::string(fakes::kDefaultToken));
  }
  // The arguments are taken by value because the command's name is put in front of them.
  RunResult download(std::vector<std::string> args) {
    args.insert(args.begin(), "download");
    return runZv(box, args);
  }
  // The slash at the end marks the path as a folder. Without it, a path that does not exist yet
  // would be taken as the new file's name.
  std::string out() const { return box.path("out") + "/"; }
  // A missing file also reads as an empty string, so a check on an empty file needs the folder's
  // listing beside it.
  std::string read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  DownloadPlatform platform;
  Sandbox box{ZV_BINARY};
};

TEST_F(DownloadTest, FilesArriveWholeAndNothingIsLeftBehind) {
  // Ids joined by a comma and a repeated flag are combined, and the files are handled in the order
  // given.
  RunResult r = download({"--file", "b70,e0", "--file", "s1", "--destination", out()});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(withoutBar(r.out), downloading("genome.bam", "b70") + resultLine("b70", "genome.bam", kBigSize) +
                                   downloading("empty.txt", "e0") + resultLine("e0", "empty.txt", 0) +
                                   downloading("notes <&>.txt", "s1") + resultLine("s1", "notes <&>.txt", 11));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(filesIn(out()), (std::vector<std::string>{"empty.txt", "genome.bam", "notes <&>.txt"}));
  // Comparing inside EXPECT_TRUE keeps 70 MiB of bytes out of the report when the contents differ.
  EXPECT_TRUE(read(out() + "genome.bam") == platform.content["b70"]);
  EXPECT_EQ(read(out() + "empty.txt"), "");
  EXPECT_EQ(read(out() + "notes <&>.txt"), platform.content["s1"]);
  // The big file in three ranges of at most 32 MiB; the empty one never read.
  auto ranges = platform.fake.fileRanges("b70");
  // The ranges are fetched in parallel and may arrive in any order. Sorting them as text is enough
  // here, as the three starts differ in their first digit.
  std::sort(ranges.begin(), ranges.end());
  // The end of a range is inclusive: the first stops at 32 MiB - 1 = 33554431, and the last at the
  // file's size less one, 73400319.
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-33554431", "bytes=33554432-67108863",
                                              "bytes=67108864-73400319"}));
  EXPECT_EQ(platform.fake.fileRequestCount("e0"), 0);
  // The finished file may be read and written by its owner and by nobody else.
  EXPECT_EQ(std::filesystem::status(out() + "genome.bam").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(DownloadTest, OutputForms) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
  };
  // JSON writes <, & and > as escapes and the size as a number, while text and table show the name
  // as it is. Quiet mode drops the "Downloading" lines but keeps the records, since those are the
  // command's result.
  const std::vector<Case> cases = {
      {"json",
       {"--output", "json"},
       R"({"status":"success","source":"s1","target":"notes \u003c\u0026\u003e.txt","file_size":11})"
       "\n"
       R"({"status":"success","source":"e0","target":"empty.txt","file_size":0})"
       "\n"},
      {"quiet text keeps the records", {"--quiet"},
       resultLine("s1", "notes <&>.txt", 11) + resultLine("e0", "empty.txt", 0)},
      {"table",
       {"--output", "table"},
       cellTable({{"Status", "Source", "Target", "File size"},
                  {"success", "s1", "notes <&>.txt", "11"},
                  {"success", "e0", "empty.txt", "0"}}) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The files of the previous case have to go first, because without --overwrite an existing
    // file is refused.
    std::filesystem::remove_all(box.path("out"));
    std::vector<std::string> args = {"--file", "s1,e0", "--destination", out()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = download(args);
    ASSERT_TRUE(r.exited(0)) << r.describe();
    // No bar and no "Downloading" line outside text output.
    EXPECT_EQ(withTableCells(r.out), c.out);
    EXPECT_EQ(read(out() + "notes <&>.txt"), platform.content["s1"]);
  }
}

TEST_F(DownloadTest, TheDestinationNamesTheFileOrItsFolder) {
  struct Case {
    std::string name;
    std::string destination;  // below HOME
    std::string lands;        // below HOME
  };
  // For a path that does not exist, the slash at the end decides: "new/deeper/" becomes a folder
  // and the file keeps its name, while "made/renamed.txt" is the file itself inside a new folder.
  // A path that exists as a folder counts as one even without the slash.
  const std::vector<Case> cases = {
      {"a folder that does not exist yet", "new/deeper/", "new/deeper/second.txt"},
      {"a file name", "renamed.txt", "renamed.txt"},
      {"a name in a folder that does not exist yet", "made/renamed.txt", "made/renamed.txt"},
      {"an existing folder without its slash", "existing", "existing/second.txt"},
  };
  // Just the last case needs its folder beforehand; the others check that missing folders are
  // created.
  std::filesystem::create_directories(box.path("existing"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = download({"--file", "s2", "--destination", box.path(c.destination), "--quiet"});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    // The record names the platform's file, whatever the local name.
    EXPECT_EQ(r.out, resultLine("s2", "second.txt", 5));
    EXPECT_EQ(read(box.path(c.lands)), platform.content["s2"]);
  }
  // Without a destination the working folder receives it.
  box.workDir = box.path("existing");
  // The last case left its file in this folder, and the next run, which has no --overwrite, would
  // be refused because of it.
  std::filesystem::remove(box.path("existing/second.txt"));
  RunResult r = download({"--file", "s2", "--quiet"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(read(box.path("existing/second.txt")), platform.content["s2"]);
}

TEST_F(DownloadTest, Refusals) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;  // the report before the tree's lines
    std::vector<std::string> requests;
    // An empty function tests as false, so the cases that need no preparation leave this out.
    std::function<void(DownloadTest&)> arrange = {};
  };
  const std::string user = "GET /v2/user";
  // These are the requests of a run that gets as far as the download information before it looks
  // at the local disk. A bad name is refused earlier, after the first request for the file's
  // record, so those cases list two requests instead of four.
  const auto fileRequests = [&](const std::string& id) {
    return std::vector<std::string>{user, "GET /v2/files/" + id, "GET /v2/files/" + id,
                                    "GET /v2/files/" + id + "/download_info"};
  };
  const std::string outside = ": a downloaded file must stay inside its destination folder";
  // The cases fall into three groups: names that could leave the destination folder or mislead
  // whoever reads them, an id the platform does not know, and something already in the way on
  // disk. In the last group, --overwrite does not help against a folder, as it replaces files and
  // not directories.
  const std::vector<Case> cases = {
      {"a name that climbs out",
       {"--file", "up"},
       "Failed to download file with file ID `up`. Invalid file name `../escape.txt`" + outside,
       {user, "GET /v2/files/up"}},
      {"an absolute name",
       {"--file", "abs"},
       "Failed to download file with file ID `abs`. Invalid file name `/tmp/zv-absolute.txt`" + outside,
       {user, "GET /v2/files/abs"}},
      {"a name of two dots",
       {"--file", "dots"},
       "Failed to download file with file ID `dots`. Invalid file name `..`" + outside,
       {user, "GET /v2/files/dots"}},
      {"an empty name",
       {"--file", "blank"},
       "Failed to download file with file ID `blank`. Invalid file name ``" + outside,
       {user, "GET /v2/files/blank"}},
      // A control character would reach the terminal of whoever lists the folder.
      {"a name with an escape",
       {"--file", "esc"},
       "Failed to download file with file ID `esc`. Invalid file name `evil[31m.bin`" + outside,
       {user, "GET /v2/files/esc"}},
      {"a name with a line break",
       {"--file", "nl"},
       "Failed to download file with file ID `nl`. Invalid file name `line\nname.bin`" + outside,
       {user, "GET /v2/files/nl"}},
      {"a name with a delete",
       {"--file", "del"},
       "Failed to download file with file ID `del`. Invalid file name `rubout.bin`" + outside,
       {user, "GET /v2/files/del"}},
      {"a name with a C1 control",
       {"--file", "csi"},
       "Failed to download file with file ID `csi`. Invalid file name `c131m.bin`" + outside,
       {user, "GET /v2/files/csi"}},
      // A bidirectional control shows the name as another one: this one as "rloexe.txt".
      {"a name with a right-to-left override",
       {"--file", "rlo"},
       "Failed to download file with file ID `rlo`. Invalid file name `rlo\u202etxt.exe`" + outside,
       {user, "GET /v2/files/rlo"}},
      {"a name with an Arabic letter mark",
       {"--file", "alm"},
       "Failed to download file with file ID `alm`. Invalid file name `alm\u061c.txt`" + outside,
       {user, "GET /v2/files/alm"}},
      {"a name with a left-to-right isolate",
       {"--file", "lri"},
       "Failed to download file with file ID `lri`. Invalid file name `lri\u2066.txt`" + outside,
       {user, "GET /v2/files/lri"}},
      {"an unknown file",
       {"--file", "nope"},
       "Failed to retrieve file with file ID `nope`. Resource not found.",
       {user, "GET /v2/files/nope"}},
      {"a file already there",
       {"--file", "s2"},
       "Failed to download file with file ID `s2`. File already exists, use --overwrite to replace it",
       fileRequests("s2"),
       [](DownloadTest& t) { t.box.writeFile("out/second.txt", "old"); }},
      {"a partial file of an earlier run",
       {"--file", "s2"},
       "Failed to download file with file ID `s2`. File is already being downloaded. If not, delete file `" +
           std::string() + "OUT/second.txt.part.zv` and try again",
       fileRequests("s2"),
       [](DownloadTest& t) { t.box.writeFile("out/second.txt.part.zv", "earlier"); }},
      // Refused before any byte of the content is asked for, overwrite or not.
      {"a folder in the file's place",
       {"--file", "s2"},
       "Failed to download file with file ID `s2`. Cannot save the file as `OUT/second.txt`: a folder of that name "
       "is in the way",
       fileRequests("s2"),
       [](DownloadTest& t) { std::filesystem::create_directories(t.box.path("out/second.txt")); }},
      {"a folder in the file's place, overwrite asked for",
       {"--file", "s2", "--overwrite"},
       "Failed to download file with file ID `s2`. Cannot save the file as `OUT/second.txt`: a folder of that name "
       "is in the way",
       fileRequests("s2"),
       [](DownloadTest& t) { std::filesystem::create_directories(t.box.path("out/second.txt")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(box.path("out"));
    // The journal is cleared so that the comparison at the end sees this case's requests and not
    // those of the cases before.
    platform.fake.clearJournal();
    // The preparation must follow the removal of the output folder, or the file it puts there
    // would be deleted again before the run.
    if (c.arrange) c.arrange(*this);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--destination", out()});
    RunResult r = download(args);
    ASSERT_TRUE(r.exited(1)) << r.describe();
    // The expected texts write OUT/ where the message shows the destination, since the sandbox's
    // path is not known before the test runs.
    std::string err = std::regex_replace(c.err, std::regex("OUT/"), out());
    const std::string head = "zv: <ERROR> " + err + "\nError: \n";
    // Just the start of the report is compared; the lines of the error tree that follow are left
    // open.
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    EXPECT_EQ(r.out, "\n");
    std::vector<std::string> requests;
    for (const auto& e : platform.fake.journal()) requests.push_back(e.method + " " + e.target);
    // The list must match in full and in order, so an additional request after the refusal would
    // fail the case as well.
    EXPECT_EQ(requests, c.requests);
  }
  // Nothing was written outside the destination.
  EXPECT_FALSE(box.exists("escape.txt"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/zv-absolute.txt"));
}

TEST_F(DownloadTest, NamesBesideTheControlsAreKept) {
  // The characters lie right next to refused ones. U+061B comes just before the Arabic letter mark
  // U+061C, and U+00A0 is the first after the C1 controls. U+200D and U+2010 enclose the two
  // direction marks U+200E and U+200F. A range check that is off by one would refuse this name.
  const std::string name = "near\u061b\u00a0\u200d\u2010\u2070.txt";
  RunResult r = download({"--file", "near", "--destination", out(), "--quiet"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, resultLine("near", name, 5));
  // The listing proves that the name reached the disk unchanged, with no character replaced or
  // dropped.
  EXPECT_EQ(filesIn(out()), std::vector<std::string>{name});
  EXPECT_EQ(read(out() + name), platform.content["near"]);
}

TEST_F(DownloadTest, ChecksBeforeAnyRequest) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  // In the second case the path has no slash at its end and is no existing folder, so it names one
  // file, which two downloads cannot share without --overwrite.
  const std::vector<Case> cases = {
      {"no file", {}, "zv: <ERROR>  Flag `file` is required.\nUsage:\n    " + kUseLine + " [flags] \n"},
      {"several files for one new name",
       {"--file", "s1,s2", "--destination", "nowhere/new.txt"},
       "zv: <ERROR> Destination error. Destination must be a directory for multiple files\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = download(c.args);
    ASSERT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.err, c.err);
    // Even the request for the user, which otherwise comes first, must not have been made.
    EXPECT_TRUE(platform.fake.journal().empty());
  }
}

TEST_F(DownloadTest, OverwriteReplacesAnExistingFile) {
  // The old content is longer than the 5 new bytes, so writing over it in place without cutting it
  // off would leave a tail and fail the comparison.
  box.writeFile("out/second.txt", "an older and longer content");
  RunResult r = download({"--file", "s2", "--destination", out(), "--overwrite", "--quiet"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(read(out() + "second.txt"), platform.content["s2"]);
  // The same file named as the target of two ids: each replaces the one before.
  r = download({"--file", "s1,s2", "--destination", out() + "second.txt", "--overwrite", "--quiet"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  // The file of s1 has 11 bytes and that of s2 has 5. The later id wins, and nothing of the longer
  // file before it may remain. With --overwrite, one file name is accepted for two ids.
  EXPECT_EQ(read(out() + "second.txt"), platform.content["s2"]);
}

// The new content has to be gathered in the partial file and take the old file's place at the very
// end. Whatever stops the run before that point, a failure or a signal, must leave the old file
// untouched.
TEST_F(DownloadTest, OverwriteKeepsTheOldFileUntilTheNewOneIsWhole) {
  struct Case {
    std::string name;
    std::function<void(DownloadTest&)> arrange;
    std::vector<int> signals;  // sent once the content is asked for, each one taken before the next
    int status;
    std::string err;  // the start of standard error
  };
  // A stalled answer keeps the download unfinished, so the signal is sure to meet it in progress
  // and not after its end.
  const auto stall = [](DownloadTest& t) { t.platform.fake.failFileRequest("b70", 1, ContentFault::Stall); };
  const std::vector<Case> cases = {
      {"a partial file of an earlier run in the way",
       [](DownloadTest& t) { t.box.writeFile("out/genome.bam.part.zv", "earlier"); }, {}, 1,
       "zv: <ERROR> Failed to download file with file ID `b70`. File is already being downloaded."},
      {"a failing download",
       [](DownloadTest& t) { t.platform.fake.failFileRequest("b70", 2, ContentFault::OtherVersion); }, {}, 1,
       "zv: <ERROR> Failed to download file with file ID `b70`. Range bytes="},
      {"an interrupt", stall, {SIGINT}, 0, ""},
      // A second signal waits for the clean-up that the first began.
      {"two interrupts back to back", stall, {SIGINT, SIGINT}, 0, ""},
      {"terminate twice, as timeout sends it", stall, {SIGTERM, SIGTERM}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(box.path("out"));
    platform.fake.clearFaults();
    box.writeFile("out/genome.bam", "OLD CONTENT");
    c.arrange(*this);
    // The platform's count runs on from case to case, so the thread waits for it to move away from
    // this value and not from 0.
    const int before = platform.fake.fileRequestCount("b70");
    std::atomic<std::size_t> sent{0};
    // The signals are sent from a second thread because the download call blocks until the child
    // has ended. The stop token lets the thread give up when the child ends without asking for the
    // content.
    std::jthread interrupter([&](std::stop_token stop) {
      if (c.signals.empty()) return;
      while (!stop.stop_requested() && platform.fake.fileRequestCount("b70") == before) std::this_thread::sleep_for(5ms);
      // The process is looked up after the content was asked for, when the child is known to have
      // started. A result of 0 means there is none to signal, and it must not reach kill, where 0
      // addresses the caller's whole process group.
      const pid_t pid = runningZvChild();
      // A standard signal that is already pending is not queued a second time. Two sent in quick
      // succession could merge into one, so the loop waits until the first has been taken before
      // it sends the next.
      for (int sig : c.signals) {
        if (stop.stop_requested() || pid == 0 || ::kill(pid, sig) != 0) return;
        ++sent;
        while (!stop.stop_requested() && signalPending(pid, sig)) std::this_thread::sleep_for(1ms);
      }
    });
    RunResult r = download({"--file", "b70", "--destination", out(), "--overwrite"});
    // The stop request has to come before the join, or a run that ended early would leave the
    // thread waiting for a request that no longer comes.
    interrupter.request_stop();
    interrupter.join();
    ASSERT_TRUE(r.exited(c.status)) << r.describe();
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // If a signal did not reach the child, the case would pass or fail without having tested an
    // interrupt, so the number delivered is checked too.
    EXPECT_EQ(sent.load(), c.signals.size());
    if (!c.signals.empty()) {
      // The file was announced but has no result line: a canceled download is reported by this one
      // word, and the run still ends with status 0.
      EXPECT_EQ(withoutBar(r.out), "Downloading file `genome.bam` with ID `b70`.\n\nCanceled\n");
    }
    // This holds for all the cases, whether the run was refused, failed midway or was interrupted.
    EXPECT_EQ(read(out() + "genome.bam"), "OLD CONTENT");
    // Nothing else stays behind, except the partial file that was in the way.
    if (c.name != cases[0].name) {
      // With the partial file cleaned up, the old file is the one thing left in the folder.
      EXPECT_EQ(filesIn(out()), std::vector<std::string>{"genome.bam"});
    }
  }
}

// The ranges of one file are separate requests, so the file may change on the server between them.
// The download has to notice that from the ETag or the total size in an answer and give up, as
// joined parts of two versions would have the right length but the wrong bytes.
TEST_F(DownloadTest, PartsOfTwoVersionsAreNeverStitched) {
  struct Case {
    std::string name;
    ContentFault fault;  // of the second range asked for
    // The middle of the report, one of these: the ranges are asked for in
    // parallel, so the answer of the other version may be the first to come.
    std::vector<std::string> details;
  };
  const std::vector<Case> cases = {
      {"another ETag", ContentFault::OtherVersion,
       {" answered with ETag \"other\", the first answer with \"", ", the first answer with \"other\""}},
      {"another size", ContentFault::OtherSize, {" for a file of " + std::to_string(kBigSize) + " bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(box.path("out"));
    platform.fake.clearFaults();
    // The count is taken before the run because it also includes the requests of the case before.
    const int before = platform.fake.fileRequestCount("b70");
    platform.fake.failFileRequest("b70", 2, c.fault);
    RunResult r = download({"--file", "b70", "--destination", out(), "--quiet"});
    ASSERT_TRUE(r.exited(1)) << r.describe();
    // The text stops before the numbers of the range, since it is not fixed which of the parallel
    // ranges reports the mismatch.
    const std::string head = "zv: <ERROR> Failed to download file with file ID `b70`. Range bytes=";
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    EXPECT_TRUE(std::any_of(c.details.begin(), c.details.end(),
                            [&](const std::string& detail) { return r.err.find(detail) != std::string::npos; }))
        << r.err;
    EXPECT_NE(r.err.find(": content changed during the download\n"), std::string::npos) << r.err;
    // Neither a file nor its partial file; the part of another version was not asked for again.
    EXPECT_EQ(filesIn(out()), std::vector<std::string>{});
    // The file has three ranges, so a repeated request on top of them would make a fourth. There
    // may be fewer when the run ends before all of them were started.
    EXPECT_LE(platform.fake.fileRequestCount("b70") - before, 3);
  }
}

// A server error is taken as passing, unlike a change of version, so the same range is asked for
// again and the run succeeds without a word about it.
TEST_F(DownloadTest, AFailedRangeIsFetchedAgain) {
  platform.fake.failFileRequest("s1", 1, ContentFault::ServerError);
  RunResult r = download({"--file", "s1", "--destination", out(), "--quiet"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(read(out() + "notes <&>.txt"), platform.content["s1"]);
  // The 11 bytes fit into one range, 0 to 10. It appears twice: the failed request and its
  // repetition.
  EXPECT_EQ(platform.fake.fileRanges("s1"), (std::vector<std::string>{"bytes=0-10", "bytes=0-10"}));
  EXPECT_EQ(filesIn(out()), std::vector<std::string>{"notes <&>.txt"});
}

// The ids are placed around the interrupt: two files are finished before it, one is in flight and
// one has not begun. Each of the three states has its own expected outcome.
TEST_F(DownloadTest, AnInterruptCancelsTheRunningDownloadAndEndsWithStatus0) {
  // The big file's first range stalls: the interrupt comes while it is in flight.
  platform.fake.failFileRequest("b70", 1, ContentFault::Stall);
  // The flag is written by the thread and read by the test, so it is atomic.
  std::atomic<bool> sent{false};
  std::jthread interrupter([&](std::stop_token stop) {
    while (!stop.stop_requested() && platform.fake.fileRequestCount("b70") == 0) std::this_thread::sleep_for(5ms);
    // A stop at this point means that the run ended without asking for the big file. No signal is
    // sent then, and the flag stays false.
    if (stop.stop_requested()) return;
    // The flag becomes true when kill has accepted the signal, not merely when a child was found.
    if (pid_t pid = runningZvChild()) sent = ::kill(pid, SIGINT) == 0;
  });
  RunResult r = download({"--file", "s1,e0,b70,s2", "--destination", out()});
  interrupter.request_stop();
  interrupter.join();
  // Without a delivered signal the checks below would say nothing about an interrupt, so the test
  // ends here.
  ASSERT_TRUE(sent.load());
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(withoutBar(r.out), downloading("notes <&>.txt", "s1") + resultLine("s1", "notes <&>.txt", 11) +
                                   downloading("empty.txt", "e0") + resultLine("e0", "empty.txt", 0) +
                                   "Downloading file `genome.bam` with ID `b70`.\n\nCanceled\n");
  EXPECT_EQ(r.err, "");
  // The finished files stay, the partial file is gone, the last id was never asked for.
  EXPECT_EQ(filesIn(out()), (std::vector<std::string>{"empty.txt", "notes <&>.txt"}));
  // An interrupt ends the whole run and not just the current file, so the id after it must cause
  // no request for content.
  EXPECT_EQ(platform.fake.fileRequestCount("s2"), 0);
}

}  // namespace
}  // namespace zv::cmd::blackbox
