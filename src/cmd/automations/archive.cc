/*
 * Archives one automation by its ID and prints the automation the platform returns. The check step
 * stores the validated ID in the shared holder, where the main step finds it.
 */
#include "cmd/automations/automations.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "lib/logging/logging.h"

namespace zv::cmd::automations {

namespace {

errors::Error mainAutomationsArchive() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsArgs().id;
  // Logged before the request, so the line appears for a failed attempt too.
  logging::infof("Archiving automation '{}'", id);
  auto automation = client->GetCurrentUser()->ArchiveAutomationByID(id);
  if (!automation) return reportFailure(automation.error(), naming("Failed to archive automation", id));
  printMsg(fromTarnValeAutomation(**automation).record());
  return nullptr;
}

CommandRecord automationsArchiveRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "archive <automation-id>";
  r.shortDesc = "Archive specified automation";
  r.longDesc = r.shortDesc;
  // The flag specs stay unnamed because this command reads no flags of its own.
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    automationsArgs().id = automationIDArgument(command, args);
    return nullptr;
  };
  r.main = mainAutomationsArchive;
  return r;
}

const Registration registration(automationsArchiveRecord);

}  // namespace

}  // namespace zv::cmd::automations
