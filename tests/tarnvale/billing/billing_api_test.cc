// The API client's billing operations, most of which no command shows: the
// listing over pages, amounts kept as written, the breakdown and invoice
// views, and the points in time they carry.
#include <chrono>
#include <memory>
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
using namespace std::chrono;

// Every test gets the same small set of records. Some fields are left out of some records on
// purpose, to show what the getters give for a missing value.
class BillingAPITest : public testing::PlatformClientTest {
 protected:
  // The fake is filled and given its routes before connect() runs, so the client meets a complete
  // platform from its first request.
  void SetUp() override {
    fake.start();
    // Three groups at two to a page make a second page with one group, so a listing that stopped
    // after the first page would miss g3.
    fake.setPageSize(2);
    fake.addCollection("billing/groups", {{{"id", "g1"}, {"name", "One"}},
                                          {{"id", "g2"}, {"name", "Two"}, {"balance", {{"currency", "EUR"}, {"amount", "7.25"}}}},
                                          {{"id", "g3"}, {"name", "Three"}, {"disabled", true}}});
    // This answer is written out as text because the trailing zero of 12.50 would be lost if the
    // number went through a JSON value and were printed again.
    fake.addRoute("GET", "/v2/billing/groups/exact", [](const fakes::Request&) {
      return Answer::verbatim(200, R"({"id":"exact","balance":{"currency":"USD","amount":12.50}})");
    });
    // The id is that of the group it belongs to, g1. Of the three projects, the first alone has a
    // task breakdown, and the finishing time is given with an offset where the starting time uses
    // Z.
    fake.addCollection(
        "billing/breakdowns",
        {{{"id", "g1"},
          {"total_spending", {{"currency", "USD"}, {"amount", "6.00"}}},
          {"project_breakdown",
           {{{"analysis_spending", {{"amount", "1.00"}}},
             {"task_breakdown",
              {{{"runner_username", "rf"},
                {"time_started", "2024-03-04T09:15:02Z"},
                {"time_finished", "2024-03-04T11:15:02.5+02:00"},
                {"task_cost", {{"currency", "USD"}, {"amount", "0.75"}}}}}}},
            {{"analysis_spending", {{"amount", "2.00"}}}},
            {{"analysis_spending", {{"amount", "3.00"}}}}}}}});
    // The first invoice has two different ids, and the second has no amounts or period at all.
    fake.addCollection("billing/invoices",
                       {{{"id", "i1"},
                         {"invoice_id", "INV-1"},
                         {"pending", true},
                         {"invoice_period", {{"from", "2024-02-01T00:00:00Z"}, {"to", "2024-02-29T23:59:59Z"}}},
                         {"total", {{"currency", "USD"}, {"amount", "121.00"}}}},
                        {{"id", "i2"}, {"invoice_id", "INV-2"}}});
    fakes::addBillingRoutes(fake);
    connect();
  }
};

// Groups are handed to the callback one at a time, and the result of the call tells whether the
// listing reached its end.
TEST_F(BillingAPITest, GroupsOverPagesAndAFailingPage) {
  std::vector<std::string> groups;
  errors::Error err = client->GetCurrentUser()->GetBillingGroups([&groups](const BillingGroup& g) {
    groups.push_back(g.GetName() + (g.IsDisabled() ? " (disabled)" : ""));
  });
  ASSERT_EQ(err, nullptr) << errors::message(err);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], "One");
  EXPECT_EQ(groups[2], "Three (disabled)");

  // The first page still succeeds. The failure of the second must come back as the error of the
  // whole listing, with the platform's own message.
  fake.failPage("billing/groups", 2, Answer::error(503, 503, "Busy."));
  errors::Error failed = client->GetCurrentUser()->GetBillingGroups([](const BillingGroup&) {});
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(errors::message(failed), "Busy.");
}

TEST_F(BillingAPITest, AmountsAsWritten) {
  struct Case {
    std::string id, amount, json;
  };
  // The amount is a JSON number in the first record and a string in the second, and both are
  // printed as numbers with their digits unchanged. A group without a balance gives an empty
  // amount, which is printed as 0 with an empty currency.
  const std::vector<Case> cases = {
      {"exact", "12.50", R"({"currency":"USD","amount":12.50})"},
      {"g2", "7.25", R"({"currency":"EUR","amount":7.25})"},
      {"g1", "", R"({"currency":"","amount":0})"},
  };
  for (const auto& c : cases) {
    auto group = client->GetBillingGroupByID(c.id);
    ASSERT_TRUE(group.ok()) << c.id << ": " << errors::message(group.error());
    EXPECT_EQ((*group)->GetBalance().GetAmount(), c.amount) << c.id;
    EXPECT_EQ((*group)->GetBalance().JSON().text(), c.json) << c.id;
  }
  EXPECT_FALSE(client->GetBillingGroupByID("missing").ok());
  EXPECT_FALSE(client->GetBillingGroupByID("..").ok());
}

TEST_F(BillingAPITest, SetDisabledChangesThatObjectOnly) {
  auto group = client->GetBillingGroupByID("g1");
  ASSERT_TRUE(group.ok());
  // The journal is emptied after the fetch, so any entry found below would have been sent by
  // SetDisabled.
  fake.clearJournal();
  EXPECT_TRUE((*group)->SetDisabled(true).IsDisabled());
  EXPECT_TRUE(fake.journal().empty());
  // A second fetch gives a separate object with the platform's value, so the local change reached
  // neither the platform nor a shared record.
  auto again = client->GetBillingGroupByID("g1");
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE((*again)->IsDisabled());
}

TEST_F(BillingAPITest, BreakdownViews) {
  auto group = client->GetBillingGroupByID("g1");
  ASSERT_TRUE(group.ok());
  auto breakdown = (*group)->GetBreakdown();
  ASSERT_TRUE(breakdown.ok()) << errors::message(breakdown.error());
  // The journal's last entry is read before the next fetch adds to it.
  EXPECT_EQ(fake.journal().back().target, "/v2/billing/groups/g1/breakdown");
  EXPECT_EQ(breakdown->GetTotalSpending().GetAmount(), "6.00");
  auto projects = breakdown->GetProjectBreakdown();
  ASSERT_EQ(projects.size(), 3u);
  EXPECT_EQ(projects[0].GetAnalysisSpending().GetAmount(), "1.00");
  EXPECT_EQ(projects[1].GetAnalysisSpending().GetAmount(), "2.00");
  EXPECT_EQ(projects[2].GetAnalysisSpending().GetAmount(), "3.00");
  auto tasks = projects[0].GetTaskBreakdown();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].GetRunnerUsername(), "rf");
  EXPECT_EQ(tasks[0].GetTaskCost().GetCurrency(), "USD");
  EXPECT_EQ(tasks[0].GetTimeStarted(), sys_days(2024y / March / 4) + 9h + 15min + 2s);
  // The record says 11:15:02.5 at +02:00. Two hours less is 09:15:02.5 in UTC, half a second after
  // the start.
  EXPECT_EQ(tasks[0].GetTimeFinished(), sys_days(2024y / March / 4) + 9h + 15min + 2s + 500ms);
  EXPECT_TRUE(projects[1].GetTaskBreakdown().empty());

  auto other = client->GetBillingGroupByID("g2");
  ASSERT_TRUE(other.ok());
  // The group g2 exists but has no breakdown record, which is an error and not an empty breakdown.
  EXPECT_FALSE((*other)->GetBreakdown().ok());
}

TEST_F(BillingAPITest, Invoices) {
  auto invoices = client->GetInvoices();
  ASSERT_TRUE(invoices.ok()) << errors::message(invoices.error());
  ASSERT_EQ(invoices->size(), 2u);
  const Invoice& first = (*invoices)[0];
  // GetID reads invoice_id, not the id field, which is i1 in this record.
  EXPECT_EQ(first.GetID(), "INV-1");
  EXPECT_TRUE(first.IsPending());
  EXPECT_EQ(first.GetFrom(), TimePoint(sys_days(2024y / February / 1)));
  EXPECT_EQ(first.GetTo(), sys_days(2024y / February / 29) + 23h + 59min + 59s);
  EXPECT_EQ(first.GetTotalCosts().GetAmount(), "121.00");
  // A date missing from the record gives the default time point, so callers must compare with that
  // to tell that there is none.
  EXPECT_EQ(first.GetApprovalDate(), TimePoint{});
  EXPECT_EQ((*invoices)[1].GetStorageCosts().GetAmount(), "");
}

TEST(RFC3339Test, Forms) {
  struct Case {
    std::string text;
    bool ok;
    TimePoint at;
  };
  const TimePoint noon = sys_days(2024y / March / 1) + 12h;
  // Offsets are taken away to reach UTC: 14:30 less 2:30 and 07:00 plus 5:00 are both noon.
  // Lower-case t and z are accepted. Of twelve fraction digits the first nine are kept, giving
  // 123456789 nanoseconds. Impossible dates, hour 24, a missing zone, a space for the T, an empty
  // fraction, an offset without its colon and trailing text are all refused.
  const std::vector<Case> cases = {
      {"2024-03-01T12:00:00Z", true, noon},
      {"2024-03-01t12:00:00z", true, noon},
      {"2024-03-01T14:30:00+02:30", true, noon},
      {"2024-03-01T07:00:00-05:00", true, noon},
      {"2024-03-01T12:00:00.123456789123Z", true, noon + 123456789ns},
      {"2024-02-30T12:00:00Z", false, {}},
      {"2024-03-01T24:00:00Z", false, {}},
      {"2024-03-01T12:00:00", false, {}},
      {"2024-03-01 12:00:00Z", false, {}},
      {"2024-03-01T12:00:00.Z", false, {}},
      {"2024-03-01T12:00:00+0200", false, {}},
      {"2024-03-01T12:00:00Zjunk", false, {}},
  };
  for (const auto& c : cases) {
    TimePoint at{};
    EXPECT_EQ(parseRFC3339(c.text, at), c.ok) << c.text;
    // The time is compared after a success alone; what a failed parse leaves in it is not laid
    // down here.
    if (c.ok) {
      EXPECT_EQ(at, c.at) << c.text;
    }
  }
}

}  // namespace
}  // namespace zv::tarnvale
