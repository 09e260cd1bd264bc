// What the automation commands share: the group's argument holder, the
// automation record that several commands print, and the forms that the
// automation, package and run records have in common (times, memory limits,
// text lines).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kit/flags.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/records.h"
#include "lib/cli/command.h"
#include "lib/utctime/utctime.h"
#include "tarnvale/automation.h"

namespace zv::cmd::automations {

struct automationsArgsHolder {
  std::string id;
  std::string name;
  std::string description;
  std::string secretSettings;
  std::string billingGroup;
  std::string includeArchived;  // "true" or empty
  std::optional<std::int64_t> memoryLimit;
  bool projectBased = false;
  // update: whether the memory-limit and project-based flags were given;
  // an update keeps the automation's own values of those that were not.
  bool memoryLimitGiven = false;
  bool projectBasedGiven = false;
};

automationsArgsHolder& automationsArgs();

// Empty for the zero date (1 January of year 1, at any hour); otherwise
// RFC 3339 to the second, as 2021-07-20T10:00:00Z.
std::string nullableFormattedTime(const utctime::Time& t);
// A time as records write it in JSON: RFC 3339, the fraction only when not zero.
std::string jsonTime(const utctime::Time& t);
// A limit in the text and table forms: decimal, empty when unset.
std::string memoryLimitText(const std::optional<std::int64_t>& limit);
// The limit of a flag: set only when its configured value is above 0.
std::optional<std::int64_t> memoryLimitArgument(const std::string& flag);

// The values of a text line, each cleaned of control characters and
// followed by one TAB, the last one included.
std::string tabbedFields(const std::vector<std::string>& values);
// A table with its headers as written and a rule line after every row.
TableLayout ruledTable(std::vector<std::string> headers);

// The automation id of get, archive and restore: the first positional
// argument, else args.automation; a missing one is reported with the usage,
// one that is no UUID with "Invalid automation ID `<id>`.".
std::string automationIDArgument(cli::Command& command, const cli::Args& args);
// Ends the run with "Invalid automation ID `<id>`." unless the id is a UUID.
void checkAutomationID(const std::string& id);

// Fills name, description, secret settings, billing group, memory limit of
// create and update from their flags, after the usage check.
void populateAutomationChanges(cli::Command& command, const cli::Args& args, const FlagSpecs& specs);

// Ends the run with "Invalid 'billing-group' argument value." for a given billing group that is no UUID.
void checkBillingGroup(const std::string& billingGroup);

// A main step whose duration is logged under a name other than its command's
// path. The record is moved into the result, which the maker returns.
CommandRecord timedAs(CommandRecord& record, std::string name, std::function<errors::Error()> step);

struct automationsInfoMessage {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Owner;
  std::string CreatedBy;
  utctime::Time CreatedOn;
  std::string ModifiedBy;
  utctime::Time ModifiedOn;
  bool Archived = false;
  std::string BillingGroup;
  std::optional<std::int64_t> MemoryLimit;
  bool ProjectBased = false;

  Record record() const;
};

automationsInfoMessage fromTarnValeAutomation(const tarnvale::Automation& a);

}  // namespace zv::cmd::automations
