// A fresh fake platform for every case, seeded with a few projects and the
// members of one of them, with the routes that change them; and one runner
// that checks a case's streams, status and requests exactly.
#pragma once

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/platform_case.h"

namespace zv::cmd::blackbox {

// The default user of the fake is rfranklin.
inline constexpr const char* kGenomicsGroup = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr const char* kOpenGroup = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline constexpr const char* kMembersPath = "/v2/projects/rfranklin/genomics/members";

// Listings come three items to a page, so four projects and five members cross pages.
inline std::vector<json> seededProjects() {
  return {
      {{"id", "rfranklin/genomics"},
       {"name", "Genomics"},
       {"description", "Sequencing\nruns"},
       {"type", "v2"},
       {"tags", json::array({"dna"})},
       {"billing_group", kGenomicsGroup},
       {"settings", {{"locked", true}}}},
      {{"id", "rfranklin/open"}, {"name", "Open"}, {"billing_group", kOpenGroup}},
      {{"id", "mwilkins/xray"}, {"name", "X-Ray <&>"}},
      {{"id", "rfranklin/archive"}, {"name", "Archive"}, {"settings", json::object()}},
  };
}

inline std::vector<json> seededMembers() {
  return {
      {{"username", "alice"},
       {"email", "alice@example.org"},
       {"permissions", {{"read", true}, {"write", true}, {"copy", true}, {"execute", true}, {"admin", true}}}},
      {{"username", "bob"},
       {"permissions", {{"read", true}, {"write", false}, {"copy", true}, {"execute", false}, {"admin", false}}}},
      {{"username", "carol"}, {"permissions", {{"read", true}}}},
      {{"username", "dave"}, {"permissions", {{"read", true}, {"execute", true}, {"labs_preview", true}}}},
      {{"username", "frank"}, {"permissions", nullptr}},
  };
}

inline void seedProjectsAndMembers(FakePlatform& fake) {
  fake.addCollection("projects", seededProjects());
  fake.addCollection("projects/rfranklin/genomics/members", seededMembers());
  // Answers that differ from what the command sent or predicts, so that a
  // case shows which of the two it prints: a created project gets an id
  // that is not the one made from its name, and an update answers another
  // project altogether. Added first, they come before the resource routes.
  fake.addRoute("POST", "/v2/projects", [](const fakes::Request& r) {
    const json body = json::parse(r.entry->body);
    json created = {{"id", "rfranklin/new-project"}, {"name", body.value("name", "")}};
    if (!body.value("billing_group", "").empty()) created["billing_group"] = body["billing_group"];
    return Answer::json(201, created);
  });
  fake.addRoute("PATCH", "/v2/projects/([^/]+)/([^/]+)", [](const fakes::Request&) {
    return Answer::json(200, {{"id", "someone/else"}, {"name", "Answered"}});
  });
}

// The fake with the seed and the routes of every resource.
class SeededPlatform : public ResourcePlatform {
 public:
  SeededPlatform() : ResourcePlatform(FakePlatform::defaultFixtures(), seedProjectsAndMembers) {}
};

// A way a command ends and what reached the platform.
using Case = PlatformCase;

// "'user'\t'b,a'" lines get their permission names sorted: their order is not fixed.
inline std::string withSortedPermissions(const std::string& text) {
  static const std::regex line("^'([^'\t]*)'\t'([^'\t]*)'$");
  std::string out;
  for (const auto& l : splitLines(text)) {
    std::smatch m;
    if (std::regex_match(l, m, line)) {
      std::vector<std::string> names;
      std::string rest = m[2];
      for (std::size_t pos = 0; !rest.empty() && pos <= rest.size();) {
        const std::size_t comma = std::min(rest.find(',', pos), rest.size());
        names.push_back(rest.substr(pos, comma - pos));
        pos = comma + 1;
      }
      std::sort(names.begin(), names.end());
      std::string joined;
      for (const auto& n : names) joined += (joined.empty() ? "" : ",") + n;
      out += "'" + m[1].str() + "'\t'" + joined + "'\n";
    } else {
      out += l + "\n";
    }
  }
  return out;
}

class ResourceCommandTest : public ::testing::Test {
 protected:
  void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    SeededPlatform platform;
    if (c.arrange) c.arrange(platform.fake);
    RunResult r = runAgainst(platform.fake, c);

    ASSERT_TRUE(r.exited(c.status)) << r.describe();
    EXPECT_EQ(withSortedPermissions(withTableCells(r.out)), withSortedPermissions(c.out));
    expectError(r.err, c.err, c.usage);
    expectRequests(platform.fake, c.requests);
  }
};

}  // namespace zv::cmd::blackbox
