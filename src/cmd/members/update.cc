#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/members/members.h"

namespace zv::cmd::members {

namespace {

errors::Error mainMembersUpdate() {
  auto client = newTarnValeClientOrPanic();
  setThemeProjectMemberInfoMessage();
  auto project = membersProject(*client);
  if (!project) return project.error();
  const auto& a = membersArgs();

  auto found = (*project)->GetMemberByID(a.user);
  if (!found) return reportFailure(found.error(), naming("Failed to retrieve project member", a.user));
  auto& member = **found;

  // Every one of the five is set from its flag, so a flag left out revokes;
  // other names in the map go back as they came. There is no dry-run form.
  auto permissions = member.GetPermissions();
  if (!permissions) permissions = std::make_shared<tarnvale::PermissionMap>();
  (*permissions)["read"] = true;
  (*permissions)["write"] = a.write;
  (*permissions)["copy"] = a.copy;
  (*permissions)["execute"] = a.execute;
  (*permissions)["admin"] = a.admin;
  member.SetPermissions(permissions);
  if (errors::Error err = member.Update()) return reportFailure(err, naming("Failed to update member", a.user));

  (void)member.Reload();  // on failure the permissions sent are printed
  printMsg(fromTarnValeMembers(member).record());
  return nullptr;
}

CommandRecord membersUpdateRecord() {
  CommandRecord r;
  r.parent = "members";
  r.use = "update";
  r.shortDesc = "Update a project member's permission for the specified project.";
  r.longDesc =
      "Update a project member's permission for the specified project. It can only be successfully made if you have "
      "admin status for the project.";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    populateArgsHolderMembers(command, args, specs, MembersCheck::UpdatePermissions);
    return nullptr;
  };
  r.main = mainMembersUpdate;
  return r;
}

const Registration registration(membersUpdateRecord);

}  // namespace

}  // namespace zv::cmd::members
