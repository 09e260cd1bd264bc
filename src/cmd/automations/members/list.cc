#include "cmd/automations/automations.h"
#include "cmd/automations/members/members.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
#include "lib/logging/logging.h"

namespace zv::cmd::automations::members {

namespace {

errors::Error mainAutomationsMembersList() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsMembersArgs().automationID;
  logging::infof("Getting automation '{}'", id);
  auto automation = membersAutomation(*client);
  if (!automation) return automation.error();
  auto members = (*automation)->GetMembers();
  if (!members) return reportFailure(members.error(), naming("Failed to retrieve members for automation", id));
  std::vector<automationsMembersInfoMessage> records;
  for (const auto& m : *members) records.push_back(fromTarnValeAutomationMember(*m));
  ListPrinter out(automationsMembersInfoMessageList({}));
  for (const auto& m : records) {
    Record r = m.record();
    r.row = [&m] { return automationsMembersInfoMessageList({m}).rows.front(); };
    out.add(r);
  }
  out.print();
  return nullptr;
}

CommandRecord automationsMembersListRecord() {
  CommandRecord r;
  r.parent = "automations members";
  r.use = "list";
  r.shortDesc = "List all automation members";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    populateArgsHolderAutomationsMembers(command, args, specs, MemberCheck::List);
    return nullptr;
  };
  return timedAs(r, "automation members list", mainAutomationsMembersList);
}

const Registration registration(automationsMembersListRecord);

}  // namespace

}  // namespace zv::cmd::automations::members
