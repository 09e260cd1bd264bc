// Whole runs of upload start and upload resume on a pseudo-terminal against
// the fake upload service: what arrives at the platform, the summary, how an
// interrupted job is resumed and which profile a resume talks with.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/upload/pty_run.h"
#include "cmd/upload/upload_fixture.h"

namespace zv::cmd::blackbox {
namespace {

constexpr const char* kLeaveScreen = "\x1b[?25h\x1b[?1049l";

// The summary as a terminal shows it (ONLCR makes every "\n" "\r\n").
std::string summary(const std::string& name, const std::string& counts) {
  return "\x1b[2m\r\nupload job name: \x1b[0m" + name + "\x1b[37;1m\r\n\r\nCOMPLETE\r\n\r\n\x1b[0m\x1b[37m" + counts +
         "\r\n\x1b[0m";
}

class UploadRunTest : public UploadTest {
 protected:
  std::unique_ptr<PtyRun> launch(const std::vector<std::string>& args) {
    const char* path = std::getenv("PATH");
    return std::make_unique<PtyRun>(
        ZV_BINARY, args,
        std::vector<std::string>{"HOME=" + sandbox.home(), std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                 "TZ=UTC", "TERM=xterm"},
        sandbox.home());
  }
  // What the terminal showed after the view gave it back.
  static std::string afterView(PtyRun& run) {
    const std::string out = run.output();
    const auto leave = out.rfind(kLeaveScreen);
    return leave == std::string::npos ? "<no view>" + visible(out) : out.substr(leave + std::string(kLeaveScreen).size());
  }
  // A stored job to be run: its files, written now, must not have changed
  // since it was built.
  static clock::TimePoint afterItsFiles() { return std::chrono::system_clock::now() + std::chrono::minutes(1); }
  std::string bytesOf(const std::string& path) {
    auto f = service.file(kProject, path);
    return f ? f->bytes : "<missing>";
  }
  // Part numbers by upload id of the service's requests of one endpoint's method.
  std::map<std::string, std::set<std::string>> parts(const std::string& method) {
    std::map<std::string, std::set<std::string>> out;
    static const std::regex part("/v1/upload/([^/]+)/part/([0-9]+).*");
    for (const auto& e : service.journal()) {
      std::smatch m;
      if (e.method == method && std::regex_match(e.target, m, part)) out[m[1]].insert(m[2]);
    }
    return out;
  }
};

TEST_F(UploadRunTest, AFolderArrivesByteForByte) {
  std::string big(70 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  sandbox.writeFile("in/top.txt", "top\n");
  sandbox.writeFile("in/empty.bin", "");
  sandbox.writeFile("in/deep/er/leaf.txt", "leaf\n");
  sandbox.writeFile("in/deep/big.bin", big);
  ::mkdir(sandbox.path("in/hollow").c_str(), 0700);
  auto upload = launch({"upload", "start", "--destination", std::string(kProject) + "/runs", "--name", "tree",
                     sandbox.path("in")});
  ASSERT_EQ(upload->wait(std::chrono::seconds(110)), 0) << visible(upload->output());
  EXPECT_TRUE(upload->modeRestored());
  EXPECT_EQ(afterView(*upload), summary("tree", "Successfully uploaded 4 of 4 files\r\n"));
  EXPECT_EQ(bytesOf("runs/in/top.txt"), "top\n");
  EXPECT_EQ(bytesOf("runs/in/empty.bin"), "");
  EXPECT_EQ(bytesOf("runs/in/deep/er/leaf.txt"), "leaf\n");
  EXPECT_TRUE(bytesOf("runs/in/deep/big.bin") == big);
  // The stored job is done.
  RunResult status = run({"upload", "status"});
  EXPECT_TRUE(contains(status.out, "COMPLETED")) << status.out;
}

TEST_F(UploadRunTest, CtrlCLeavesAPausedJobThatResumeCompletes) {
  std::string big(30 << 20, 'z');
  sandbox.writeFile("in/big.bin", big);
  // The fourth part's reservation keeps the run going while the keys are pressed.
  service.addFault("ReservePart", 4, fakes::Fault::delayed(std::chrono::seconds(20)));
  auto first = launch({"upload", "start", "--destination", std::string(kProject) + "/runs", "--name", "halt",
                       "--parallel", "1", "--chunk-size", "5242880", sandbox.path("in/big.bin")});
  ASSERT_TRUE(first->waitFor("RUNNING")) << visible(first->output());
  // Interrupted once a part is reported.
  static const std::regex report("/v1/upload/[^/]+/part/[0-9]+");
  ASSERT_TRUE(serviceSaw(1, [](const auto& e) { return e.method == "PUT" && std::regex_match(e.path(), report); }));
  first->type("\x03");
  EXPECT_EQ(first->wait(), 1);
  EXPECT_TRUE(first->modeRestored());
  EXPECT_EQ(afterView(*first), shownError("Interrupted "));
  const auto reported = parts("PUT");
  ASSERT_EQ(reported.size(), 1u);
  ASSERT_FALSE(reported.begin()->second.empty());

  RunResult paused = run({"upload", "status", "halt"});
  EXPECT_TRUE(contains(paused.out, "PAUSED")) << paused.out;

  service.clearFaults();
  service.clearJournal();
  auto second = launch({"upload", "resume"});
  ASSERT_EQ(second->wait(), 0) << visible(second->output());
  EXPECT_TRUE(second->modeRestored());
  EXPECT_EQ(afterView(*second), summary("halt", "Successfully uploaded 1 of 1 file\r\n"));
  EXPECT_TRUE(bytesOf("runs/big.bin") == big);
  // No part reported before the interruption is reserved or sent again.
  const auto reserved = parts("GET");
  ASSERT_EQ(reserved.size(), 1u);
  EXPECT_EQ(reserved.begin()->first, reported.begin()->first);
  for (const auto& n : reported.begin()->second) EXPECT_FALSE(reserved.begin()->second.count(n)) << n;
}

// Rewritten in place between a kill and the resume, its old modification
// time put back: the file fails as a modified one, its old upload is
// cancelled, and no object mixes the parts of the two versions.
TEST_F(UploadRunTest, AFileRewrittenBetweenKillAndResumeFails) {
  sandbox.writeFile("in/big.bin", std::string(12 << 20, 'o'));
  service.addFault("ReservePart", 3, fakes::Fault::delayed(std::chrono::seconds(20)));
  auto first = launch({"upload", "start", "--destination", std::string(kProject) + "/runs", "--name", "rewritten",
                       "--parallel", "1", "--chunk-size", "5242880", sandbox.path("in/big.bin")});
  static const std::regex report("/v1/upload/[^/]+/part/[0-9]+");
  ASSERT_TRUE(serviceSaw(2, [](const auto& e) { return e.method == "PUT" && std::regex_match(e.path(), report); }))
      << visible(first->output());
  first->signal(SIGKILL);
  first->wait();
  const auto reported = parts("PUT");
  ASSERT_EQ(reported.size(), 1u);
  const std::string uploadID = reported.begin()->first;

  struct stat old {};
  ASSERT_EQ(::stat(sandbox.path("in/big.bin").c_str(), &old), 0);
  sandbox.writeFile("in/big.bin", std::string(12 << 20, 'n'));
  const struct timespec times[2] = {old.st_atim, old.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, sandbox.path("in/big.bin").c_str(), times, 0), 0);

  service.clearFaults();
  service.clearJournal();
  auto second = launch({"upload", "resume", "rewritten"});
  EXPECT_EQ(second->wait(), 1) << visible(second->output());
  EXPECT_EQ(afterView(*second), summary("rewritten", "Successfully uploaded 0 of 1 file\r\n0 files were skipped and 1 "
                                                     "failed to upload\r\nFailed to upload:\r\n  " +
                                                         sandbox.path("in/big.bin") + "\r\n"));
  EXPECT_EQ(bytesOf("runs/big.bin"), "<missing>");
  EXPECT_EQ(serviceRequests("DELETE"),
            std::vector<std::string>{"DELETE /v1/upload/" + uploadID + " " + std::string(kDefaultToken)});
  EXPECT_TRUE(contains(logText(), "big.bin' file modified after being queued for upload")) << logText();
}

TEST_F(UploadRunTest, AJobThatCannotBeReadStopsNoRun) {
  const std::string damaged = addJob({.name = "damaged"});
  ASSERT_EQ(store()->Set(damaged, "version", "abc"), nullptr);
  addJob({.name = "paused", .content = "paused", .createdAt = afterItsFiles()});
  auto resume = launch({"upload", "resume"});
  ASSERT_EQ(resume->wait(), 0) << visible(resume->output());
  EXPECT_EQ(afterView(*resume), summary("paused", "Successfully uploaded 1 of 1 file\r\n"));
  EXPECT_TRUE(contains(resume->output(), "zv: WARNING: Skipping upload job folder " + sandbox.path(kUploads) + "/" +
                                             damaged + ": decoding version string (abc) to number failed"))
      << visible(resume->output());
  sandbox.writeFile("in/new.txt", "new");
  auto start = launch({"upload", "start", "--destination", std::string(kProject) + "/runs", "--name", "new",
                       sandbox.path("in/new.txt")});
  ASSERT_EQ(start->wait(), 0) << visible(start->output());
  EXPECT_EQ(afterView(*start), summary("new", "Successfully uploaded 1 of 1 file\r\n"));
  EXPECT_EQ(bytesOf("runs/new.txt"), "new");
  EXPECT_TRUE(jobExists(damaged));
}

TEST_F(UploadRunTest, ResumeTalksWithTheProfileTheJobWasStartedUnder) {
  // Only the second profile's token is valid now.
  platform.setToken(kSecondToken);
  addJob({.name = "other", .files = {"a.txt"}, .content = "second profile", .createdAt = afterItsFiles(), .profile = "second"});
  auto upload = launch({"upload", "resume", "other"});
  ASSERT_EQ(upload->wait(), 0) << visible(upload->output());
  EXPECT_EQ(afterView(*upload), summary("other", "Successfully uploaded 1 of 1 file\r\n"));
  for (const auto& e : platform.journal()) EXPECT_EQ(e.header("X-TVL-Auth-Token"), kSecondToken) << e.target;
  ASSERT_FALSE(service.journal().empty());
  for (const auto& e : service.journal()) EXPECT_EQ(e.header("X-TVL-Auth-Token"), kSecondToken) << e.target;
}

TEST_F(UploadRunTest, AnUnreadableFileFailsTheRunAndKeepsTheJobResumable) {
  // Permissions do not bind root, so the file becomes unreadable by going away
  // after the listing: the first file's upload is held until the other is removed.
  sandbox.writeFile("in/one.txt", "one");
  sandbox.writeFile("in/two.txt", "two");
  service.addFault("InitUpload", 1, fakes::Fault::delayed(std::chrono::seconds(2)));
  auto upload = launch({"upload", "start", "--destination", std::string(kProject) + "/runs", "--name", "partly",
                     "--parallel", "1", sandbox.path("in")});
  std::string first;
  for (int i = 0; i < 400 && first.empty(); ++i) {
    for (const auto& e : service.journal()) {
      if (e.method == "POST" && e.path() == "/v1/upload") first = nlohmann::json::parse(e.body).value("file_name", "");
    }
    if (first.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(first == "one.txt" || first == "two.txt") << first << visible(upload->output());
  const std::string gone = first == "one.txt" ? "two.txt" : "one.txt";
  ASSERT_EQ(::unlink(sandbox.path("in/" + gone).c_str()), 0);
  ASSERT_EQ(upload->wait(), 1) << visible(upload->output());
  EXPECT_TRUE(upload->modeRestored());
  EXPECT_EQ(afterView(*upload), summary("partly", "Successfully uploaded 1 of 2 files\r\n0 files were skipped and 1 "
                                               "failed to upload\r\nFailed to upload:\r\n  " +
                                                   sandbox.path("in/" + gone) + "\r\n"));
  EXPECT_EQ(bytesOf("runs/in/" + first), first.substr(0, 3));
  EXPECT_EQ(bytesOf("runs/in/" + gone), "<missing>");
  RunResult status = run({"upload", "status", "partly"});
  EXPECT_TRUE(contains(status.out, "PAUSED")) << status.out;
  // The failed file is counted, and stays to be tried again.
  for (const auto& [label, value] : {std::pair{"# failed:", "1"}, std::pair{"# remaining:", "0"}}) {
    const std::string row = std::string(label) + "\x1b[0m" + std::string(23 - std::strlen(label), ' ') + "\x1b[m" + value;
    EXPECT_TRUE(contains(status.out, row)) << visible(row) << "\n" << visible(status.out);
  }
}

// Two starts of one job name at the same instant: round after round, one
// runs the job and the other is refused before it builds one.
TEST_F(UploadRunTest, StartsOfOneNameAtOnceMakeOneJob) {
  sandbox.writeFile("in/twin.txt", "twin");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  for (int round = 1; round <= 6 && std::chrono::steady_clock::now() < until; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = "twin" + std::to_string(round);
    const std::vector<std::string> args = {"upload", "start", "--destination", std::string(kProject) + "/runs",
                                           "--name", name, "--overwrite", sandbox.path("in/twin.txt")};
    auto first = launch(args);
    auto second = launch(args);
    const int firstStatus = first->wait(), secondStatus = second->wait();
    ASSERT_EQ(std::multiset<int>({firstStatus, secondStatus}), std::multiset<int>({0, 1}))
        << visible(first->output()) << "\n" << visible(second->output());
    PtyRun& refused = firstStatus == 1 ? *first : *second;
    EXPECT_EQ(afterView(refused), shownError(" Creating job builder failed: job name is not unique"));
    int named = 0;
    auto jobs = store();
    const auto ids = jobs->Spaces();
    ASSERT_TRUE(ids);
    for (const auto& id : *ids) {
      auto info = jobs->Get(id, "info");
      if (info && jobrepo::decodeInfo(*info).value().Name == name) ++named;
    }
    EXPECT_EQ(named, 1);
  }
}

// Part numbers from the upload service that the file cannot have fail that
// file at once, with no part reserved, and the run goes on with the others.
TEST_F(UploadRunTest, PartNumbersAFileCannotHaveFailItAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> parts;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"a part past the end", {1, 5}, "invalid part number 5 in the upload service's answer: the file has 1 part"},
      {"a part whose offset overflows", {4611686018427387904},
       "invalid part number 4611686018427387904 in the upload service's answer: the file has 1 part"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "numbers" + std::to_string(++round);
    const std::string in = "in" + std::to_string(round);
    sandbox.writeFile(in + "/one.txt", "one");
    sandbox.writeFile(in + "/two.txt", "two");
    service.clearJournal();
    service.addFault("InitUpload", 1, fakes::Fault::partNumbers(c.parts));
    auto upload = launch({"upload", "start", "--destination", std::string(kProject) + "/runs", "--name", name,
                          "--parallel", "1", sandbox.path(in)});
    ASSERT_EQ(upload->wait(std::chrono::seconds(30)), 1) << visible(upload->output());
    std::vector<std::string> opened;
    for (const auto& e : service.journal()) {
      if (e.method == "POST" && e.path() == "/v1/upload") opened.push_back(nlohmann::json::parse(e.body).value("file_name", ""));
    }
    ASSERT_EQ(opened.size(), 2u);
    const std::string failed = opened[0], other = opened[1];
    EXPECT_EQ(afterView(*upload), summary(name, "Successfully uploaded 1 of 2 files\r\n0 files were skipped and 1 "
                                                "failed to upload\r\nFailed to upload:\r\n  " +
                                                    sandbox.path(in + "/" + failed) + "\r\n"));
    EXPECT_EQ(bytesOf("runs/" + in + "/" + other), other.substr(0, 3));
    EXPECT_EQ(bytesOf("runs/" + in + "/" + failed), "<missing>");
    // Only the other file's one part was reserved; the failed file's upload was cancelled.
    const auto reserved = parts("GET");
    ASSERT_EQ(reserved.size(), 1u);
    EXPECT_EQ(reserved.begin()->second, std::set<std::string>{"1"});
    EXPECT_EQ(serviceRequests("DELETE").size(), 1u);
    EXPECT_TRUE(contains(logText(), "'" + sandbox.path(in + "/" + failed) + "' failed: init upload failed: " + c.cause))
        << logText();
  }
}

}  // namespace
}  // namespace zv::cmd::blackbox
