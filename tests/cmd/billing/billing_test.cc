// `zv billing` against the fake platform: the groups in each output form,
// amounts exactly as the platform wrote them, and the way each failure ends.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/platform_case.h"
#include "fakes/routes/routes.h"

namespace zv::cmd::blackbox {
namespace {

using fakes::Answer;
using json = nlohmann::json;

// The cases that reach the platform expect this request first; those refused for their arguments
// list no requests.
const std::string kUser = "GET /v2/user";
const std::string kLab = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kGrant = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// This group is the sparse one: it has no owner, type, pending flag or amount, so the cases for
// left-out fields use it.
const std::string kPilot = "16fd2706-8baf-433b-82eb-8c7fada847da";
// The same line is expected after a missing argument and after a group that does not exist.
const std::string kGetUseLine = "zv billing get <group_id>";

// Three groups, two to a page; the lab's balance is answered as written
// below, since a number such as 12.50 does not survive a JSON library.
void seedGroups(fakes::FakePlatform& fake) {
  // With three groups, a page size of 2 forces a second request, so a listing that stopped after
  // the first page would lose the pilot group.
  fake.setPageSize(2);
  // The grant's amount is the text "250.00" while the lab's is a bare number in its own route,
  // which covers both ways an amount can arrive. The lab's record here has no balance, so a test
  // that needs one depends on that route.
  fake.addCollection("billing/groups",
                     {{{"id", kLab}, {"name", "Genomics <lab>"}, {"owner", "rfranklin"}, {"type", "regular"},
                       {"pending", false}, {"disabled", false}},
                      {{"id", kGrant}, {"name", "Open grant"}, {"owner", "rfranklin"}, {"type", "free"},
                       {"pending", true}, {"disabled", false}, {"balance", {{"currency", "EUR"}, {"amount", "250.00"}}}},
                      {{"id", kPilot}, {"name", "Pilot"}, {"disabled", true}, {"balance", {{"currency", "USD"}}}}});
  fake.addRoute("GET", "/v2/billing/groups/" + kLab, [](const fakes::Request&) {
    // The body is sent as this exact text. Built as a JSON value, 12.50 would become a
    // floating-point number and be written back as 12.5, and the cases on exact amounts could not
    // tell who dropped the zero.
    return Answer::verbatim(200, R"({"id":")" + kLab + R"(","name":"Genomics <lab>","owner":"rfranklin","type":"regular",)"
                       R"("pending":false,"disabled":false,"balance":{"currency":"USD","amount":12.50}})");
  });
  fakes::addBillingRoutes(fake);
}

// Each case is given the same seed. A case's arrange step has to take effect on top of it: the
// cases without groups replace the seeded collection by an empty one, and would list three groups
// if the seed came later.
void runCases(const std::vector<PlatformCase>& cases) {
  for (const auto& c : cases) runPlatformCase(c, seedGroups);
}

TEST(BillingTest, List) {
  // The first request carries no query. The second continues at offset 2, after the two groups
  // already received, and brings the third, which ends the walk.
  const std::vector<std::string> walk = {kUser, "GET /v2/billing/groups", "GET /v2/billing/groups?offset=2&limit=2"};
  runCases({
      {.name = "text",
       .args = {"billing", "list"},
       .out = "'" + kLab + "'\t'Genomics <lab>'\n'" + kGrant + "'\t'Open grant'\n'" + kPilot + "'\t'Pilot'\n",
       .requests = walk},
      {.name = "json: one document per group",
       .args = {"billing", "list", "--output", "json"},
       .out = R"({"id":")" + kLab + R"(","name":"Genomics \u003clab\u003e"})" "\n" R"({"id":")" + kGrant +
              R"(","name":"Open grant"})" "\n" R"({"id":")" + kPilot + R"(","name":"Pilot"})" "\n",
       .requests = walk},
      {.name = "table: one table without lines between rows",
       .args = {"billing", "list", "--output", "table"},
       .out = cellTable({{"ID", "Name"},
                         {kLab, "Genomics <lab>"},
                         {kGrant, "Open grant"},
                         {kPilot, "Pilot"}}, RowLines::None) + "\n",
       .requests = walk},
      {.name = "no groups: nothing in text",
       .args = {"billing", "list"},
       .out = "",
       .requests = {kUser, "GET /v2/billing/groups"},
       .arrange = [](fakes::FakePlatform& fake) { fake.addCollection("billing/groups", {}); }},
      {.name = "no groups: the headers alone in a table",
       .args = {"billing", "list", "--output", "table"},
       .out = cellTable({{"ID", "Name"}}) + "\n",
       .requests = {kUser, "GET /v2/billing/groups"},
       .arrange = [](fakes::FakePlatform& fake) { fake.addCollection("billing/groups", {}); }},
      {.name = "a failing page ends the run at once",
       .args = {"billing", "list"},
       .out = "",
       .requests = walk,
       .status = 1,
       .err = "zv: <ERROR> Failed to retrieve billing groups. Busy.\n",
       .arrange = [](fakes::FakePlatform& fake) {
         // The first page has already delivered two groups when the second request fails, yet the
         // expected output is empty: no part of the list is printed before the walk has succeeded.
         fake.failPage("billing/groups", 2, Answer::error(503, 503, "Busy."));
       }},
      {.name = "a positional argument",
       .args = {"billing", "list", "extra"},
       .status = 1,
       .err = "zv: <ERROR> Invalid command call. Run 'zv help billing list' for usage.\n"},
  });
}

TEST(BillingTest, Get) {
  // The forms treat absent values differently. For the pilot group, text output keeps an empty
  // column for owner, type and amount so that the columns stay in place. JSON leaves out owner and
  // type, but writes pending as false and the amount as 0. The unknown group's message has no line
  // break at its end because the usage text follows it.
  runCases({
      {.name = "text: the amount as written",
       .args = {"billing", "get", kLab},
       .out = "'" + kLab + "'\t'Genomics <lab>'\t'rfranklin'\t'regular'\t'false'\t'false'\t'USD'\t'12.50'\n",
       .requests = {kUser, "GET /v2/billing/groups/" + kLab}},
      {.name = "json: the amount a bare number as written",
       .args = {"billing", "get", kLab, "--output", "json"},
       .out = R"({"id":")" + kLab + R"(","name":"Genomics \u003clab\u003e","owner":"rfranklin","type":"regular",)"
              R"("pending":false,"disabled":false,"balance":{"currency":"USD","amount":12.50}})" "\n",
       .requests = {kUser, "GET /v2/billing/groups/" + kLab}},
      {.name = "json: an amount sent as text is written as its number",
       .args = {"billing", "get", kGrant, "--output", "json"},
       .out = R"({"id":")" + kGrant + R"(","name":"Open grant","owner":"rfranklin","type":"free",)"
              R"("pending":true,"disabled":false,"balance":{"currency":"EUR","amount":250.00}})" "\n",
       .requests = {kUser, "GET /v2/billing/groups/" + kGrant}},
      {.name = "text: no owner, type or amount",
       .args = {"billing", "get", kPilot},
       .out = "'" + kPilot + "'\t'Pilot'\t''\t''\t'false'\t'true'\t'USD'\t''\n",
       .requests = {kUser, "GET /v2/billing/groups/" + kPilot}},
      {.name = "json: owner and type left out, no amount is 0",
       .args = {"billing", "get", kPilot, "--output", "json"},
       .out = R"({"id":")" + kPilot + R"(","name":"Pilot","pending":false,"disabled":true,)"
              R"("balance":{"currency":"USD","amount":0}})" "\n",
       .requests = {kUser, "GET /v2/billing/groups/" + kPilot}},
      {.name = "table",
       .args = {"billing", "get", kGrant, "--output", "table"},
       .out = cellTable({{"ID", "Name", "Owner", "Type", "Pending", "Disabled", "Balance currency", "Balance amount"},
                         {kGrant, "Open grant", "rfranklin", "free", "true", "false", "EUR", "250.00"}}) + "\n",
       .requests = {kUser, "GET /v2/billing/groups/" + kGrant}},
      {.name = "an amount that is no number is left empty",
       .args = {"billing", "get", kPilot, "--output", "json"},
       .out = R"({"id":")" + kPilot + R"(","name":"","pending":false,"disabled":false,)"
              R"("balance":{"currency":"USD","amount":0}})" "\n",
       .requests = {kUser, "GET /v2/billing/groups/" + kPilot},
       .arrange = [](fakes::FakePlatform& fake) {
         // This answer takes the place of the seeded pilot record for this one case.
         fake.addRoute("GET", "/v2/billing/groups/" + kPilot, [](const fakes::Request&) {
           // The text "twelve" cannot be written as a JSON number, so the command is expected to
           // treat it like a missing amount and print 0. The answer has no name either, which
           // comes out as an empty string, while the absent owner and type are left out.
           return Answer::json(200, {{"id", kPilot}, {"balance", {{"currency", "USD"}, {"amount", "twelve"}}}});
         });
       }},
      {.name = "a group that does not exist",
       .args = {"billing", "get", "nope"},
       .out = "\n",
       .requests = {kUser, "GET /v2/billing/groups/nope"},
       .status = 1,
       .err = "zv: <ERROR> Failed to retrieve billing group with ID `nope`. Resource not found.",
       .usage = kGetUseLine},
      {.name = "no id",
       .args = {"billing", "get"},
       .status = 1,
       .err = missing("Missing argument: `group_id`. ", kGetUseLine)},
  });
}

}  // namespace
}  // namespace zv::cmd::blackbox
