/*
 * Looks up one member of a project and prints the permissions it holds. The check step puts
 * project and user into the shared holder, from which the main step resolves first the project and
 * then the member. Either lookup failing ends the command with an error and no record.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/members/members.h"

namespace zv::cmd::members {

namespace {

errors::Error mainMembersGet() {
  auto client = newTarnValeClientOrPanic();
  setThemeProjectMemberInfoMessage();
  auto project = membersProject(*client);
  // membersProject has already reported the failure, so the error is passed on without a second
  // report.
  if (!project) return project.error();
  const auto& a = membersArgs();

  auto member = (*project)->GetMemberByID(a.user);
  if (!member) {
    return reportFailure(member.error(), naming("Failed to retrieve member", a.user, "for project", a.project));
  }
  (void)(*member)->Reload();  // on failure the listing's data are printed
  printMsg(fromTarnValeMembers(**member).record());
  return nullptr;
}

CommandRecord membersGetRecord() {
  CommandRecord r;
  r.parent = "members";
  r.use = "get";
  r.shortDesc = "Get member permissions for a given project.";
  r.longDesc =
      "Get member permissions for a given project.\n\n"
      "Users may have the following permissions on the Tarnvale Platform:\n\n"
      "- Read\n- Write\n- Copy\n- Execute\n- Admin\n\n"
      "Permissions are granted at the project-level. You may, for instance, have admin permission in one project, "
      "execute permission in another, and read-only permission in a third.";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    // With this kind the permission fields of the holder keep their defaults, which is fine here
    // because only project and user are read.
    populateArgsHolderMembers(command, args, specs, MembersCheck::UserOnly);
    return nullptr;
  };
  r.main = mainMembersGet;
  return r;
}

const Registration registration(membersGetRecord);

}  // namespace

}  // namespace zv::cmd::members
