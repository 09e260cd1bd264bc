/*
 * Removes a user from a project and prints a confirmation in the selected format. The check step
 * fills the shared holder with project and user; the main step then resolves the project, looks
 * the member up in it, deletes it and prints. A dry run goes the same way, lookups included, and
 * leaves out only the delete request.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/members/members.h"
#include "lib/console/console.h"
#include "lib/logging/logging.h"

namespace zv::cmd::members {

namespace {

struct deleteMemberMessage {
  std::string ProjectID;
  std::string Username;

  // Each form is a closure holding its own copy of the message, so the record stays valid after
  // the temporary it was made from is gone.
  Record record() const;
};

// The project and the user, in JSON and in the table.
constexpr FieldList<deleteMemberMessage, 2> kDeletedMemberFields{{{
    {"project_id", "", "ID", [](const deleteMemberMessage& m) -> std::string_view { return m.ProjectID; }},
    {"user", "", "User", [](const deleteMemberMessage& m) -> std::string_view { return m.Username; }},
}}};

// The text is a sentence instead of the fields.
Record deleteMemberMessage::record() const {
  Record r;
  r.jsonText = [m = *this] { return kDeletedMemberFields.jsonText(m); };
  r.text = [m = *this] {
    // Sanitizing comes before colouring, since it removes control characters and would otherwise
    // damage the colour codes.
    return console::Colorize("Delete", console::sanitize("Deleting `" + m.ProjectID + "`:`" + m.Username + "`."));
  };
  r.table = [m = *this] { return TableLayout{kDeletedMemberFields.headers(), {kDeletedMemberFields.row(m)}}; };
  return r;
}

errors::Error mainMembersDelete() {
  auto client = newTarnValeClientOrPanic();
  // Has to come before printing, because the text form refers to this colour by name.
  console::SetColor("Delete", {32, 1});
  auto project = membersProject(*client);
  if (!project) return project.error();
  const auto& a = membersArgs();

  // The lookup also runs in a dry run, so an unknown user is reported there too.
  auto member = (*project)->GetMemberByID(a.user);
  if (!member) {
    return reportFailure(member.error(),
                         naming("Failed to retrieve member for deletion", a.user, "for project", a.project));
  }
  logging::infof("Deleting member: '{}' for project: '{}'", a.user, a.project);
  if (!globals().dryRun) {
    // A null error means success, so the branch is entered only when the delete failed.
    if (errors::Error err = (*member)->Delete()) {
      return reportFailure(err, naming("Failed to delete member", a.user, "for project", a.project));
    }
  }
  // The names come from the objects that were looked up, not from the arguments.
  printMsg(deleteMemberMessage{(*project)->GetID(), (*member)->GetUsername()}.record());
  return nullptr;
}

CommandRecord membersDeleteRecord() {
  CommandRecord r;
  r.parent = "members";
  r.use = "delete";
  r.shortDesc = "Remove a member from the specified project.";
  r.longDesc =
      "Remove a member from the specified project. This command can only be successfully run by a user who has "
      "admin privileges in the specified project.";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    populateArgsHolderMembers(command, args, specs, MembersCheck::UserOnly);
    return nullptr;
  };
  r.main = mainMembersDelete;
  return r;
}

const Registration registration(membersDeleteRecord);

}  // namespace

}  // namespace zv::cmd::members
