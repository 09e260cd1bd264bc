// The progress view on a pseudo-terminal: it takes the screen over while a
// command works and gives it back in its normal mode on every way out (an
// error after the view, Ctrl+C, an interrupt or terminate signal).
#include <signal.h>

#include <string>
#include <vector>

#include "cmd/upload/pty_run.h"
#include "cmd/upload/upload_fixture.h"

namespace zv::cmd::blackbox {
namespace {

constexpr const char* kEnterScreen = "\x1b[?1049h";
constexpr const char* kLeaveScreen = "\x1b[?25h\x1b[?1049l";

class UploadViewTest : public UploadTest {
 protected:
  std::unique_ptr<PtyRun> launch(const std::vector<std::string>& args) {
    const char* path = std::getenv("PATH");
    return std::make_unique<PtyRun>(
        ZV_BINARY, args,
        std::vector<std::string>{"HOME=" + sandbox.home(), std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                 "TZ=UTC", "TERM=xterm"},
        sandbox.home());
  }

  // The screen was taken and given back, and what follows the view came after it.
  void expectViewThen(PtyRun& run, const std::string& after) {
    const std::string out = run.output();
    const auto enter = out.find(kEnterScreen), leave = out.rfind(kLeaveScreen);
    ASSERT_NE(enter, std::string::npos) << visible(out);
    ASSERT_NE(leave, std::string::npos) << visible(out);
    EXPECT_LT(enter, leave);
    EXPECT_EQ(out.substr(leave + std::string(kLeaveScreen).size()), after) << visible(out);
    EXPECT_TRUE(run.modeRestored());
  }

  std::vector<std::string> start(const std::string& destination) {
    sandbox.writeFile("in/a.txt", "hello");
    return {"upload", "start", "--destination", destination, "--name", "job1", sandbox.path("in/a.txt")};
  }
};

TEST_F(UploadViewTest, AFailureAfterTheViewIsPrintedOnTheNormalScreen) {
  // Authorised but missing, and refused jobs of resume.
  addJob({.name = "finished", .status = "done"});
  addJob({.name = "busy", .status = "running"});
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string header;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"start: a missing destination", start("rfranklin/genomics/nosuch"), "job1", "Destination not found"},
      {"resume: a finished job", {"upload", "resume", "finished"}, "finished", "Upload job already done"},
      {"resume: a job another process runs", {"upload", "resume", "busy"}, "busy", "Upload job still running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = launch(c.args);
    EXPECT_EQ(run->wait(), 1);
    EXPECT_FALSE(run->timedOut());
    expectViewThen(*run, shownError(" " + c.message));
    const std::string out = run->output();
    EXPECT_TRUE(contains(out, "\x1b[0;90mupload job name: \x1b[0m" + c.header)) << visible(out);
  }
}

TEST_F(UploadViewTest, WaysOutWhileTheViewShows) {
  struct Case {
    std::string name;
    std::function<void(PtyRun&)> act;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"Ctrl+C in the view", [](PtyRun& r) { r.type("\x03"); }, shownError("Interrupted ")},
      // A signal cancels the run: the lookup under way fails.
      {"terminate", [](PtyRun& r) { r.signal(SIGTERM); }, shownError(" Cannot communicate to the server")},
      {"interrupt from outside, twice", [](PtyRun& r) {
         r.signal(SIGINT);
         r.signal(SIGINT);
       }, shownError(" Cannot communicate to the server")},
  };
  // Every lookup of the destination keeps the view on its first screen (one
  // rule for all: a run's lookup may reach the fake after that run ended).
  service.addFault("GetDestination", 1, fakes::Fault::delayed(std::chrono::seconds(8)), 1000);
  std::size_t lookups = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = launch(start(std::string(kProject) + "/runs"));
    ASSERT_TRUE(run->waitFor("INITIALIZING")) << visible(run->output());
    ASSERT_TRUE(serviceSaw(++lookups, [](const auto& e) { return e.path() == "/v1/destination"; }));
    c.act(*run);
    EXPECT_EQ(run->wait(), 1);
    EXPECT_FALSE(run->timedOut());
    expectViewThen(*run, c.after);
  }
}

}  // namespace
}  // namespace zv::cmd::blackbox
