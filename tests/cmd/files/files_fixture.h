// A fresh fake platform for every case with the file routes, two projects
// and the public-data project, files and folders two levels deep; and one
// runner that checks a case's streams, status and requests exactly.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/platform_case.h"
#include "fakes/routes/routes.h"

namespace zv::cmd::blackbox {

inline std::vector<json> seededFileProjects() {
  return {
      {{"id", "rfranklin/genomics"}, {"name", "Genomics"}, {"root_folder", "root1"}},
      {{"id", "rfranklin/other"}, {"name", "Other"}, {"root_folder", "root2"}},
      {{"id", "admin/tvl-public-data"}, {"name", "Public data"}, {"root_folder", "pub"}},
  };
}

inline std::vector<json> seededFiles() {
  return {
      {{"id", "root1"}, {"name", "genomics"}, {"type", "folder"}, {"project", "rfranklin/genomics"}},
      {{"id", "f1"},
       {"name", "reads.fastq"},
       {"project", "rfranklin/genomics"},
       {"parent", "root1"},
       {"type", "file"},
       {"created_on", "2021-07-20T10:00:00Z"},
       {"modified_on", "2021-07-21T11:30:00.250Z"},
       {"size", 1000},
       {"metadata", json::parse(R"({"sample":"s1","b":2,"big":12345678901234567890,"nested":{"x":[1,true]}})")},
       {"tags", {"t1", "raw"}},
       {"origin", {{"task", "T1"}}},
       {"storage", {{"type", "PLATFORM"}}}},
      {{"id", "f2"}, {"name", "notes <&>.txt"}, {"project", "rfranklin/genomics"}, {"parent", "root1"}},
      {{"id", "d1"}, {"name", "runs"}, {"type", "folder"}, {"project", "rfranklin/genomics"}, {"parent", "root1"}},
      {{"id", "f3"},
       {"name", "out.bam"},
       {"project", "rfranklin/genomics"},
       {"parent", "d1"},
       {"type", "file"},
       {"created_on", "2022-01-02T03:04:05Z"},
       {"modified_on", "not a time"},
       {"size", 42},
       {"metadata", {{"sample", "s2"}}},
       {"tags", json::array()},
       {"origin", {{"task", "T1"}}},
       {"storage", {{"type", "volume"}, {"location", "data/out.bam"}, {"volume", "rfranklin/vol"}}}},
      {{"id", "p1"}, {"name", "hg38.fa"}, {"project", "admin/tvl-public-data"}, {"parent", "pub"}},
  };
}

class FilesPlatform {
 public:
  FilesPlatform() {
    fake.start();
    fake.setPageSize(2);
    fake.addCollection("projects", seededFileProjects());
    fake.addCollection("files", seededFiles());
    fakes::addFilesRoutes(fake);
  }

  FakePlatform fake;
};

// err may also be the tree's "Error: " line of an error the check returns.
using Case = PlatformCase;

class FilesCommandTest : public ::testing::Test {
 protected:
  void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    FilesPlatform platform;
    if (c.arrange) c.arrange(platform.fake);
    RunResult r = runAgainst(platform.fake, c);

    ASSERT_TRUE(r.exited(c.status)) << r.describe();
    const bool checkError = c.err.starts_with("Error: ");
    // After a failure it reports, the tree leaves an empty line on standard
    // output; after an error of the check, that error's text.
    const std::string out = c.usage.empty() ? c.out : checkError ? c.err.substr(7) + "\n" : "\n";
    EXPECT_EQ(withTableCells(r.out), out);
    expectError(r.err, c.err, c.usage, checkError ? "\n" : "\nError: \n");
    expectRequests(platform.fake, c.requests);
  }
};

}  // namespace zv::cmd::blackbox
