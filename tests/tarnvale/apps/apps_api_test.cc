// The API client's app operations where the commands hide what they hand
// back: the apps of a listing that ends early, the record's fields, and the
// import's answer.
#include <memory>
#include <string>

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
    fake.start();
    fake.setPageSize(2);
    fake.addCollection("apps", {{{"id", "a/p/one/1"}, {"name", "One"}, {"project", "a/p"}, {"revision", 1}},
                                {{"id", "a/p/two/4"}, {"name", "Two"}, {"project", "a/p"}, {"revision", 4},
                                 {"raw", {{"class", "Workflow"}}}},
                                {{"id", "a/p/three/2"}}});
    connect();
  }
};

TEST_F(AppsAPITest, AListingThatFailsLaterKeepsTheAppsBeforeIt) {
  AppList all = client->GetAvailableApps();
  ASSERT_EQ(all.err, nullptr);
  ASSERT_EQ(all.apps.size(), 3u);
  EXPECT_EQ(all.apps[1]->GetID(), "a/p/two/4");
  EXPECT_EQ(all.apps[1]->GetName(), "Two");
  EXPECT_EQ(all.apps[1]->GetProject(), "a/p");
  EXPECT_EQ(all.apps[1]->GetRevision(), 4);
  EXPECT_EQ(all.apps[1]->GetRaw(), json({{"class", "Workflow"}}));
  EXPECT_TRUE(all.apps[0]->GetRaw().is_null());

  fake.failPage("apps", 2, Answer::error(503, 503, "Busy."));
  AppList failed = client->GetAvailableAppsByUser("a");
  ASSERT_NE(failed.err, nullptr);
  EXPECT_EQ(failed.err->message(), "Busy.");
  ASSERT_EQ(failed.apps.size(), 2u);
  EXPECT_EQ(failed.apps[1]->GetID(), "a/p/two/4");
  // The filter rides along to the next page.
  EXPECT_EQ(fake.journal().back().target, "/v2/apps?project_owner=a&offset=2&limit=2");

  // A page that cannot be decoded fails the listing like one that fails.
  fake.clearFaults();
  fake.failPage("apps", 2, Answer::notJson());
  AppList cut = client->GetPublicApps();
  ASSERT_NE(cut.err, nullptr);
  EXPECT_EQ(cut.err->message(),
            "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid "
            "literal; last read: '<'");

  // So does a next link back to a page already read.
  fake.clearFaults();
  fake.addRoute("GET", "/v2/apps", [this](const fakes::Request&) {
    Answer page = Answer::json(200, {{"items", json::array()}});
    page.headers.push_back({"Link", "<" + fake.endpoint() + "apps?visibility=public>;rel=\"next\""});
    return page;
  });
  AppList looped = client->GetPublicApps();
  ASSERT_NE(looped.err, nullptr);
  EXPECT_EQ(looped.err->message(), "the next page link leads to a page already read");
}

TEST_F(AppsAPITest, ImportAnswersWithAnObjectAndCopyWithTheNewApp) {
  json answer = json::object();
  fake.addRoute("POST", "/v2/apps/a/p/new/raw", [&answer](const fakes::Request&) { return Answer::json(200, answer); });
  fake.addRoute("POST", "/v2/apps/a/p/one/1/actions/copy", [](const fakes::Request&) {
    return Answer::json(201, {{"id", "b/q/one/0"}, {"name", "One"}, {"project", "b/q"}});
  });

  answer = {{"id", "a/p/new/1"}, {"revision", 1}};
  auto imported = client->ImportApp("a/p/new", {{"class", "Workflow"}});
  ASSERT_TRUE(imported.ok()) << errors::message(imported.error());
  EXPECT_EQ(*imported, answer);
  answer = json::array({1});
  imported = client->ImportApp("a/p/new", {{"class", "Workflow"}});
  ASSERT_TRUE(imported.ok());
  EXPECT_EQ(*imported, json::object());

  auto app = client->GetAppByID("a/p/one/1");
  ASSERT_TRUE(app.ok()) << errors::message(app.error());
  auto copied = (*app)->Copy("b/q", "");
  ASSERT_TRUE(copied.ok()) << errors::message(copied.error());
  EXPECT_EQ((*copied)->GetID(), "b/q/one/0");
  EXPECT_EQ((*copied)->GetProject(), "b/q");
  fake.failRequest(1, Answer::error(403, 403, "No."));
  auto refused = (*app)->Copy("b/q", "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error()->message(), "No.");
}

}  // namespace
}  // namespace zv::tarnvale
