// zv-fake-platform started as a person starts it, with its seed data, and
// the built zv pointed at it: the listing of every resource answers what the
// seed holds, across pages; every id a seed record names resolves; a seed
// file and an uploaded one download, an upload goes into every seed folder
// by path and by id, a run's stored log reads as its text, and an app is
// imported without a revision.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "harness/harness.h"

extern char** environ;

namespace zv::fakes {
namespace {

using nlohmann::json;

// The fake's own process; stopped as by Ctrl-C's sibling SIGTERM.
class FakeProcess {
 public:
  explicit FakeProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<std::string> argv{ZV_FAKE_PLATFORM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    if (posix_spawn(&pid_, ZV_FAKE_PLATFORM, &actions, nullptr, cargs.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }

  ~FakeProcess() {
    if (pid_ > 0) stop();
    if (out_ >= 0) ::close(out_);
  }

  // The port of the first line printed, 0 when none came within 20 seconds.
  int port() {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    const size_t end = text.find('\n');
    return end == std::string::npos ? 0 : std::atoi(text.substr(0, end).c_str());
  }

  // The exit status after SIGTERM; -1 when it did not exit by itself.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

json seed(const std::string& resource) {
  std::ifstream in(std::string(ZV_FAKE_SEED_DIR) + "/" + resource + ".json");
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str())["collections"];
}

json withId(const json& records, const std::string& id) {
  for (const json& r : records) {
    if (r.value("id", "") == id) return r;
  }
  return json();
}

// The entries right in the project's root folder: its listing of files.
json topLevelOf(const std::string& project) {
  const std::string root = withId(seed("projects")["projects"], project).value("root_folder", "");
  json topLevel = json::array();
  const json files = seed("files")["files"];
  for (const json& f : files) {
    if (f.value("project", "") == project && f.value("parent", "") == root) topLevel.push_back(f);
  }
  return topLevel;
}

// zv pointed at the fake, with the profile that uploads read (they take
// their credentials from a profile only).
void pointAt(zv::testing::Sandbox& sandbox, int port) {
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(port) + "/v2/";
  sandbox.setEnv("ZV_API_ENDPOINT", endpoint);
  sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
  sandbox.writeFile(".tarnvale/credentials",
                    "[default]\napi_endpoint = " + endpoint + "\nauth_token = " + std::string(kDefaultToken) + "\n");
}

// The lines zv printed in JSON form, one record a line.
std::vector<json> printedRecords(const std::string& out) {
  std::vector<json> printed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) printed.push_back(json::parse(line, nullptr, false));
  return printed;
}

// Every listing of zv, in JSON form, against the fake started by hand: each
// printed line is the seed record in its place, key by key.
TEST(ByHandTest, ZvListsTheSeedOfTheFakeStartedByHand) {
  // Two items a page, so that each listing below crosses pages.
  FakeProcess process({"--page-size", "2"});
  const int port = process.port();
  ASSERT_GT(port, 0) << "no port printed";

  zv::testing::Sandbox sandbox(ZV_BINARY);
  pointAt(sandbox, port);

  const std::string project = "rfranklin/genomics";
  const json projects = seed("projects")["projects"];

  struct Case {
    std::vector<std::string> args;
    json records;     // the seed's, in the order listed
    std::string key;  // the key that names a record, printed in every form
  };
  const std::vector<Case> cases = {
      {{"projects", "list"}, projects, "id"},
      {{"members", "list", "--project", project}, seed("members")["projects/" + project + "/members"], "username"},
      {{"apps", "list"}, seed("apps")["apps"], "id"},
      {{"files", "list", "--project", project}, topLevelOf(project), "id"},
      // The public files are those of the platform's public project.
      {{"files", "list", "--public"}, topLevelOf("admin/tvl-public-data"), "id"},
      {{"tasks", "list"}, seed("tasks")["tasks"], "id"},
      {{"billing", "list"}, seed("billing")["billing/groups"], "id"},
      {{"volumes", "list"}, seed("volumes")["storage/volumes"], "id"},
      {{"imports", "list"}, seed("jobs")["storage/imports"], "id"},
      {{"exports", "list"}, seed("jobs")["storage/exports"], "id"},
      {{"automations", "runs", "list"}, seed("automation_runs")["automation/runs"], "id"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.args[0]);
    // More than a page: the listing follows the fake's Link header.
    ASSERT_GT(c.records.size(), 2u);
    c.args.insert(c.args.end(), {"--output", "json"});
    const auto r = sandbox.run(c.args);
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.err, "");
    const std::vector<json> printed = printedRecords(r.out);
    ASSERT_EQ(printed.size(), c.records.size()) << r.out;
    for (std::size_t i = 0; i < printed.size(); ++i) {
      ASSERT_TRUE(printed[i].is_object()) << r.out;
      EXPECT_EQ(printed[i].value(c.key, json()), c.records[i][c.key]) << r.out;
      for (const auto& [key, value] : printed[i].items()) EXPECT_EQ(value, c.records[i][key]) << key;
    }
  }
  EXPECT_EQ(process.stop(), 0);
}

// A seed file downloads as bytes of its size, and a file uploaded to the
// fake is listed and downloads as it was sent: what the README has one try.
TEST(ByHandTest, ZvDownloadsASeedFileAndOneItUploaded) {
  FakeProcess process({});
  const int port = process.port();
  ASSERT_GT(port, 0) << "no port printed";
  zv::testing::Sandbox sandbox(ZV_BINARY);
  pointAt(sandbox, port);
  const std::string project = "rfranklin/genomics";

  json seeded;
  const json files = seed("files")["files"];
  for (const json& f : files) {
    if (f.value("name", "") == "samples.csv") seeded = f;
  }
  ASSERT_TRUE(seeded.is_object());
  auto r = sandbox.run({"download", "--file", seeded["id"], "--destination", sandbox.path("seed") + "/", "--quiet"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_TRUE(sandbox.readFile("seed/samples.csv") == FakePlatform::patternBytes(0, seeded["size"].get<std::int64_t>()));

  const std::string sent = "uploaded by hand\n";
  sandbox.writeFile("in/hello.txt", sent);
  // The upload shows its progress on a terminal.
  r = sandbox.runInTerminal({"upload", "start", "--destination", project, "--name", "by-hand",
                             sandbox.path("in/hello.txt")});
  ASSERT_TRUE(r.exited(0)) << r.describe();

  r = sandbox.run({"files", "list", "--project", project, "--output", "json"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  std::string id;
  for (const json& f : printedRecords(r.out)) {
    if (f.is_object() && f.value("name", "") == "hello.txt") id = f.value("id", "");
  }
  ASSERT_FALSE(id.empty()) << r.out;
  r = sandbox.run({"download", "--file", id, "--destination", sandbox.path("back") + "/", "--quiet"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(sandbox.readFile("back/hello.txt"), sent);
  EXPECT_EQ(process.stop(), 0);
}


// The values at a dotted path of a record; "*" is every member, and an
// array on the way is every element of it.
void valuesAt(const json& node, const std::vector<std::string>& path, std::size_t at, std::set<std::string>& out) {
  if (node.is_array()) {
    for (const json& element : node) valuesAt(element, path, at, out);
    return;
  }
  if (at == path.size()) {
    if (node.is_string() && !node.get<std::string>().empty()) out.insert(node.get<std::string>());
    return;
  }
  if (!node.is_object()) return;
  if (path[at] == "*") {
    for (const auto& [key, member] : node.items()) valuesAt(member, path, at + 1, out);
  } else if (node.contains(path[at])) {
    valuesAt(node[path[at]], path, at + 1, out);
  }
}

// Every id that a seed record names, at a key of its records or in the
// name of a collection, resolves through zv's own command for it, as a
// person feeds the ids of one listing to the next command.
TEST(ByHandTest, EveryIdASeedRecordNamesResolves) {
  FakeProcess process({});
  const int port = process.port();
  ASSERT_GT(port, 0) << "no port printed";
  zv::testing::Sandbox sandbox(ZV_BINARY);
  pointAt(sandbox, port);

  struct Reference {
    std::string file;        // the seed file
    std::string collection;  // a pattern of collection names
    std::string key;         // the dotted key of the id; empty: the collection name's group
    std::vector<std::string> get;
  };
  const std::vector<std::string> getFile{"files", "get"}, getProject{"projects", "get"}, getVolume{"volumes", "get"},
      getBilling{"billing", "get"}, getAutomation{"automations", "get"}, getRun{"automations", "runs", "get"};
  const std::vector<Reference> references = {
      {"projects", "projects", "billing_group", getBilling},
      {"projects", "projects", "root_folder", getFile},
      {"members", "projects/(.+)/members", "", getProject},
      {"apps", "apps", "project", getProject},
      {"tasks", "tasks", "project", getProject},
      {"tasks", "tasks", "app", {"apps", "get"}},
      {"tasks", "tasks", "inputs.*.path", getFile},
      {"tasks", "tasks", "outputs.*.path", getFile},
      {"files", "files", "project", getProject},
      {"files", "files", "parent", getFile},
      {"files", "files", "storage.volume", getVolume},
      {"files", "files", "origin.task", {"tasks", "get"}},
      {"jobs", "storage/imports", "source.volume", getVolume},
      {"jobs", "storage/imports", "destination.project", getProject},
      {"jobs", "storage/imports", "result.id", getFile},
      {"jobs", "storage/imports", "result.parent", getFile},
      {"jobs", "storage/exports", "source.file", getFile},
      {"jobs", "storage/exports", "destination.volume", getVolume},
      {"volumes", "storage/volumes/(.+)/objects", "", getVolume},
      {"billing", "billing/breakdowns", "id", getBilling},
      {"automations", "automation/automations", "billing_group", getBilling},
      {"automations", "automation/automations/(.+)/members", "", getAutomation},
      {"automations", "automation/packages", "automation", getAutomation},
      {"automations", "automation/packages", "location", getFile},
      {"automations", "files", "parent", getFile},
      {"automation_runs", "automation/runs", "automation.id", getAutomation},
      {"automation_runs", "automation/runs", "package.id", {"automations", "packages", "get"}},
      {"automation_runs", "automation/runs", "project_id", getProject},
      {"automation_runs", "automation/runs", "resumed_from", getRun},
      {"automation_runs", "automation/runs/(.+)/logs", "", getRun},
      {"automation_runs", "automation/runs/(.+)/logs", "file_id", getFile},
      {"automation_runs", "files", "project", getProject},
      {"automation_runs", "files", "parent", getFile},
  };
  for (const Reference& ref : references) {
    SCOPED_TRACE(ref.file + ": " + ref.collection + " " + ref.key);
    std::set<std::string> ids;
    const std::regex pattern(ref.collection);
    const json collections = seed(ref.file);
    for (const auto& [name, records] : collections.items()) {
      std::smatch m;
      if (!std::regex_match(name, m, pattern)) continue;
      if (ref.key.empty()) {
        ids.insert(m[1]);
      } else {
        std::vector<std::string> path;
        std::istringstream keys(ref.key);
        for (std::string k; std::getline(keys, k, '.');) path.push_back(k);
        valuesAt(records, path, 0, ids);
      }
    }
    // A reference that names nothing would check nothing.
    ASSERT_FALSE(ids.empty());
    for (const std::string& id : ids) {
      std::vector<std::string> args = ref.get;
      args.insert(args.end(), {id, "--output", "json"});
      const auto r = sandbox.run(args);
      EXPECT_TRUE(r.exited(0)) << id << "\n" << r.describe();
      EXPECT_EQ(r.err, "") << id;
      EXPECT_NE(r.out.find('"' + id), std::string::npos) << id << "\n" << r.out;
    }
  }
  EXPECT_EQ(process.stop(), 0);
}

// A file uploaded into a folder of the seed, named by its path or by its id,
// lands in that folder.
TEST(ByHandTest, UploadsGoIntoEverySeedFolderByPathAndById) {
  FakeProcess process({});
  const int port = process.port();
  ASSERT_GT(port, 0) << "no port printed";
  zv::testing::Sandbox sandbox(ZV_BINARY);
  pointAt(sandbox, port);

  // Each folder's path below its project's root, the root's being empty.
  json files = json::array();
  for (const char* resource : {"files", "automations", "automation_runs"}) {
    const json more = seed(resource)["files"];
    files.insert(files.end(), more.begin(), more.end());
  }
  std::map<std::string, std::string> paths;
  const json projects = seed("projects")["projects"];
  for (const json& p : projects) {
    if (p.contains("root_folder")) paths[p["root_folder"]] = p["id"].get<std::string>();
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (const json& f : files) {
      const auto parent = paths.find(f.value("parent", ""));
      if (f.value("type", "") != "folder" || paths.count(f["id"]) || parent == paths.end()) continue;
      paths[f["id"]] = parent->second + "/" + f["name"].get<std::string>();
      grew = true;
    }
  }
  for (const json& f : files) {
    if (f.value("type", "") == "folder") {
      EXPECT_TRUE(paths.count(f["id"])) << f["id"] << " is not below a root folder";
    }
  }

  ASSERT_GT(paths.size(), projects.size() / 2);
  int n = 0;
  for (const auto& [folder, path] : paths) {
    for (const std::string& destination : {path, folder}) {
      SCOPED_TRACE(destination);
      const std::string name = "by-hand-" + std::to_string(++n) + ".txt";
      const std::string project = path.substr(0, path.find('/', path.find('/') + 1));
      sandbox.writeFile("in/" + name, name);
      auto r = sandbox.runInTerminal({"upload", "start", "--destination", destination, "--name", "job-" + std::to_string(n),
                                      sandbox.path("in/" + name)});
      ASSERT_TRUE(r.exited(0)) << r.describe();
      r = sandbox.run({"files", "list", "--project", project, "--filenames", name, "--output", "json"});
      ASSERT_TRUE(r.exited(0)) << r.describe();
      const std::vector<json> listed = printedRecords(r.out);
      ASSERT_EQ(listed.size(), 1u) << r.out;
      r = sandbox.run({"files", "get", listed[0].value("id", ""), "--output", "json"});
      ASSERT_TRUE(r.exited(0)) << r.describe();
      EXPECT_EQ(json::parse(r.out, nullptr, false).value("parent", ""), folder) << r.out;
    }
  }
  EXPECT_EQ(process.stop(), 0);
}

// A run's stored log prints as the texts of its log files, oldest first.
TEST(ByHandTest, ARunLogReadsAsItsText) {
  FakeProcess process({});
  const int port = process.port();
  ASSERT_GT(port, 0) << "no port printed";
  zv::testing::Sandbox sandbox(ZV_BINARY);
  pointAt(sandbox, port);

  const json runs = seed("automation_runs");
  std::map<std::string, std::string> texts;
  for (const json& c : runs["_contents"]) texts[c["id"]] = c["text"];
  int checked = 0;
  for (const auto& [name, records] : runs.items()) {
    std::smatch m;
    if (!std::regex_match(name, m, std::regex("automation/runs/(.+)/logs"))) continue;
    SCOPED_TRACE(name);
    std::vector<json> logs(records.begin(), records.end());
    std::sort(logs.begin(), logs.end(), [](const json& a, const json& b) { return a["created_at"] < b["created_at"]; });
    std::string expected;
    for (const json& log : logs) {
      ASSERT_TRUE(texts.count(log["file_id"])) << log["file_id"] << " has no text";
      expected += texts[log["file_id"]];
    }
    const auto r = sandbox.run({"automations", "log", m[1]});
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out, expected);
    ++checked;
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(process.stop(), 0);
}

// An app imported without a revision in its id becomes its next revision,
// and the id without one names the latest.
TEST(ByHandTest, AnAppImportsWithoutARevision) {
  FakeProcess process({});
  const int port = process.port();
  ASSERT_GT(port, 0) << "no port printed";
  zv::testing::Sandbox sandbox(ZV_BINARY);
  pointAt(sandbox, port);
  sandbox.writeFile("app.json", R"({"cwlVersion": "v1.2", "class": "CommandLineTool", "label": "Trimmer", "inputs": [], "outputs": []})");

  struct Case {
    std::string app;
    std::string imported;  // the id printed
  };
  const std::vector<Case> cases = {
      {"rfranklin/genomics/trimmer", "rfranklin/genomics/trimmer/0"},
      {"rfranklin/genomics/trimmer", "rfranklin/genomics/trimmer/1"},
      {"rfranklin/genomics/fastqc", "rfranklin/genomics/fastqc/2"},
      {"rfranklin/genomics/fastqc/7", "rfranklin/genomics/fastqc/7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    auto r = sandbox.run({"apps", "import", c.app, "--file", sandbox.path("app.json"), "--output", "json"});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", ""), c.imported) << r.out;
  }
  const auto r = sandbox.run({"apps", "get", "rfranklin/genomics/fastqc", "--output", "json"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(json::parse(r.out, nullptr, false).value("id", ""), "rfranklin/genomics/fastqc/7") << r.out;
  EXPECT_EQ(process.stop(), 0);
}

}  // namespace
}  // namespace zv::fakes
