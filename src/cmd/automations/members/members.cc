/*
 * Holds what the members commands have in common, and registers the group they hang under. A
 * command's check fills one process-wide argument holder from the flags; its main step then calls
 * the lookup helpers, which read their ids from that holder. So the lookups work only after the
 * check has run. Members found are turned into a message that can be printed as JSON, a text line
 * or a table.
 */
#include "cmd/automations/members/members.h"

#include "cmd/automations/automations.h"
#include "cmd/kit/config.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"
#include "cmd/kit/validation.h"
#include "lib/console/console.h"
#include "tarnvale/urls.h"

namespace zv::cmd::automations::members {

namespace {

// These are both the keys looked up in a permission map and the last five table headers, so their
// order is the column order.
const std::vector<std::string> kPermissionNames = {"read", "write", "copy", "execute", "admin"};

// The default branch words the message for Update. List does not get here, as it returns before a
// member is asked for.
const char* missingMemberMessage(MemberCheck kind) {
  switch (kind) {
    case MemberCheck::Create:
      return "Specify a member type and value to add with --user --team or --division flags.";
    case MemberCheck::Delete:
      return "Specify a member type to delete with --user --team or --division flags.";
    case MemberCheck::Get:
      return "Specify a member type to query with --user --team or --division flags.";
    default:
      return "Specify a member type to update with --user --team or --division flags.";
  }
}

}  // namespace

// One object for the whole process, built on first use, so what the check writes is what the main
// step reads.
automationsMembersArgsHolder& automationsMembersArgs() {
  static automationsMembersArgsHolder holder;
  return holder;
}

void populateArgsHolderAutomationsMembers(cli::Command& command, const cli::Args& args, const FlagSpecs& specs,
                                          MemberCheck kind) {
  // The flags must be copied before the configString reads below, which look them up by key.
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = automationsMembersArgs();
  a.automationID = configString(argsKey("automation-id"));
  // List takes no member and no permissions, so the rest does not apply to it.
  if (kind == MemberCheck::List) return;

  static const std::pair<const char*, const char*> kKinds[] = {{"user", "USER"}, {"team", "TEAM"},
                                                               {"division", "DIVISION"}};
  // The first flag with a value wins, in the order user, team, division: with user "ann" and team
  // "ops" the member is "ann" and the team is ignored. If none has a value, memberID ends up
  // empty, which the test after the loop relies on.
  for (const auto& [flag, type] : kKinds) {
    a.memberID = configString(argsKey(flag));
    if (a.memberID.empty()) continue;
    // Only a new member needs its type; the other commands find the member by id alone.
    if (kind == MemberCheck::Create) a.memberType = type;
    break;
  }
  if (a.memberID.empty()) rejectArgument(missingMemberMessage(kind));
  // The member id becomes a path segment.
  if (auto segment = tarnvale::pathSegment(a.memberID); !segment) rejectArgument(errors::message(segment.error()));

  if (kind == MemberCheck::Create || kind == MemberCheck::Update) {
    const auto granted = [](const char* name) { return configString(argsKey(name)) == "true"; };
    // Not taken from a flag: a member that is created or updated can always read.
    a.read = true;
    a.write = granted("write");
    a.copy = granted("copy");
    a.execute = granted("execute");
    a.admin = granted("admin");
  }
  if (!isValidUUID(a.automationID)) {
    rejectArgument(naming(kind == MemberCheck::Update ? "Invalid automations ID" : "Invalid automation ID",
                          a.automationID));
  }
}

std::function<errors::Error(cli::Command&, const cli::Args&, const FlagSpecs&)> membersCheck(MemberCheck kind) {
  // The kind is captured by value, because the returned function is kept in a command record and
  // called long after this call has ended.
  return [kind](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    populateArgsHolderAutomationsMembers(command, args, specs, kind);
    return nullptr;
  };
}

errors::Result<std::shared_ptr<tarnvale::Automation>> membersAutomation(tarnvale::Client& client) {
  const auto& id = automationsMembersArgs().automationID;
  auto automation = client.GetCurrentUser()->GetAutomationByID(id);
  // Reported here, so callers return the error as it is; reporting again would repeat the message.
  if (!automation) return reportFailure(automation.error(), naming("Failed to retrieve automation", id));
  return *automation;
}

errors::Result<std::shared_ptr<tarnvale::AutomationMember>> membersMember(tarnvale::Automation& automation,
                                                                          const std::string& failure) {
  const auto& a = automationsMembersArgs();
  // The automation passed in should be the one from membersAutomation, since the failure text
  // takes the automation's id from the holder and not from this object.
  auto member = automation.GetMemberById(a.memberID);
  if (!member) {
    return reportFailure(member.error(), naming(failure, a.memberID, "for automation", a.automationID));
  }
  return *member;
}

// The forms differ: JSON has the username and leaves out empty texts, the
// text line has the granted names without the username, the table a column
// per permission.
Record automationsMembersInfoMessage::record() const {
  Record r;
  // The copy shares the permission map with the message instead of duplicating it, so a later
  // change to that map would show in the output.
  r.jsonText = [m = *this] {
    json::ObjectWriter j(marshalIndent());
    if (!m.Username.empty()) j.text("username", m.Username);
    writePermissions(j, "permissions", m.Permissions.get());
    if (!m.ID.empty()) j.text("id", m.ID);
    if (!m.Name.empty()) j.text("name", m.Name);
    if (!m.Type.empty()) j.text("type", m.Type);
    return j.finish();
  };
  r.text = [m = *this] {
    // A null map gives an empty fourth field. Unlike tabbedFields, this line has no TAB after its
    // last value.
    const std::string granted = m.Permissions ? permissionsToString(*m.Permissions) : std::string();
    return console::sanitize(m.ID) + '\t' + console::sanitize(m.Name) + '\t' + console::sanitize(m.Type) + '\t' +
           console::sanitize(granted);
  };
  r.table = [m = *this] { return automationsMembersInfoMessageList({m}); };
  return r;
}

TableLayout automationsMembersInfoMessageList(const std::vector<automationsMembersInfoMessage>& members) {
  // Four fixed columns and then one for each permission name, nine in all. The rows below are
  // filled in the same order.
  TableLayout t = ruledTable({"ID", "Username", "Name", "Type"});
  t.headers.insert(t.headers.end(), kPermissionNames.begin(), kPermissionNames.end());
  for (const auto& m : members) {
    std::vector<std::string> row{m.ID, m.Username, m.Name, m.Type};
    for (const auto& name : kPermissionNames) {
      bool granted = false;
      if (m.Permissions) {
        // A null map, a name not in the map and a name set to false all give an empty cell. A map
        // with read true and write false gives "x" followed by four empty cells.
        auto it = m.Permissions->find(name);
        granted = it != m.Permissions->end() && it->second;
      }
      row.push_back(granted ? "x" : "");
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

automationsMembersInfoMessage fromTarnValeAutomationMember(const tarnvale::AutomationMember& m) {
  // Filled by position, so the order must follow the struct's fields. Four of the five are
  // strings, and swapping two of them would still compile.
  return {m.GetUsername(), m.GetPermissions(), m.GetID(), m.GetName(), m.GetType()};
}

namespace {

// The group's path, "automations members", is the parent that the member commands name in their
// own records.
CommandRecord automationsMembersRecord() { return groupRecord("members", "Manage automation members on the Platform.", {}, "automations"); }

const Registration registration(automationsMembersRecord);

}  // namespace

}  // namespace zv::cmd::automations::members
