/*
 * Checks that libcurl enters the process with the first request, not when the transport or client
 * is built, by searching the process's memory map before and after. A second test opens a library
 * that does not exist and expects the dynamic loader's own words in the error.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/http/curl_loader.h"
#include "lib/http/http.h"
#include "test_server.h"

namespace zv::http {
namespace {

// Linux lists mapped files by path here, so a loaded shared library shows up by name.
bool libcurlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libcurl") != std::string::npos;
}

// The only test of this program that sends a request, so that nothing has
// loaded libcurl before it looks.
TEST(CurlLoading, LibcurlIsLoadedByTheFirstRequestOnly) {
  ASSERT_FALSE(libcurlMapped());
  testing::TestServer server([](const testing::Received&) { return testing::TestServer::reply(204, "No Content"); });
  Client client(newCurlTransport());
  EXPECT_FALSE(libcurlMapped());
  auto result = client.send(Request{.url = server.url("/v2/user")});
  ASSERT_TRUE(result.ok()) << errors::message(result.error());
  EXPECT_EQ(result->status, 204);
  EXPECT_TRUE(libcurlMapped());
}

TEST(CurlLoading, MissingLibraryIsReported) {
  auto api = curl::openLibrary({"libzv-no-such-curl.so.4"});
  ASSERT_FALSE(api.ok());
  EXPECT_EQ(errors::message(api.error()),
            "unable to load libcurl: libzv-no-such-curl.so.4: cannot open shared object file: No such file or directory");
}

}  // namespace
}  // namespace zv::http
