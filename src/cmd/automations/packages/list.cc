/*
 * Lists the packages of one automation, or of all the user's automations when no automation ID is
 * given, as a single table with the newest first. The check step copies the flags into the shared
 * argument holder, and the main step reads them from there. Packages arrive through a callback,
 * automation by automation, are reduced to the listed fields, sorted together and then printed. A
 * failed retrieval ends the command before anything is printed.
 */
#include <algorithm>

#include "cmd/automations/automations.h"
#include "cmd/automations/packages/packages.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
#include "lib/logging/logging.h"

namespace zv::cmd::automations::packages {

namespace {

// Nanoseconds decide when the seconds are equal: 10 s 5 ns is newer than 10 s 3 ns. Equal times
// give false both ways round, as the sort requires of its comparison.
bool newerThan(const utctime::Time& a, const utctime::Time& b) {
  return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanos > b.nanos;
}

errors::Error mainAutomationsPackagesList() {
  auto client = newTarnValeClientOrPanic();
  auto user = client->GetCurrentUser();
  const auto& a = automationsPackagesArgs();
  logging::infof("Getting automation '{}'", a.automationID);

  std::vector<std::shared_ptr<tarnvale::Automation>> automations;
  if (!a.automationID.empty()) {
    auto automation = user->GetAutomationByID(a.automationID);
    if (!automation) {
      return reportFailure(automation.error(), naming("Failed to retrieve automation", a.automationID));
    }
    automations.push_back(*automation);
  } else {
    auto all = user->GetAutomations("", "");
    if (!all) return reportFailure(all.error(), "Failed to retrieve automations");
    automations = std::move(*all);
  }

  // Only the listed fields, kept for the sort by creation time across
  // automations: the automation's name in place of its id, and no location,
  // custom URL, memory limit or Python version.
  std::vector<automationsPackagesInfoMessage> listed;
  for (const auto& automation : automations) {
    errors::Error err = automation->GetPackages(a.includeArchived, [&](const tarnvale::AutomationPackage& p) {
      automationsPackagesInfoMessage m;
      m.ID = p.GetID();
      m.Automation = automation->GetName();
      m.Version = p.GetVersion();
      m.CreatedBy = p.GetCreatedBy();
      m.CreatedOn = p.GetCreatedOn();
      m.Archived = p.GetArchived();
      listed.push_back(std::move(m));
    });
    if (err) return reportFailure(err, naming("Failed to retrieve packages for automation", a.automationID));
  }
  // Stable, so packages created at the same instant stay in the order they were retrieved.
  std::stable_sort(listed.begin(), listed.end(), [](const auto& x, const auto& y) {
    return newerThan(x.CreatedOn, y.CreatedOn);
  });
  ListPrinter out(automationsPackagesInfoMessageList({}));
  for (const auto& m : listed) {
    Record r = m.record();
    // The row comes from a one-element list table, so its cells match the header given to the
    // printer, not the wider table of record(). It refers to an element of listed, which must not
    // grow or shrink from here on.
    r.row = [&m] { return automationsPackagesInfoMessageList({m}).rows.front(); };
    out.add(r);
  }
  out.print();
  return nullptr;
}

CommandRecord automationsPackagesListRecord() {
  CommandRecord r;
  r.parent = "automations packages";
  r.use = "list";
  r.shortDesc = "List all automation packages";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    argsFromCommandFlags(command, specs);
    checkUsageFormat(command, args, specs);
    auto& a = automationsPackagesArgs();
    a.automationID = configString(argsKey("automation-id"));
    // Exactly "true" includes archived packages; other texts, such as "1" or "True", leave them
    // out.
    a.includeArchived = configString(argsKey("include-archived")) == "true";
    return nullptr;
  };
  return timedAs(r, "automation packages list", mainAutomationsPackagesList);
}

const Registration registration(automationsPackagesListRecord);

}  // namespace

}  // namespace zv::cmd::automations::packages
