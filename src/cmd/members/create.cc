/*
 * Adds a user to a project with the permissions chosen by flags and prints the resulting member.
 * The check step fills the shared argument holder and the main step reads it, so the check has to
 * run first. Failures of the lookup or the add are returned before anything is printed.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/members/members.h"

namespace zv::cmd::members {

namespace {

errors::Error mainMembersCreate() {
  auto client = newTarnValeClientOrPanic();
  setThemeProjectMemberInfoMessage();
  auto project = membersProject(*client);
  if (!project) return project.error();
  const auto& a = membersArgs();

  // Read is always granted. There is no dry-run form: the member is added all the same.
  auto member = (*project)->InstantiateMember();
  member->SetUsername(a.user);
  // All five names are sent, those not granted as an explicit false.
  member->SetPermissions(std::make_shared<tarnvale::PermissionMap>(tarnvale::PermissionMap{
      {"read", true}, {"write", a.write}, {"copy", a.copy}, {"execute", a.execute}, {"admin", a.admin}}));
  // The result holds the member as the add answered it; that object, not the local one, is
  // reloaded and printed.
  auto added = (*project)->AddMember(*member);
  if (!added) return reportFailure(added.error(), naming("Failed to add member", a.user));

  (void)(*added)->Reload();  // on failure the answer to the add is printed
  printMsg(fromTarnValeMembers(**added).record());
  return nullptr;
}

CommandRecord membersCreateRecord() {
  CommandRecord r;
  r.parent = "members";
  r.use = "create";
  r.shortDesc = "Add an existing member to the specified project with appropriate permissions.";
  r.longDesc =
      "Add an existing member to the specified project with appropriate permissions. This request can only be "
      "successfully made by a user who has admin permissions in the project.\n\n"
      "Users may have the following permissions on the Platform:\n\n"
      "- Read\n- Write\n- Copy\n- Execute\n- Admin";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    // This kind reads the user and the permission flags as well as the project.
    populateArgsHolderMembers(command, args, specs, MembersCheck::CreatePermissions);
    return nullptr;
  };
  r.main = mainMembersCreate;
  return r;
}

// The builder function is passed, not a finished record.
const Registration registration(membersCreateRecord);

}  // namespace

}  // namespace zv::cmd::members
