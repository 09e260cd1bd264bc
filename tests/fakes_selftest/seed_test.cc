// The seed folder: every *.json file read in name order, the records of a
// collection named in several files joined, and files of another shape refused.
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "fakes/seed.h"
#include "harness/temp_dir.h"

namespace zv::fakes {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Each test writes files into a temporary folder, hands its path to loadSeed and checks the JSON
// that comes back, or the exception. Parts the files leave unset are compared with
// FakePlatform::defaultFixtures(). GoogleTest builds a new fixture object for each test, so files
// written by one test are not seen by the next.
class SeedTest : public ::testing::Test {
 protected:
  zv::testing::TempDir folder{"zv-seed"};
};

TEST_F(SeedTest, JoinsTheCollectionsOfEveryFileInNameOrder) {
  // Written before a-projects.json, so that the order of writing differs from the order of names.
  folder.write("b-members.json", R"({"collections": {"projects/a/p/members": [{"username": "bo"}], "projects": [{"id": "a/q"}]}})");
  folder.write("a-projects.json", R"({"collections": {"projects": [{"id": "a/p"}]}})");
  folder.write("c-empty.json", "{}");
  folder.write("notes.txt", "not a seed");
  // A folder whose name ends in .json must be passed over, not opened as a seed.
  fs::create_directory(folder / "old.json");

  const json fixtures = loadSeed(folder.path());
  EXPECT_EQ(fixtures["user"], FakePlatform::defaultFixtures()["user"]);
  EXPECT_EQ(fixtures["drovan"], FakePlatform::defaultFixtures()["drovan"]);
  // JSON arrays compare in order: "a/p" comes first because a-projects.json sorts before
  // b-members.json.
  EXPECT_EQ(fixtures["collections"], json::parse(R"({"projects": [{"id": "a/p"}, {"id": "a/q"}],
                                                     "projects/a/p/members": [{"username": "bo"}]})"));

  // The fake takes them as fixtures.
  FakePlatform fake(fixtures);
  EXPECT_EQ(fake.records("projects").size(), 2u);
  EXPECT_TRUE(fake.record("projects/a/p/members", "bo").has_value());
}

TEST_F(SeedTest, AnEmptyFolderServesTheDefaultsOnly) {
  const json fixtures = loadSeed(folder.path());
  EXPECT_EQ(fixtures["user"], FakePlatform::defaultFixtures()["user"]);
  EXPECT_EQ(fixtures["collections"], json::object());
}

TEST_F(SeedTest, RefusesFilesOfAnotherShapeNamingThem) {
  struct Case {
    std::string text;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"{\"collections\": {", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"colections": {}})", "unknown key \"colections\""},
      {R"({"collections": []})", "\"collections\" is not an object"},
      {R"({"collections": {"apps": {"id": "x"}}})", "collection \"apps\" is not a list"},
      {R"({"collections": {"apps": ["x"]}})", "collection \"apps\" holds a record that is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    folder.write("good.json", R"({"collections": {"apps": []}})");
    // Overwrites the bad file of the round before, so each round has a single fault to report.
    folder.write("bad.json", c.text);
    try {
      loadSeed(folder.path());
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // The whole message must match, for "[]" the path of bad.json followed by ": not a JSON
      // object".
      EXPECT_EQ(std::string(e.what()), (folder / "bad.json") + ": " + c.why);
    }
  }
  // A missing folder is an error, while an empty one gives the defaults.
  EXPECT_THROW(loadSeed(folder / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace zv::fakes
