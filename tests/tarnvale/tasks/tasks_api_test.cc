// The API client's task operations where the commands do not show all they
// do: the listing's query forms and its failure on a later page, the bodies
// of creation and edits, what the actions do to the record, and the views.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"
#include "tarnvale/platform_client_fixture.h"

namespace zv::tarnvale {
namespace {

using fakes::Answer;
using json = nlohmann::json;

// Runs the client's task operations against a fake API that serves three seeded task records, and
// checks both what callers receive and the exact requests that were sent. Before each fixture test
// the fake is started, filled and given its task routes, and only then does the client connect.
// Tests clear the fake's journal before the call they measure, or read its last entry after it.
// Two further tests need no server: they decode record bodies directly and compare the reduced
// record of a listing with the full one.
class TasksAPITest : public testing::PlatformClientTest {
 protected:
  void SetUp() override {
    fake.start();
    // Two records a page against three seeded ones makes an unfiltered listing take two requests;
    // the tests about later pages depend on this.
    fake.setPageSize(2);
    // The gaps in the records matter: t2 has no name or project and follows t1, which has both,
    // and the third error of t3 has no type. Several tests expect such gaps to read as empty
    // strings.
    fake.addCollection("tasks", {{{"id", "t1"}, {"name", "One"}, {"status", "DRAFT"}, {"project", "a/p"}},
                                 {{"id", "t2"}, {"status", "RUNNING"}, {"parent", "t1"}},
                                 {{"id", "t3"},
                                  {"status", "FAILED"},
                                  {"errors",
                                   {{{"type", "A"}, {"message", "first"}, {"input_id", "x"}},
                                    {{"type", "B"}, {"message", "second"}, {"more_info", "https://m"}},
                                    {{"message", "third"}}}}}});
    fakes::addTasksRoutes(fake);
    connect();
  }
};

TEST_F(TasksAPITest, ListingQueries) {
  struct Case {
    // No filters at all and an empty set of filters are different requests: the first asks for the
    // path without a trailing slash, the second with one.
    std::optional<TaskFilters> filters;
    std::string first;
    std::size_t count;
  };
  // An empty filter value is written as a bare key without an equals sign. Other values are
  // form-encoded, so "a/p & q" becomes "a%2Fp+%26+q". The last case finds nothing because t2, the
  // child of t1, has no project.
  const std::vector<Case> cases = {
      {std::nullopt, "GET /v2/tasks", 3},
      {TaskFilters{}, "GET /v2/tasks/", 3},
      {TaskFilters{{"status", "FAILED"}}, "GET /v2/tasks/?status=FAILED", 1},
      {TaskFilters{{"parent", ""}}, "GET /v2/tasks/?parent", 3},
      {TaskFilters{{"parent", "t1"}, {"project", "a/p & q"}}, "GET /v2/tasks/?parent=t1&project=a%2Fp+%26+q", 0},
  };
  for (const auto& c : cases) {
    fake.clearJournal();
    std::size_t count = 0;
    errors::Error err = client->GetCurrentUser()->GetTasks(c.filters, [&count](const Task&) { ++count; });
    ASSERT_EQ(err, nullptr) << c.first << ": " << errors::message(err);
    EXPECT_EQ(count, c.count) << c.first;
    ASSERT_FALSE(fake.journal().empty());
    // Only the first target is compared, since a listing of all three tasks goes on to a second
    // page.
    EXPECT_EQ(targets().front(), c.first);
  }
}

TEST_F(TasksAPITest, ALaterPageThatFailsGivesNoTasks) {
  fake.failPage("tasks", 2, Answer::error(503, 503, "Busy."));
  errors::Error err = client->GetCurrentUser()->GetTasks(TaskFilters{}, [](const Task&) {});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(errors::message(err), "Busy.");
  // The second page starts at offset 2, after the two records of the first. Comparing the whole
  // list also shows that the failed page is not asked for again.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /v2/tasks/", "GET /v2/tasks/?offset=2&limit=2"}));
}

// The streamed listing moves each record into one task object: nothing of a
// task may be left over in the next one.
TEST_F(TasksAPITest, TheStreamedListingHandsOverEachTaskWhole) {
  std::vector<std::string> seen;
  errors::Error err = client->GetCurrentUser()->GetTasks(TaskFilters{}, [&seen](const Task& t) {
    // The fields are joined with bars so that a leftover shows in its place: had t2 kept values of
    // t1, it would read "t2|One|RUNNING|a/p|0".
    seen.push_back(t.GetID() + "|" + t.GetName() + "|" + t.GetStatus() + "|" + t.GetProject() + "|" +
                   std::to_string(t.GetErrors().size()));
  });
  ASSERT_EQ(err, nullptr) << errors::message(err);
  EXPECT_EQ(seen, (std::vector<std::string>{"t1|One|DRAFT|a/p|0", "t2||RUNNING||0", "t3||FAILED||3"}));
}

// A listing without details hands over a task's id, name and project and
// errors only; what it leaves out still fails the listing when its type is
// wrong, with the message of a listing that reads it.
TEST_F(TasksAPITest, AListingWithoutDetailsChecksWhatItLeavesOut) {
  TaskListFields bare;
  bare.details = false;
  std::vector<std::string> seen;
  errors::Error err = client->GetCurrentUser()->GetTasks(
      TaskFilters{},
      [&seen](const Task& t) {
        // Status and href are included here because they must come out empty: t1 is seeded as
        // DRAFT, yet its third part is blank.
        seen.push_back(t.GetID() + "|" + t.GetName() + "|" + t.GetStatus() + "|" + t.GetProject() + "|" +
                       t.GetHref() + "|" + std::to_string(t.GetErrors().size()));
      },
      bare);
  ASSERT_EQ(err, nullptr) << errors::message(err);
  EXPECT_EQ(seen, (std::vector<std::string>{"t1|One||a/p||0", "t2|||||0", "t3|||||3"}));

  // Each pair gives one left-out field a JSON type it does not accept, such as a number for the
  // status or a text for the batch flag.
  for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{
           {"status", 1}, {"href", json::array()}, {"description", false}, {"batch", "no"}, {"batch_input", 2},
           {"app", json::object()}, {"end_time", 3.5}}) {
    // The record holds nothing but an id and the bad field, so that no other field can be the
    // cause of the failure.
    fake.addCollection("tasks", {{{"id", "t1"}, {key, value}}});
    errors::Error whole = client->GetCurrentUser()->GetTasks(TaskFilters{}, [](const Task&) {});
    errors::Error left = client->GetCurrentUser()->GetTasks(TaskFilters{}, [](const Task&) {}, bare);
    ASSERT_NE(whole, nullptr) << key;
    ASSERT_NE(left, nullptr) << key;
    // The full listing serves as the reference, so the wording of a message can change without
    // touching this test as long as both listings change together.
    EXPECT_EQ(errors::message(left), errors::message(whole)) << key;
  }
}

// A listed task is read without copies of its free-form values, which are
// still checked: a value of the wrong type fails the page as it would a task
// fetched on its own.
TEST(ListedTaskDecodeTest, FreeFormValuesCheckedNotKept) {
  struct Case {
    std::string body;
    bool fails;
  };
  // A null is accepted for inputs and warnings. The failing bodies put a text, an array or an
  // object where another kind belongs, and the last has its wrong type one level down, inside an
  // error entry.
  const std::vector<Case> cases = {
      {R"({"id":"t","name":"N","inputs":{"a":1},"outputs":{"b":[2]},"price":{"amount":"1.50"},)"
       R"("execution_status":{"message":"ok"},"batch_by":{"type":"ITEM"},"warnings":["w"],"errors":[{"message":"e"}]})",
       false},
      {R"({"id":"t","name":"N","inputs":null,"warnings":null})", false},
      {R"({"id":"t","name":"N","inputs":"x"})", true},
      {R"({"id":"t","name":"N","price":[1]})", true},
      {R"({"id":"t","name":"N","warnings":{"w":1}})", true},
      {R"({"id":"t","name":"N","errors":[{"message":7}]})", true},
  };
  for (const auto& c : cases) {
    listedTaskInfo listed;
    taskInfo whole;
    errors::Error listedErr = decodeBody(c.body, listed);
    errors::Error wholeErr = decodeBody(c.body, whole);
    EXPECT_EQ(listedErr != nullptr, c.fails) << c.body;
    EXPECT_EQ(wholeErr != nullptr, c.fails) << c.body;
    // Messages can be compared only when both decodings failed; the two checks before this one
    // already report a case where just one did.
    if (listedErr && wholeErr) {
      EXPECT_EQ(errors::message(listedErr), errors::message(wholeErr)) << c.body;
    }
    // This holds for the failing bodies too: the id and name are there even though decoding
    // returned an error.
    EXPECT_EQ(listed.info.ID, "t") << c.body;
    EXPECT_EQ(listed.info.Name, "N") << c.body;
    EXPECT_TRUE(listed.info.Inputs.absent() && listed.info.Outputs.absent() && listed.info.Price.absent() &&
                listed.info.ExecutionStatus.absent() && listed.info.BatchBy.absent() && listed.info.Warnings.empty())
        << c.body;
    // Errors, unlike the other free-form values, are kept by a listed record, so their number must
    // match that of the full record.
    EXPECT_EQ(listed.info.Errors.size(), whole.Errors.size()) << c.body;
  }
}

// A listing reads every task into one record, cleared in between: what a
// cleared record keeps of a task would show in the next one.
TEST(ClearedTaskRecordTest, IsAFreshRecord) {
  // A field of taskInfo that is missing from this body would be equal before and after clearing,
  // so a new field has to be added here for its clearing to be tested.
  const std::string every =
      R"({"href":"h","id":"t","name":"N","status":"DRAFT","description":"D","project":"a/p","app":"a/p/x/1",)"
      R"("type":"v2","batch":true,"batch_input":"reads","batch_by":{"type":"ITEM"},"created_by":"c",)"
      R"("executed_by":"e","start_time":"s","end_time":"f","execution_status":{"message":"ok"},)"
      R"("price":{"amount":"1.50"},"inputs":{"a":1},"outputs":{"b":2},"warnings":["w"],"errors":[{"message":"m"}]})";
  taskInfo whole;
  ASSERT_EQ(decodeBody(every, whole), nullptr);
  listedTaskInfo listed;
  ASSERT_EQ(decodeBody(every, listed), nullptr);
  for (taskInfo* record : {&whole, &listed.info}) {
    // Without this check an empty decoding would let the comparison after clearing pass for
    // nothing.
    ASSERT_NE(*record, taskInfo{});
    clearRecord(*record);
    EXPECT_EQ(*record, taskInfo{});
  }
}

TEST_F(TasksAPITest, CreationBodies) {
  // 12345678901234567890 is beyond the signed 64-bit range, and 1.0 could turn into 1 if it were
  // read and written as a plain number. Both must reach the request as they are written here; only
  // the spaces go.
  auto inputs = RawJSON::parse(R"({"n": 12345678901234567890, "x": 0.1, "z": [1.0]})");
  ASSERT_TRUE(inputs.ok());
  auto empty = RawJSON::parse("{}");
  struct Case {
    std::string name;
    // The creation is wrapped in a function so that it runs inside the loop, after the journal is
    // cleared. The functions refer to locals of this test and must not outlive it.
    std::function<errors::Result<std::shared_ptr<Task>>()> create;
    std::string request;
  };
  // Empty names, descriptions and batch inputs are left out of the body. Absent inputs are sent as
  // null, whereas absent batch criteria are left out and an empty object of criteria is sent as
  // {}. Keys come in alphabetical order, and running at once changes the query, not the body.
  const std::vector<Case> cases = {
      {"no name or description, no inputs",
       [&] { return client->CreateTaskAndRun("", "a/p/app", "a/p", "", RawJSON(), false); },
       R"(POST /v2/tasks {"app":"a/p/app","inputs":null,"project":"a/p"})"},
      {"every field, run at once",
       [&] { return client->CreateTaskAndRun("N", "a/p/app", "a/p", "D", *inputs, true); },
       R"(POST /v2/tasks?action=run {"app":"a/p/app","description":"D",)"
       R"("inputs":{"n":12345678901234567890,"x":0.1,"z":[1.0]},"name":"N","project":"a/p"})"},
      {"a batch without batch input keeps its empty criteria",
       [&] { return client->CreateBatchTaskAndRun("", "a/p/app", "a/p", "", *empty, "", *empty, false); },
       R"(POST /v2/tasks {"app":"a/p/app","batch_by":{},"inputs":{},"project":"a/p"})"},
      {"a batch without criteria",
       [&] { return client->CreateBatchTaskAndRun("", "a/p/app", "a/p", "", *empty, "reads", RawJSON(), false); },
       R"(POST /v2/tasks {"app":"a/p/app","batch_input":"reads","inputs":{},"project":"a/p"})"},
  };
  for (const auto& c : cases) {
    fake.clearJournal();
    auto task = c.create();
    ASSERT_TRUE(task.ok()) << c.name << ": " << errors::message(task.error());
    const auto journal = fake.journal();
    // Exactly one request shows that creation neither looks anything up beforehand nor fetches the
    // new task afterwards.
    ASSERT_EQ(journal.size(), 1u) << c.name;
    const auto& e = journal.front();
    EXPECT_EQ(e.method + " " + e.target + " " + e.body, c.request) << c.name;
  }

  fake.failRequest(1, Answer::error(400, 400, "No such app."));
  auto refused = client->CreateTaskAndRun("", "a/p/app", "a/p", "", RawJSON(), false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(errors::message(refused.error()), "No such app.");
}

TEST_F(TasksAPITest, UpdateSendsOnlyWhatTheTaskHolds) {
  auto task = client->GetTaskByID("t2");
  ASSERT_TRUE(task.ok());
  fake.clearJournal();
  ASSERT_EQ((*task)->Update(), nullptr);
  // t2 came without name, description, inputs and batch fields.
  EXPECT_EQ(fake.journal().back().body, "{}");

  (*task)->SetDescription("");
  (*task)->SetInputs(RawJSON());
  (*task)->SetBatchInput("reads");
  (*task)->SetBatchedBy(*RawJSON::parse(R"({"b": 2, "a": 1})"));
  ASSERT_EQ((*task)->Save(), nullptr);
  EXPECT_EQ(fake.journal().back().method, "PATCH");
  // Fields that were set are sent even when empty, unlike in creation, where an empty description
  // is left out. The name was never set and stays out. The outer keys are not in alphabetical
  // order here, but those inside the criteria are: b, a went in and a, b comes out.
  EXPECT_EQ(fake.journal().back().body,
            R"({"description":"","inputs":null,"batch_input":"reads","batch_by":{"a":1,"b":2}})");
  // The answer does not replace the record.
  EXPECT_EQ((*task)->GetBatchInput(), "reads");
  EXPECT_EQ((*task)->GetStatus(), "RUNNING");
}

TEST_F(TasksAPITest, ActionsReplaceTheRecordAndDeleteSendsNoBody) {
  auto task = client->GetTaskByID("t1");
  ASSERT_TRUE(task.ok());
  ASSERT_EQ((*task)->Run(), nullptr);
  EXPECT_EQ(fake.journal().back().body, "{}");
  // The status comes from the task object itself, which took over the record in the action's
  // answer: DRAFT became QUEUED without another lookup here.
  EXPECT_EQ((*task)->GetStatus(), "QUEUED");
  ASSERT_EQ((*task)->Abort(), nullptr);
  EXPECT_EQ(fake.journal().back().target, "/v2/tasks/t1/actions/abort");
  EXPECT_EQ((*task)->GetStatus(), "ABORTED");

  // A refused action leaves the record as it was.
  errors::Error again = (*task)->Abort();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ((*task)->GetStatus(), "ABORTED");
  EXPECT_EQ((*task)->GetName(), "One");

  ASSERT_EQ((*task)->Delete(), nullptr);
  EXPECT_EQ(fake.journal().back().method, "DELETE");
  // Actions send an empty object, while deletion sends no body at all.
  EXPECT_EQ(fake.journal().back().body, "");
  EXPECT_FALSE(client->GetTaskByID("t1").ok());
}

TEST_F(TasksAPITest, ErrorViewsInTheRecordsOrder) {
  auto failed = client->GetTaskByID("t3");
  ASSERT_TRUE(failed.ok());
  auto errs = (*failed)->GetErrors();
  ASSERT_EQ(errs.size(), 3u);
  EXPECT_EQ(errs[0].GetMessage(), "first");
  EXPECT_EQ(errs[0].GetInputID(), "x");
  EXPECT_EQ(errs[1].GetMessage(), "second");
  EXPECT_EQ(errs[1].GetMoreInfo(), "https://m");
  EXPECT_EQ(errs[2].GetMessage(), "third");
  // An error entry without a type gives an empty string, and the views keep the order of the
  // record.
  EXPECT_EQ(errs[2].GetType(), "");

  auto plain = client->GetTaskByID("t1");
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE((*plain)->GetErrors().empty());
  // A field the record lacks reads as absent, which is not the same as an empty object.
  EXPECT_TRUE((*plain)->GetInputs().absent());
}

}  // namespace
}  // namespace zv::tarnvale
