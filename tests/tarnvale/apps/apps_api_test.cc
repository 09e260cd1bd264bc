// The API client's app operations where the commands hide what they hand
// back: the apps of a listing that ends early, the record's fields, and the
// import's answer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tarnvale/platform_client_fixture.h"

namespace zv::tarnvale {
namespace {

using fakes::Answer;
using json = nlohmann::json;

class AppsAPITest : public testing::PlatformClientTest {
 protected:
  void SetUp() override {
    // Three apps at two a page make a second page holding one app, which gives the tests a later
    // page to fail. The last app has nothing but an id, so a listing must also cope with missing
    // fields.
    fake.start();
    fake.setPageSize(2);
    fake.addCollection("apps", {{{"id", "a/p/one/1"}, {"name", "One"}, {"project", "a/p"}, {"revision", 1}},
                                {{"id", "a/p/two/4"}, {"name", "Two"}, {"project", "a/p"}, {"revision", 4},
                                 {"raw", {{"class", "Workflow"}}}},
                                {{"id", "a/p/three/2"}}});
    connect();
  }
};

// What a listing handed over, copied as it came, and how it ended.
struct Listing {
  struct Seen {
    std::string id, name, project;
    std::int64_t revision = 0;
    std::string raw;  // empty when absent
  };
  std::vector<Seen> apps;
  errors::Error err;
};

// Takes any callable that accepts a per-app callback and returns an error, so one helper serves
// the three listing methods. Apps are stored as they arrive, so those handed over before a failure
// remain in the result beside the error.
template <class List>
Listing listed(List list) {
  Listing out;
  out.err = list([&out](const App& a) {
    out.apps.push_back({a.GetID(), a.GetName(), a.GetProject(), a.GetRevision(), a.GetRaw().text()});
  });
  return out;
}

TEST_F(AppsAPITest, AListingThatFailsLaterHandsOverTheAppsBeforeIt) {
  auto user = client->GetCurrentUser();
  Listing all = listed([&](const Listed<App>& each) { return user->GetAvailableApps(each); });
  ASSERT_EQ(all.err, nullptr);
  ASSERT_EQ(all.apps.size(), 3u);
  EXPECT_EQ(all.apps[1].id, "a/p/two/4");
  EXPECT_EQ(all.apps[1].name, "Two");
  EXPECT_EQ(all.apps[1].project, "a/p");
  EXPECT_EQ(all.apps[1].revision, 4);
  EXPECT_EQ(all.apps[1].raw, R"({"class":"Workflow"})");
  // The first app was stored without a raw field, which reads as empty text.
  EXPECT_EQ(all.apps[0].raw, "");

  // Page 1 still succeeds, so its two apps arrive before the error from page 2 does.
  fake.failPage("apps", 2, Answer::error(503, 503, "Busy."));
  Listing failed = listed([&](const Listed<App>& each) { return user->GetAvailableAppsByUser("a", each); });
  ASSERT_NE(failed.err, nullptr);
  EXPECT_EQ(failed.err->message(), "Busy.");
  ASSERT_EQ(failed.apps.size(), 2u);
  EXPECT_EQ(failed.apps[1].id, "a/p/two/4");
  // The filter rides along to the next page.
  EXPECT_EQ(fake.journal().back().target, "/v2/apps?project_owner=a&offset=2&limit=2");

  // A page that cannot be decoded fails the listing like one that fails.
  fake.clearFaults();
  fake.failPage("apps", 2, Answer::notJson());
  Listing cut = listed([&](const Listed<App>& each) { return user->GetPublicApps(each); });
  ASSERT_NE(cut.err, nullptr);
  // The wanted message is computed from the same body, so this check doesn't depend on the
  // parser's wording.
  EXPECT_EQ(cut.err->message(), zv::json::whyRefused(Answer::notJson().body));

  // So does a next link back to a page already read.
  fake.clearFaults();
  // Every answer is an empty page whose next link is the same address. A listing that didn't
  // remember the pages it had read would keep asking forever.
  fake.addRoute("GET", "/v2/apps", [this](const fakes::Request&) {
    Answer page = Answer::json(200, {{"items", json::array()}});
    page.headers.push_back({"Link", "<" + fake.endpoint() + "apps?visibility=public>;rel=\"next\""});
    return page;
  });
  Listing looped = listed([&](const Listed<App>& each) { return user->GetPublicApps(each); });
  ASSERT_NE(looped.err, nullptr);
  EXPECT_EQ(looped.err->message(), "the next page link leads to a page already read");
}

TEST_F(AppsAPITest, ImportAnswersWithAnObjectAndCopyWithTheNewApp) {
  json answer = json::object();
  // The route captures answer by reference, so assigning to it below changes the next response
  // without adding the route again.
  fake.addRoute("POST", "/v2/apps/a/p/new/raw", [&answer](const fakes::Request&) { return Answer::json(200, answer); });
  fake.addRoute("POST", "/v2/apps/a/p/one/1/actions/copy", [](const fakes::Request&) {
    return Answer::json(201, {{"id", "b/q/one/0"}, {"name", "One"}, {"project", "b/q"}});
  });

  const RawJSON workflow = RawJSON::asWritten(R"({"class":"Workflow"})");
  answer = {{"id", "a/p/new/1"}, {"revision", 1}};
  auto imported = client->ImportApp("a/p/new", workflow);
  ASSERT_TRUE(imported.ok()) << errors::message(imported.error());
  EXPECT_EQ(imported->text(), R"({"id":"a/p/new/1","revision":1})");
  // An answer that is valid JSON but no object still counts as a successful import, and its text
  // becomes an empty object.
  answer = json::array({1});
  imported = client->ImportApp("a/p/new", workflow);
  ASSERT_TRUE(imported.ok());
  EXPECT_EQ(imported->text(), "{}");

  auto app = client->GetAppByID("a/p/one/1");
  ASSERT_TRUE(app.ok()) << errors::message(app.error());
  auto copied = (*app)->Copy("b/q", "");
  ASSERT_TRUE(copied.ok()) << errors::message(copied.error());
  // The copy is a separate record filled from the answer, so it has the new id and project while
  // app still stands for the source.
  EXPECT_EQ((*copied)->GetID(), "b/q/one/0");
  EXPECT_EQ((*copied)->GetProject(), "b/q");
  // The count starts at this call: requests have already been sent, yet 1 hits the next one.
  fake.failRequest(1, Answer::error(403, 403, "No."));
  auto refused = (*app)->Copy("b/q", "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error()->message(), "No.");
}

}  // namespace
}  // namespace zv::tarnvale
