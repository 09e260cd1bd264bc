// The built zv against a fake platform that knows a few apps and projects,
// with the routes of every resource and an import answer of the test's
// choosing; helpers for the ways a run ends.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/blackbox.h"
#include "fakes/fake_platform.h"
#include "fakes/routes/routes.h"

namespace zv::cmd::blackbox {

using fakes::Answer;
using fakes::FakePlatform;
using fakes::JournalEntry;
using fakes::kDefaultToken;
using fakes::Request;
using json = nlohmann::json;

inline json bwaApp() {
  return {{"id", "lab/demo/bwa/3"},
          {"name", "BWA-MEM"},
          {"project", "lab/demo"},
          {"revision", 3},
          {"raw", {{"cwlVersion", "v1.0"}, {"class", "CommandLineTool"}, {"inputs", json::array()}}}};
}
inline json gatkApp() {
  return {{"id", "lab/demo/gatk/1"}, {"name", "GATK <4> & co"}, {"project", "lab/demo"}, {"revision", 1}};
}
inline json starApp() {
  return {{"id", "ann/rna/star/2"}, {"name", "STAR"}, {"project", "ann/rna"}, {"revision", 2}};
}

class AppsTest : public BlackBoxTest {
 protected:
  FakePlatform fake;
  std::vector<json> apps{bwaApp(), gatkApp(), starApp()};
  // What the platform answers to an import; the app imported is listed from then on.
  Answer importAnswer = Answer::json(200, {{"id", "ignored"}});

  void SetUp() override {
    fake.start();
    sandbox.setEnv("ZV_API_ENDPOINT", fake.endpoint());
    sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
    fake.setPageSize(2);
    fake.addCollection("apps", apps);
    fake.addCollection("projects", {{{"id", "lab/demo"}, {"name", "Demo"}}, {{"id", "lab/other"}, {"name", "Other"}}});
    // The test chooses the answer to an import, so this one comes before the
    // resource routes; the app imported is listed from then on.
    fake.addRoute("POST", "/v2/apps/(.+)/raw", [this](const Request& req) {
      if (importAnswer.status < 300) {
        const json app = {{"id", req.captures[0]}, {"name", "Imported"}, {"project", "lab/demo"}, {"revision", 1}};
        fake.putRecord("apps", app);
      }
      return importAnswer;
    });
    fakes::addResourceRoutes(fake);
  }

  RunResult zv(const std::vector<std::string>& args) { return run(args); }
  RunResult zv(const std::vector<std::string>& args, const std::string& input) { return run(args, input); }

  // The requests after the client's set-up, as "METHOD target".
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& e : fake.journal()) {
      if (e.target != "/v2/user") out.push_back(e.method + " " + e.target);
    }
    return out;
  }
  // The body of the only request of that method.
  std::string bodyOf(const std::string& method) const {
    std::vector<std::string> bodies;
    for (const auto& e : fake.journal()) {
      if (e.method == method) bodies.push_back(e.body);
    }
    EXPECT_EQ(bodies.size(), 1u) << method;
    return bodies.empty() ? std::string() : bodies.front();
  }
};

// An argument refused by the check: the message alone, status 1, and not a
// single request (the client is not even made).
inline void expectRefused(const RunResult& r, const FakePlatform& fake, const std::string& message) {
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zv: <ERROR> " + message + " \n");
  EXPECT_TRUE(fake.journal().empty());
}

// A failure reported by the main step: the message with its cause (given
// whole or as its beginning), then the tree's "Error: " and the command's
// usage on standard error, an empty line on standard output, status 1.
inline void expectReported(const RunResult& r, const std::string& message, const std::string& cause,
                           const std::string& useLine) {
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "\n");
  const std::string first = r.err.substr(0, r.err.find('\n'));
  EXPECT_TRUE(first.starts_with("zv: <ERROR> " + message + " " + cause)) << r.err;
  EXPECT_EQ(r.err.substr(first.size(), 9), "\nError: \n") << r.err;
  EXPECT_TRUE(contains(r.err, "\nUsage:\n  " + useLine + " [flags]\n")) << r.err;
}

}  // namespace zv::cmd::blackbox
