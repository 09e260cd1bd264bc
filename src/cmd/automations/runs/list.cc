/*
 * Lists automation runs that match the filters given as flags. The check step copies each flag
 * from the configuration into the runs argument holder; the main step checks the paging values,
 * builds the platform's filter from the holder and gathers the runs through a callback. The table
 * is printed once the whole listing has succeeded.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/runs/runs.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/listing.h"
#include "lib/text/text.h"

namespace zv::cmd::automations::runs {

namespace {

// Reads a leading number and ignores what follows: " 25 " and "25x" both give 25. Empty,
// non-numeric or out-of-range text makes stoll throw and gives 0.
std::int64_t configInt(const std::string& key) {
  try {
    return std::stoll(std::string(text::trim(configString(key))));
  } catch (const std::exception&) {
    return 0;
  }
}

errors::Error populateArgsHolderAutomationsRunsList(cli::Command& command, const cli::Args& args,
                                                    const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = automationsRunsArgs();
  a.name = configString(argsKey("name"));
  a.automationID = configString(argsKey("automation-id"));
  a.packageID = configString(argsKey("package-id"));
  a.status = configString(argsKey("status"));
  a.createdBy = configString(argsKey("created-by"));
  a.createdFrom = configString(argsKey("created-from"));
  a.createdTo = configString(argsKey("created-to"));
  a.orderBy = configString(argsKey("order-by"));
  a.reverse = configBool(argsKey("reverse"));
  a.all = configBool(argsKey("all"));
  a.limit = configInt(argsKey("limit"));
  a.offset = configInt(argsKey("offset"));
  return nullptr;
}

errors::Error mainAutomationsRunsList() {
  auto client = newTarnValeClientOrPanic();
  auto& a = automationsRunsArgs();
  // Tested before the all flag is applied, so a negative limit is refused even when all would have
  // replaced it.
  if (a.limit < 0) {
    writeDiagnostic("limit must be greater then 0");
    return exitStatus(1);
  }
  if (a.offset < 0) {
    writeDiagnostic("offset must be greater then 0");
    return exitStatus(1);
  }
  // Overrides paging given alongside it: a limit of 50 and an offset of 100 both reach the filter
  // as 0.
  if (a.all) {
    a.limit = 0;
    a.offset = 0;
  }
  // Filled by position. Nine of the eleven values are text, so a swapped pair would compile and
  // filter on the wrong field.
  tarnvale::AutomationRunFilters filters{a.name,      a.automationID, a.packageID, a.status,
                                         a.createdBy, a.createdFrom,  a.createdTo, a.orderBy,
                                         a.reverse ? "asc" : "desc", a.limit, a.offset};
  ListPrinter out(automationsRunsInfoMessageList());
  errors::Error err = client->GetCurrentUser()->GetAutomationRuns(
      filters, [&out](const tarnvale::AutomationRun& run) { out.add(listedAutomationRun(run).record()); });
  if (err) return reportFailure(err, "Failed to list automation runs");
  out.print();
  return nullptr;
}

CommandRecord automationsRunsListRecord() {
  CommandRecord r;
  r.parent = "automations runs";
  r.use = "list";
  r.shortDesc = "List all automation runs";
  r.longDesc = r.shortDesc;
  r.check = populateArgsHolderAutomationsRunsList;
  return timedAs(r, "automation runs list", mainAutomationsRunsList);
}

const Registration registration(automationsRunsListRecord);

}  // namespace

}  // namespace zv::cmd::automations::runs
