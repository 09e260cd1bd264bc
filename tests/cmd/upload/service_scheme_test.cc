// The platform behind https announcing its upload service: at an http
// address the token would cross in the clear, so the commands that talk to
// the service refuse before it has seen a request; at an https address the
// same run goes through.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/upload/pty_run.h"
#include "cmd/upload/upload_fixture.h"
#include "fakes/tls_server.h"

namespace zv::cmd::blackbox {
namespace {

namespace fs = std::filesystem;
using fakes::TLSServer;

class ServiceSchemeTest : public UploadTest {
 protected:
  ServiceSchemeTest() : front(TLSServer::forwardTo(platform.baseUrl())) {
    sandbox.writeFile(kCredentials, "[default]\napi_endpoint = " + front.endpoint() +
                                        "\nauth_token = " + std::string(kDefaultToken) + "\n");
    sandbox.setEnv("SSL_CERT_FILE", front.certificateFile());
    sandbox.writeFile("in/a.txt", "across\n");
  }

  std::string refusalText() const {
    return "Refusing to send the auth token to the upload service at `" + service.baseUrl() +
           "`: the API endpoint uses https and this address does not.";
  }

  // The platform was asked where the service is, so the request went through the https front.
  bool discoveryAsked() const {
    for (const auto& e : platform.journal()) {
      if (e.path() == "/v2/action/internal/drovan") return true;
    }
    return false;
  }

  const std::vector<std::string> startArgs = {"upload", "start", "--destination", std::string(kProject) + "/runs",
                                              "--name", "across", sandbox.path("in/a.txt")};
  TLSServer front;
};

TEST_F(ServiceSchemeTest, UploadStartRefusesAnHttpService) {
  RunResult r = run(startArgs);
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, failure(refusalText()));
  EXPECT_TRUE(discoveryAsked());
  EXPECT_TRUE(service.journal().empty());
  EXPECT_TRUE(service.storage().journal().empty());
  EXPECT_FALSE(sandbox.exists(kUploads));
}

// The archive is still made; its reachability and speed-test members carry the refusal.
TEST_F(ServiceSchemeTest, TroubleshootRecordsTheRefusalInItsArchive) {
  RunResult r = run({"troubleshoot", "--speed-test", std::string(kProject) + "/runs"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const std::string dir = sandbox.path("x");
  fs::create_directories(dir);
  const std::string extract =
      "tar -xzf '" + sandbox.path(".tarnvale/zv/report.tar.gz") + "' -C '" + dir + "'";
  ASSERT_EQ(std::system(extract.c_str()), 0) << extract;
  const auto member = [&dir](const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(member("platforms_reachability"), "[API endpoint: " + front.endpoint() +
                                                  "]\nError: failed to retrieve Drovan Client: " + refusalText() +
                                                  "\n");
  EXPECT_EQ(member("speed_test"), "Speed test failed: failed to fetch drovan client: " + refusalText() + "\n");
  EXPECT_TRUE(discoveryAsked());
  EXPECT_TRUE(service.journal().empty());
  EXPECT_TRUE(service.storage().journal().empty());
}

// The same run with the service behind https too: the file arrives and every
// request the service saw carried the token.
TEST_F(ServiceSchemeTest, UploadStartTalksToAnHttpsService) {
  TLSServer serviceFront(TLSServer::forwardTo(service.baseUrl()));
  platform.setDrovanInfo({{"url", serviceFront.baseUrl()}, {"version", "1"}, {"status", "OK"}, {"message", ""}});
  const char* path = std::getenv("PATH");
  // Both fronts' certificates trusted, from one file.
  std::string roots;
  for (const auto& file : {front.certificateFile(), serviceFront.certificateFile()}) {
    std::ifstream in(file, std::ios::binary);
    roots.append(std::istreambuf_iterator<char>(in), {});
  }
  sandbox.writeFile("roots.pem", roots);
  PtyRun upload(ZV_BINARY, startArgs,
                {"HOME=" + sandbox.home(), std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "TZ=UTC",
                 "TERM=xterm", "SSL_CERT_FILE=" + sandbox.path("roots.pem")},
                sandbox.home());
  ASSERT_EQ(upload.wait(std::chrono::seconds(60)), 0) << visible(upload.output());
  auto arrived = service.file(kProject, "runs/a.txt");
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->bytes, "across\n");
  const auto journal = service.journal();
  ASSERT_FALSE(journal.empty());
  for (const auto& e : journal) EXPECT_EQ(e.header("X-TVL-Auth-Token"), kDefaultToken) << e.method << " " << e.target;
}

}  // namespace
}  // namespace zv::cmd::blackbox
