/*
 * Holds the steps the member commands have in common: filling and checking the arguments,
 * resolving the project, and turning a member into printable forms. A command's check writes the
 * single argument holder, and its main step later reads it through membersArgs and membersProject.
 * Members are converted to a message whose record renders as JSON, text or table, with one name
 * list fixing the permission columns.
 */
#include "cmd/members/members.h"

#include "cmd/kit/config.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"
#include "cmd/kit/records.h"
#include "cmd/kit/validation.h"
#include "lib/console/console.h"

namespace zv::cmd::members {

// Headers and row cells are both generated from this list, so changing its order moves them
// together.
const std::vector<std::string> kMemberPermissionNames = {"read", "write", "copy", "execute", "admin"};

// One holder for the whole process, built on first use; callers get a reference and share its
// state.
membersArgsHolder& membersArgs() {
  static membersArgsHolder holder;
  return holder;
}

void populateArgsHolderMembers(cli::Command& command, const cli::Args& args, const FlagSpecs& specs,
                               MembersCheck kind) {
  // The flags have to be copied first, since the holder is filled from configuration keys below.
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = membersArgs();
  a.project = configString(argsKey("project"));
  if (kind != MembersCheck::List) a.user = configString(argsKey("user"));
  if (kind == MembersCheck::CreatePermissions || kind == MembersCheck::UpdatePermissions) {
    // Only the exact text "true" grants; an empty value or "1" counts as not granted.
    const auto granted = [](const char* name) { return configString(argsKey(name)) == "true"; };
    a.read = kind == MembersCheck::CreatePermissions || configBool(argsKey("read"));
    a.write = granted("write");
    a.copy = granted("copy");
    a.execute = granted("execute");
    a.admin = granted("admin");
  }
  checkProjectID(a.project);
  // A listing is exempt because its user was never filled in, and an empty name is not a valid
  // username.
  if (kind != MembersCheck::List && !isValidUsername(a.user)) rejectArgument(naming("Invalid username", a.user));
}

errors::Result<std::shared_ptr<tarnvale::Project>> membersProject(tarnvale::Client& client) {
  const auto& id = membersArgs().project;
  auto project = client.GetCurrentUser()->GetProjectByID(id);
  if (!project) return reportFailure(project.error(), naming("Failed to retrieve project", id));
  return *project;
}

// The permissions differ in each form: an object of them (null when unknown)
// in JSON, one text in the text line, a column each in the table.
Record projectMemberInfoMessage::record() const {
  Record r;
  r.jsonText = [m = *this] {
    json::ObjectWriter j(marshalIndent());
    j.text("username", m.Username);
    writePermissions(j, "permissions", m.Permissions.get());
    return j.finish();
  };
  r.text = [m = *this] {
    // An unknown permission map gives an empty text here, which avoids dereferencing null.
    return quotedFields({{"Username", m.Username},
                         {"Permissions", m.Permissions ? permissionsToString(*m.Permissions) : std::string()}});
  };
  r.table = [m = *this] { return projectMemberInfoMessageList({m}); };
  r.row = [m = *this] { return m.row(); };
  return r;
}

// Yields six cells whatever the map holds: a null map, a missing name and a false value all give
// an empty cell. For read true and write false, the cells after the username are "x" and four
// empty ones.
std::vector<std::string> projectMemberInfoMessage::row() const {
  std::vector<std::string> row{Username};
  for (const auto& name : kMemberPermissionNames) {
    bool granted = false;
    if (Permissions) {
      auto it = Permissions->find(name);
      granted = it != Permissions->end() && it->second;
    }
    row.push_back(granted ? "x" : "");
  }
  return row;
}

// With no members the layout still has its headers, which the list command uses to start its
// output.
TableLayout projectMemberInfoMessageList(const std::vector<projectMemberInfoMessage>& members) {
  TableLayout t{{"Username"}, {}};
  t.headers.insert(t.headers.end(), kMemberPermissionNames.begin(), kMemberPermissionNames.end());
  t.rowLines = true;
  for (const auto& m : members) t.rows.push_back(m.row());
  return t;
}

projectMemberInfoMessage fromTarnValeMembers(const tarnvale::Member& m) {
  return {m.GetUsername(), m.GetPermissions()};
}

// The names match the field labels of the text form; commands call this before they print.
void setThemeProjectMemberInfoMessage() {
  console::SetColor("Username", {32, 1});
  console::SetColor("Permissions", {33});
}

namespace {

CommandRecord membersRecord() {
  return groupRecord(
      "members", "Manage project members on the Platform.",
      "Manage project members on the Platform. Project members are users who work together on a project.");
}

const Registration registration(membersRecord);

}  // namespace

}  // namespace zv::cmd::members
