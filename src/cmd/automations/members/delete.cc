/*
 * Removes one member from an automation and prints a short notice of it. The main step fetches the
 * automation, then the member through it, and calls Delete on that member unless this is a dry
 * run. The notice has its own small message type, since the full member record is not needed here.
 */
#include "cmd/automations/automations.h"

#include "cmd/automations/members/members.h"
#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "lib/console/console.h"
#include "lib/logging/logging.h"

namespace zv::cmd::automations::members {

namespace {

struct deleteAutomationsMemberMessage {
  std::string AutomationID;
  std::string Type;
  std::string ID;

  Record record() const;
};

Record deleteAutomationsMemberMessage::record() const {
  Record r;
  // Each closure holds its own copy of the message. The main step calls record() on a temporary,
  // so a captured this would dangle by the time the form is written.
  r.jsonText = [m = *this] {
    json::ObjectWriter j(marshalIndent());
    j.text("automation_id", m.AutomationID);
    // Empty values are left out. The main step passes an empty Type, so its JSON has just
    // automation_id and id.
    if (!m.Type.empty()) j.text("type", m.Type);
    if (!m.ID.empty()) j.text("id", m.ID);
    return j.finish();
  };
  r.text = [m = *this] { return console::sanitize("Deleting `" + m.AutomationID + "`:`" + m.ID + "`."); };
  r.table = [m = *this] { return TableLayout{{"AutomationID", "User"}, {{m.AutomationID, m.ID}}}; };
  return r;
}

errors::Error mainAutomationMembersDelete() {
  auto client = newTarnValeClientOrPanic();
  auto automation = membersAutomation(*client);
  if (!automation) return automation.error();
  const auto& a = automationsMembersArgs();

  // Looked up in a dry run as well, so an unknown member is reported without anything being
  // deleted.
  auto member = membersMember(**automation, "Failed to retrieve member for deletion");
  if (!member) return member.error();
  logging::infof("Deleting member: '{}' for automation: '{}'", a.memberID, a.automationID);
  if (!globals().dryRun) {
    if (errors::Error err = (*member)->Delete()) {
      return reportFailure(err, "Failed to delete member " + a.memberID + " for automation " + a.automationID + ".");
    }
  }
  // Printed after a dry run too, in the same words. The ids are those of the fetched objects, not
  // the flag texts.
  printMsg(deleteAutomationsMemberMessage{(*automation)->GetID(), "", (*member)->GetID()}.record());
  return nullptr;
}

CommandRecord automationsMembersDeleteRecord() {
  CommandRecord r;
  r.parent = "automations members";
  r.use = "delete";
  r.shortDesc = "Remove a member from the specified automation.";
  r.longDesc =
      "Remove a member from the specified automation. This command can only be successfully run by a user who has "
      "admin privileges in the specified automation.";
  r.check = membersCheck(MemberCheck::Delete);
  return timedAs(r, "automation members delete", mainAutomationMembersDelete);
}

const Registration registration(automationsMembersDeleteRecord);

}  // namespace

}  // namespace zv::cmd::automations::members
