// The tasks the command tests start from: a single task with everything, a
// batch task with two children, a failed task with errors and warnings, and
// a draft that the platform sent without description or inputs. Listings
// come two to a page, so every listing crosses pages.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/platform_case.h"
#include "fakes/routes/routes.h"

namespace zv::cmd::blackbox {

using fakes::Answer;
using json = nlohmann::json;

// Supplies five fixed tasks and the function that puts them into a fake platform along with the
// task routes. The ids are constants so that cases can name them in arguments, paths and outputs,
// while seedTasks stores the records they point to. The tasks differ in status and in which fields
// they carry, because the commands treat absent fields and the states of a task differently.
inline constexpr const char* kSingle = "11111111-1111-4111-8111-111111111111";
inline constexpr const char* kBatch = "22222222-2222-4222-8222-222222222222";
inline constexpr const char* kChild = "33333333-3333-4333-8333-333333333333";
inline constexpr const char* kFailed = "44444444-4444-4444-8444-444444444444";
inline constexpr const char* kDraft = "55555555-5555-4555-8555-555555555555";

// The order is that in which an unfiltered listing prints the tasks. Only kChild has a parent, so
// filtering by kBatch finds that task alone. The extra braces around the single warning make it an
// array of one; without them it would be a plain object.
inline std::vector<json> seededTasks() {
  return {
      {{"id", kSingle},
       {"name", "Align <lane> 1"},
       {"status", "COMPLETED"},
       {"description", "Two\nlines"},
       {"project", "rfranklin/genomics"},
       {"app", "rfranklin/genomics/bwa/3"},
       {"type", "v2"},
       {"batch", false},
       {"created_by", "rfranklin"},
       {"executed_by", "mwilkins"},
       {"start_time", "2024-03-04T09:15:02Z"},
       {"end_time", "2024-03-04T11:42:37Z"},
       {"execution_status", {{"steps_total", 4}, {"message", "Completed"}}},
       {"price", {{"currency", "USD"}, {"amount", "3.27"}}},
       {"inputs", {{"reads", {{"path", "f1"}, {"class", "File"}}}, {"min_quality", 20}}},
       {"outputs", {{"aligned", {{"class", "File"}, {"path", "f9"}}}}}},
      {{"id", kBatch},
       {"name", "Call variants"},
       {"status", "RUNNING"},
       {"project", "rfranklin/genomics"},
       {"app", "rfranklin/genomics/gatk/7"},
       {"type", "v2"},
       {"batch", true},
       {"batch_input", "reads"},
       {"batch_by", {{"type", "CRITERIA"}, {"criteria", {"metadata.sample_id"}}}},
       {"created_by", "rfranklin"}},
      {{"id", kChild},
       {"name", "Call variants - S1"},
       {"status", "RUNNING"},
       {"project", "rfranklin/genomics"},
       {"parent", kBatch},
       {"created_by", "rfranklin"}},
      {{"id", kFailed},
       {"name", "Trim"},
       {"status", "FAILED"},
       {"project", "rfranklin/open"},
       {"app", "rfranklin/open/cutadapt/1"},
       {"created_by", "rfranklin"},
       {"errors",
        {{{"type", "MISSING_INPUT"}, {"message", "Required input is missing."}, {"input_id", "reads"}},
         {{"type", "INVALID_VALUE"},
          {"message", "Adapter too short."},
          {"input_id", "adapter"},
          {"more_info", "https://docs.example.org/e/1"}}}},
       {"warnings", {{{"message", "Deprecated instance."}, {"code", 42}}}}},
      {{"id", kDraft},
       {"name", "Draft"},
       {"status", "DRAFT"},
       {"project", "rfranklin/open"},
       {"app", "rfranklin/open/multiqc/2"},
       {"created_by", "rfranklin"}},
  };
}

// Runs on a fake that holds no tasks yet; cases change single answers afterwards.
inline void seedTasks(fakes::FakePlatform& fake) {
  // Five tasks at two a page make three pages, and the listing tests spell out the resulting
  // offsets 2 and 4.
  fake.setPageSize(2);
  fake.addCollection("tasks", seededTasks());
  fakes::addTasksRoutes(fake);
}

}  // namespace zv::cmd::blackbox
