/*
 * Looks up one automation by id and prints it in the same record form as create. The check step
 * puts the id into the shared argument holder, and the main step takes it from there for the log
 * line, the request and the failure message.
 */
#include "cmd/automations/automations.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "lib/logging/logging.h"

namespace zv::cmd::automations {

namespace {

errors::Error mainAutomationsGet() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsArgs().id;
  logging::infof("Getting automation '{}'", id);
  auto automation = client->GetCurrentUser()->GetAutomationByID(id);
  if (!automation) return reportFailure(automation.error(), naming("Failed to retrieve automation", id));
  printMsg(fromTarnValeAutomation(**automation).record());
  return nullptr;
}

CommandRecord automationsGetRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "get <automation_id>";
  r.shortDesc = "Get details of the specified automation";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    // The helper does the missing-id and UUID checks itself, so the main step can use the id as it
    // stands.
    automationsArgs().id = automationIDArgument(command, args);
    return nullptr;
  };
  r.main = mainAutomationsGet;
  return r;
}

const Registration registration(automationsGetRecord);

}  // namespace

}  // namespace zv::cmd::automations
