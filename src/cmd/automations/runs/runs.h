// What the automation run commands share: their argument holder, the run
// record they print with its list table, the run id argument and the
// messages written straight to standard error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/kit/kit.h"
#include "cmd/kit/records.h"
#include "lib/cli/command.h"
#include "lib/errors/errors.h"
#include "lib/utctime/utctime.h"
#include "tarnvale/automation_run.h"

namespace zv::cmd::automations::runs {

struct automationsRunsArgsHolder {
  std::string runID;
  std::string name;
  std::string automationID;
  std::string automationName;
  std::string packageID;
  std::string createdTo;
  std::string createdFrom;
  std::string inputs;  // JSON texts
  std::string settings;
  std::string resumeFrom;
  std::string createdBy;
  std::string status;
  std::string orderBy;
  bool reverse = false;
  std::int64_t last = 0;
  std::string secretSettings;
  bool merge = false;
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  bool all = false;
  std::optional<std::int64_t> memoryLimit;  // set only above 0
};

automationsRunsArgsHolder& automationsRunsArgs();

struct automationsRunsInfoMessage {
  std::string ID;
  std::string Name;
  std::shared_ptr<tarnvale::Automation> Automation;
  std::shared_ptr<tarnvale::AutomationPackage> Package;
  tarnvale::RawJSON Inputs;
  tarnvale::RawJSON Outputs;
  tarnvale::RawJSON Settings;
  utctime::Time CreatedOn;
  utctime::Time StartTime;
  utctime::Time EndTime;
  std::string ResumedFrom;
  std::string CreatedBy;
  std::string Status;
  std::string Message;
  // Absent in the records of a listing.
  std::optional<std::map<std::string, tarnvale::fileSystemEntityInfo>> ExecutionDetails;
  std::optional<std::int64_t> MemoryLimit;
  std::string ProjectID;

  Record record() const;
};

automationsRunsInfoMessage fromTarnValeAutomationRun(const tarnvale::AutomationRun& run);
// A listed run: its message, execution details and memory limit left empty.
automationsRunsInfoMessage listedAutomationRun(const tarnvale::AutomationRun& run);
// The listing's table and one run's row in it.
TableLayout automationsRunsInfoMessageList();
std::vector<std::string> listedRunRow(const automationsRunsInfoMessage& m);

// The run id of get, state, stop and log: the first positional argument,
// else args.automation-run (or args.automation_run, the key the
// missing-argument check reads); a missing one is reported with the usage,
// one that is no UUID with "Invalid automation run ID `<id>`.".
std::string runIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs);
void checkRunID(const std::string& id);

// A line written straight to standard error: no prefix, no colour, never JSON.
void writeDiagnostic(std::string_view line);

// Inputs, settings and secret settings decoded as one JSON object each
// (tarnvale::decodeObjectText), or the failure reported with its own message.
struct RunObjects {
  tarnvale::RawJSON inputs;
  tarnvale::RawJSON settings;
  tarnvale::RawJSON secretSettings;
};
errors::Result<RunObjects> decodeRunObjects(const automationsRunsArgsHolder& a);

}  // namespace zv::cmd::automations::runs
