// Every listing of every command group against a platform whose later page
// leads back to a page already read, or does not decode: the listing fails as
// a whole, with the command's own message and status 1.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/blackbox.h"
#include "fakes/fake_platform.h"
#include "lib/json/jsondoc.h"

namespace zv::cmd::blackbox {
namespace {

using fakes::Answer;
using fakes::FakePlatform;
using json = nlohmann::json;

struct Listing {
  std::vector<std::string> args;
  std::string path;     // the listing's request path
  json first;           // the first page's record
  std::string failure;  // the command's message before the cause
  // A contents listing prints each page as it comes, so a failure follows
  // what was printed; every other listing prints nothing but the failure.
  bool printsEachPage = false;
};

enum class Fault { LinkToItself, LinkToTheFirstPage, Undecodable };

// The listing's path answers a first page that leads to page 2, and page 2
// the fault; every other request goes to the fake's collections.
void arrange(FakePlatform& fake, const Listing& l, Fault fault) {
  // Some listings ask for their path with a closing "/".
  fake.addRoute("GET", l.path + "/?", [&fake, l, fault](const fakes::Request& r) {
    const bool contents = l.path.ends_with("/list");
    auto page = [&](const std::string& link) {
      json body = contents ? json{{"items", json::array({l.first})}, {"prefixes", json::array()}}
                           : json{{"items", json::array({l.first})}};
      Answer a = Answer::json(200, body);
      if (!link.empty()) a.headers.push_back({"Link", "<" + fake.baseUrl() + link + ">;rel=\"next\""});
      return a;
    };
    if (r.param("page") != "2") return page(l.path + "?page=2");
    switch (fault) {
      case Fault::LinkToItself: return page(r.entry->target);
      case Fault::LinkToTheFirstPage: return page(l.path);
      case Fault::Undecodable: break;
    }
    return Answer::notJson(200);
  });
}

TEST(ListingGuardTest, EveryListingFailsOnALoopOrAnUndecodablePage) {
  const std::string genomics = "rfranklin/genomics", volume = "rfranklin/genomics-raw";
  const std::vector<Listing> listings = {
      {{"projects", "list"}, "/v2/projects", {{"id", "rfranklin/a"}, {"name", "A"}}, "Failed to list projects."},
      {{"members", "list", "--project", genomics},
       "/v2/projects/rfranklin/genomics/members",
       {{"username", "alice"}},
       "Failed to retrieve members for project `rfranklin/genomics`."},
      {{"apps", "list"}, "/v2/apps", {{"id", "rfranklin/genomics/bwa/3"}, {"name", "BWA"}}, "Failed to retrieve apps."},
      {{"files", "list", "--project", genomics},
       "/v2/files",
       {{"id", "f1"}, {"name", "a.fastq"}, {"type", "file"}},
       "Failed to retrieve files for project `rfranklin/genomics`."},
      {{"tasks", "list"}, "/v2/tasks", {{"id", "t1"}, {"name", "Align"}}, "Failed to retrieve tasks."},
      {{"billing", "list"}, "/v2/billing/groups", {{"id", "g1"}, {"name", "Lab"}}, "Failed to retrieve billing groups."},
      {{"volumes", "list"}, "/v2/storage/volumes", {{"id", "rfranklin/v1"}, {"name", "v1"}}, "Failed to list volumes."},
      {{"volumes", "contents", "list", volume},
       "/v2/storage/volumes/rfranklin/genomics-raw/list",
       {{"location", "a.txt"}, {"type", "FILE"}, {"volume", volume}},
       "Could not list volume `rfranklin/genomics-raw`", true},
      {{"imports", "list"}, "/v2/storage/imports", {{"id", "i1"}, {"state", "COMPLETED"}}, "Failed to retrieve import jobs."},
      {{"exports", "list"}, "/v2/storage/exports", {{"id", "e1"}, {"state", "COMPLETED"}}, "Failed to retrieve export jobs."},
  };
  struct FaultCase {
    const char* name;
    Fault fault;
    std::string cause;
  };
  const std::vector<FaultCase> faults = {
      {"link to itself", Fault::LinkToItself, "the next page link leads to a page already read"},
      {"link to the first page", Fault::LinkToTheFirstPage, "the next page link leads to a page already read"},
      {"undecodable page", Fault::Undecodable, zv::json::whyRefused(Answer::notJson(200).body)},
  };
  for (const auto& l : listings) {
    for (const auto& f : faults) {
      SCOPED_TRACE(::testing::PrintToString(l.args) + ", " + f.name);
      FakePlatform fake;
      fake.start();
      fake.addCollection("projects", {{{"id", genomics}, {"name", "Genomics"}}});
      fake.addCollection("storage/volumes", {{{"id", volume}, {"name", "genomics-raw"}, {"active", true}}});
      arrange(fake, l, f.fault);
      Sandbox sandbox(ZV_BINARY);
      sandbox.setEnv("ZV_API_ENDPOINT", fake.endpoint());
      sandbox.setEnv("ZV_AUTH_TOKEN", std::string(fakes::kDefaultToken));
      RunResult r = runZv(sandbox, l.args);
      EXPECT_TRUE(r.exited(1)) << r.describe();
      EXPECT_TRUE(r.err.starts_with("zv: <ERROR> " + l.failure + " " + f.cause)) << r.err;
      // The record of the first page is not shown as a listing that worked.
      if (!l.printsEachPage) {
        EXPECT_FALSE(contains(r.out, l.first.begin()->get<std::string>())) << r.out;
      }
      int asked = 0;
      for (const auto& e : fake.journal()) asked += e.path().starts_with(l.path);
      EXPECT_LE(asked, 3);
    }
  }
}

}  // namespace
}  // namespace zv::cmd::blackbox
