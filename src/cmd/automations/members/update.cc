/*
 * Replaces the permissions of an existing member. The main step fetches the automation and the
 * member, puts a changed copy of the permission map on the member, and sends it unless this is a
 * dry run. The same member object is printed either way.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/members/members.h"
#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::automations::members {

namespace {

errors::Error mainAutomationsMembersUpdate() {
  auto client = newTarnValeClientOrPanic();
  auto automation = membersAutomation(*client);
  if (!automation) return automation.error();
  const auto& a = automationsMembersArgs();

  auto found = membersMember(**automation, "Failed to retrieve member");
  if (!found) return found.error();
  // A reference into the object that found holds, so found has to stay in scope until the record
  // is printed.
  auto& member = **found;
  // Every one of the five is set from its flag, so a flag left out revokes;
  // other names in the map go back as they came.
  auto permissions = member.GetPermissions();
  // Copied so that the map the member handed out is not changed in place; a member without a map
  // starts from an empty one.
  permissions = permissions ? std::make_shared<tarnvale::PermissionMap>(*permissions)
                            : std::make_shared<tarnvale::PermissionMap>();
  (*permissions)["read"] = true;
  (*permissions)["write"] = a.write;
  (*permissions)["copy"] = a.copy;
  (*permissions)["execute"] = a.execute;
  (*permissions)["admin"] = a.admin;
  // Set ahead of the dry-run test, so a dry run prints the permissions as they would become.
  member.SetPermissions(permissions);
  if (!globals().dryRun) {
    if (errors::Error err = member.Update()) {
      return reportFailure(err, "Failed to update member " + a.memberID + ".");
    }
  }
  printMsg(fromTarnValeAutomationMember(member).record());
  return nullptr;
}

CommandRecord automationsMembersUpdateRecord() {
  CommandRecord r;
  r.parent = "automations members";
  r.use = "update";
  r.shortDesc = "Update a automation member's permission for the specified automation.";
  r.longDesc = r.shortDesc;
  r.check = membersCheck(MemberCheck::Update);
  return timedAs(r, "automation members update", mainAutomationsMembersUpdate);
}

const Registration registration(automationsMembersUpdateRecord);

}  // namespace

}  // namespace zv::cmd::automations::members
