// What the automations packages commands share: their argument holder and
// the package record with its list table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmd/kit/records.h"
#include "lib/utctime/utctime.h"
#include "tarnvale/automation_package.h"

namespace zv::cmd::automations::packages {

struct automationsPackagesArgsHolder {
  std::string packageID;
  std::string automationID;
  std::string version;
  bool includeArchived = false;
  std::string customURL;
  std::string file;
  std::optional<std::int64_t> memoryLimit;
  std::string python;
};

automationsPackagesArgsHolder& automationsPackagesArgs();

struct automationsPackagesInfoMessage {
  std::string ID;
  std::string Automation;
  std::string Version;
  std::string Location;
  std::string CreatedBy;
  utctime::Time CreatedOn;
  bool Archived = false;
  std::string CustomURL;
  std::optional<std::int64_t> MemoryLimit;
  std::string Python;

  Record record() const;
};

automationsPackagesInfoMessage fromTarnValeAutomationPackage(const tarnvale::AutomationPackage& p);
TableLayout automationsPackagesInfoMessageList(const std::vector<automationsPackagesInfoMessage>& packages);

// The id of archive, restore and schema: the first positional argument, else
// args.packages; anything but a UUID ends the run with "Invalid argument value.".
std::string packageIDArgument(const std::vector<std::string>& args);

}  // namespace zv::cmd::automations::packages
