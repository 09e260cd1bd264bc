// The API client's import and export jobs: the listing's query and pages,
// the bodies that start a job, the result file of an import and what a
// reload brings into the same object.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"
#include "tarnvale/export_job.h"
#include "tarnvale/import_job.h"
#include "tarnvale/platform_client_fixture.h"

namespace zv::tarnvale {
namespace {

using fakes::Answer;
using json = nlohmann::json;

// The name is derived from the id, "f1" giving "reads-f1.bam", so the listing test can tell from
// the text which file a job carried.
json resultFile(const std::string& id) {
  return {{"id", id}, {"name", "reads-" + id + ".bam"}, {"project", "rfranklin/genomics"}, {"type", "file"}};
}

// Each test gets a fresh fake platform with three import and three export jobs. Their states and
// missing members differ on purpose: "i3" has a source and no result, which both the listing and
// the reload test rely on.
class JobsAPITest : public testing::PlatformClientTest {
 protected:
  // The records and routes are in place before connect(), which comes last so that the client
  // meets a running, filled platform.
  void SetUp() override {
    fake.start();
    // One record per page makes each listing of three jobs take three requests, so following the
    // pages is exercised even with so little data.
    fake.setPageSize(1);
    fake.addCollection("storage/imports",
                       {{{"id", "i1"}, {"state", "COMPLETED"}, {"result", resultFile("f1")}},
                        {{"id", "i2"}, {"state", "COMPLETED"}, {"result", resultFile("f2")}},
                        {{"id", "i3"}, {"state", "PENDING"}, {"source", {{"volume", "rfranklin/raw"}}}}});
    fake.addCollection("storage/exports",
                       {{{"id", "e1"}, {"state", "RUNNING"}, {"source", {{"file", "f1"}}}},
                        {{"id", "e2"}, {"state", "FAILED"}},
                        {{"id", "e3"}, {"state", "COMPLETED"}}});
    fakes::addJobsRoutes(fake);
    connect();
  }
};

// A text member of a kept object; empty when there is none.
std::string memberText(const RawJSON& object, const char* key) {
  // A field the answer lacked is held as an empty RawJSON, whose text json::parse would reject
  // with an exception. The check also keeps value() away from arrays and plain values, on which it
  // throws.
  if (!object.isObject()) return "";
  return json::parse(object.text()).value(key, "");
}

TEST_F(JobsAPITest, ImportListingsQueryWithValuesAndFollowEveryPage) {
  // The expected first request only; the addresses of the later pages are not compared, just their
  // number.
  struct Case {
    std::map<std::string, std::string> filters;
    std::string first;
  };
  // Filters appear sorted by key and encoded as query values: "a/p & q" becomes "a%2Fp+%26+q".
  // Without filters the address ends at the slash, with no "?". The fake does not apply the
  // filters, so the same three jobs come back in every case, even the pending one under
  // "state=COMPLETED".
  const std::vector<Case> cases = {
      {{}, "GET /v2/storage/imports/"},
      {{{"state", "COMPLETED"}, {"limit", "10"}}, "GET /v2/storage/imports/?limit=10&state=COMPLETED"},
      {{{"volume", "rfranklin/raw"}, {"project", "a/p & q"}},
       "GET /v2/storage/imports/?project=a%2Fp+%26+q&volume=rfranklin%2Fraw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Drops the requests of the setup and of the previous case, so that the first entry and the
    // count below belong to this listing alone.
    fake.clearJournal();
    // Each job's file as "id name project", or "-" for a job without one.
    std::vector<std::string> files;
    // The callback runs once per job, in page order. GetResult() gives null for a job without a
    // file, so it has to be tested before use.
    errors::Error err = client->GetCurrentUser()->GetImportJobs(c.filters, [&files](const ImportJob& job) {
      auto file = job.GetResult();
      files.push_back(file ? file->GetID() + " " + file->GetName() + " " + file->GetProjectID() : "-");
    });
    ASSERT_EQ(err, nullptr) << errors::message(err);
    // front() on an empty list would be undefined, so an empty journal must stop the test here.
    ASSERT_FALSE(fake.journal().empty());
    EXPECT_EQ(targets().front(), c.first);
    // Three pages of one job; each completed job with its file, on every page.
    EXPECT_EQ(files, (std::vector<std::string>{"f1 reads-f1.bam rfranklin/genomics",
                                               "f2 reads-f2.bam rfranklin/genomics", "-"}));
    // Exactly three: no request follows the last page, and none is spent on fetching the files,
    // which come with the jobs.
    EXPECT_EQ(fake.journal().size(), 3u);
  }

  // An empty listing is no error. It costs one request and the callback is not called.
  fake.addCollection("storage/imports", {});
  fake.clearJournal();
  std::size_t none = 0;
  errors::Error err = client->GetCurrentUser()->GetImportJobs({}, [&none](const ImportJob&) { ++none; });
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(fake.journal().size(), 1u);
}

TEST_F(JobsAPITest, StartingAJobSendsOnlyWhatIsGiven) {
  // The number is above the largest signed 64-bit integer, 9223372036854775807, and a double would
  // round it. It therefore shows whether properties travel digit for digit.
  const RawJSON properties = *RawJSON::parse(R"({"sse_algorithm":"AES256","n":12345678901234567890})");
  struct Case {
    std::string name;
    // Reduced to success or failure because imports and exports return different job types. The
    // lambdas capture by reference, so the client and the properties must outlive the table.
    std::function<bool()> start;
    std::string request;
  };
  // An empty name, an empty RawJSON and a false overwrite leave their keys out of the body
  // altogether, rather than sending "", null or false. Properties are sent with sorted keys, "n"
  // before "sse_algorithm", though they were given the other way round.
  const std::vector<Case> cases = {
      {"an import with no name, not overwriting",
       [&] { return client->StartImportJob("rfranklin/raw", "a b&c.bam", "rfranklin/genomics", "", false).ok(); },
       R"(POST /v2/storage/imports {"source":{"volume":"rfranklin/raw","location":"a b&c.bam"},)"
       R"("destination":{"project":"rfranklin/genomics"}})"},
      {"an import named, overwriting",
       [&] { return client->StartImportJob("rfranklin/raw", "x.bam", "rfranklin/genomics", "y.bam", true).ok(); },
       R"(POST /v2/storage/imports {"source":{"volume":"rfranklin/raw","location":"x.bam"},)"
       R"("destination":{"project":"rfranklin/genomics","name":"y.bam"},"overwrite":true})"},
      {"an export without properties",
       [&] { return client->StartExportJob("f1", "rfranklin/raw", "out/x.bam", RawJSON(), false).ok(); },
       R"(POST /v2/storage/exports {"source":{"file":"f1"},)"
       R"("destination":{"volume":"rfranklin/raw","location":"out/x.bam"}})"},
      {"an export with properties, overwriting",
       [&] { return client->StartExportJob("f1", "rfranklin/raw", "out/x.bam", properties, true).ok(); },
       R"(POST /v2/storage/exports {"source":{"file":"f1"},"destination":{"volume":"rfranklin/raw",)"
       R"("location":"out/x.bam"},"properties":{"n":12345678901234567890,"sse_algorithm":"AES256"},"overwrite":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearJournal();
    ASSERT_TRUE(c.start());
    // Starting a job takes a single request; the check also guards the index below.
    ASSERT_EQ(fake.journal().size(), 1u);
    const auto e = fake.journal()[0];
    EXPECT_EQ(e.method + " " + e.target + " " + e.body, c.request);
  }

  // The started job is the platform's answer.
  auto job = client->StartImportJob("rfranklin/raw", "x.bam", "rfranklin/genomics", "", false);
  ASSERT_TRUE(job.ok());
  // The state was not part of the request, so it can only have come from the answer.
  EXPECT_EQ((*job)->GetState(), "PENDING");
  EXPECT_EQ(memberText((*job)->GetSource(), "location"), "x.bam");
  // A job that has not finished has no file, and callers get a null pointer for it.
  EXPECT_EQ((*job)->GetResult(), nullptr);

  // Makes the next request fail, counted from this call and not from the start of the test.
  fake.failRequest(1, Answer::error(403, 9003, "Insufficient privileges."));
  auto refused = client->StartExportJob("f1", "rfranklin/raw", "x", RawJSON(), false);
  ASSERT_FALSE(refused.ok());
  // The platform's own message reaches the caller unchanged.
  EXPECT_EQ(errors::message(refused.error()), "Insufficient privileges.");
}

TEST_F(JobsAPITest, ReloadBringsTheJobsNewStateIntoTheSameObject) {
  auto import = client->GetImportJobDetails("i3");
  ASSERT_TRUE(import.ok()) << errors::message(import.error());
  ASSERT_EQ((*import)->GetResult(), nullptr);
  // Replaces the whole record instead of merging into it. The new one has no "source", which sets
  // up the check that a reload also clears fields.
  ASSERT_TRUE(fake.replaceRecord("storage/imports", "i3",
                                 {{"id", "i3"},
                                  {"state", "COMPLETED"},
                                  {"finished_on", "2024-03-14T10:00:00Z"},
                                  {"result", resultFile("f9")}}));
  // Reload() updates the object behind the pointer, so the checks below go through the same
  // pointer as before.
  ASSERT_EQ((*import)->Reload(), nullptr);
  EXPECT_EQ((*import)->GetState(), "COMPLETED");
  EXPECT_EQ((*import)->GetFinishedOn(), "2024-03-14T10:00:00Z");
  ASSERT_NE((*import)->GetResult(), nullptr);
  // No record of the setup has "f9", so this value proves that the file came with the reload.
  EXPECT_EQ((*import)->GetResult()->GetID(), "f9");
  // The answer had no source any more: the field is empty now.
  EXPECT_TRUE((*import)->GetSource().isEmpty());

  auto exported = client->GetExportJobByID("e1");
  ASSERT_TRUE(exported.ok()) << errors::message(exported.error());
  // Shows the source was filled before the reload; otherwise finding it empty afterwards would
  // prove nothing.
  EXPECT_EQ(memberText((*exported)->GetSource(), "file"), "f1");
  ASSERT_TRUE(fake.replaceRecord("storage/exports", "e1",
                                 {{"id", "e1"},
                                  {"state", "COMPLETED"},
                                  {"destination", {{"volume", "rfranklin/raw"}, {"location", "out/x.bam"}}},
                                  {"properties", {{"sse_algorithm", "AES256"}}},
                                  {"overwrite", true}}));
  // The same rule for exports: new members are filled in and the source, gone from the record,
  // becomes empty.
  ASSERT_EQ((*exported)->Reload(), nullptr);
  EXPECT_EQ((*exported)->GetState(), "COMPLETED");
  EXPECT_EQ(memberText((*exported)->GetDestination(), "location"), "out/x.bam");
  EXPECT_EQ(memberText((*exported)->GetProperties(), "sse_algorithm"), "AES256");
  EXPECT_TRUE((*exported)->GetOverwrite());
  EXPECT_TRUE((*exported)->GetSource().isEmpty());

  // A job that is gone: the reload fails and the object keeps its state.
  ASSERT_TRUE(fake.removeRecord("storage/exports", "e1"));
  // The error is returned before any field is touched, so the last known state stays readable.
  EXPECT_NE((*exported)->Reload(), nullptr);
  EXPECT_EQ((*exported)->GetState(), "COMPLETED");
}

// Exports take no filters here, and their address has no trailing slash, unlike that of the
// imports.
TEST_F(JobsAPITest, ExportListingsFollowEveryPage) {
  std::vector<std::string> states;
  errors::Error err =
      client->GetCurrentUser()->GetExportJobs([&states](const ExportJob& j) { states.push_back(j.GetState()); });
  ASSERT_EQ(err, nullptr) << errors::message(err);
  EXPECT_EQ(states, (std::vector<std::string>{"RUNNING", "FAILED", "COMPLETED"}));
  EXPECT_EQ(targets().front(), "GET /v2/storage/exports");
  // Three jobs at one per page, and no request beyond the last page.
  EXPECT_EQ(fake.journal().size(), 3u);

  // The first page still succeeds, so this shows that an error in the middle of a listing is
  // returned and not taken for its end.
  fake.failPage("storage/exports", 2, Answer::error(500, 500, "Down."));
  errors::Error failed = client->GetCurrentUser()->GetExportJobs([](const ExportJob&) {});
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(errors::message(failed), "Down.");
}

}  // namespace
}  // namespace zv::tarnvale
