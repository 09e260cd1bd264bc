// What the members commands share: their argument holder and its checks,
// the project every one of them starts from, and the member record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/kit/flags.h"
#include "cmd/kit/records.h"
#include "lib/cli/command.h"
#include "tarnvale/client.h"

namespace zv::cmd::members {

struct membersArgsHolder {
  std::string project;
  std::string user;
  bool read = false;
  bool write = false;
  bool copy = false;
  bool execute = false;
  bool admin = false;
};

membersArgsHolder& membersArgs();

// Which fields of the holder a check fills besides the project.
enum class MembersCheck { List, UserOnly, CreatePermissions, UpdatePermissions };

// Copies the flags, runs the usage check, fills the holder and refuses an
// invalid project id or username.
void populateArgsHolderMembers(cli::Command& command, const cli::Args& args, const FlagSpecs& specs, MembersCheck kind);

// The project of the holder; on failure the reported "Failed to retrieve project" error.
errors::Result<std::shared_ptr<tarnvale::Project>> membersProject(tarnvale::Client& client);

// The five permissions in table order.
extern const std::vector<std::string> kMemberPermissionNames;

struct projectMemberInfoMessage {
  std::string Username;
  tarnvale::SharedPermissions Permissions;

  Record record() const;
  // Its row of the members table: the username, then "x" for each permission granted.
  std::vector<std::string> row() const;
};

projectMemberInfoMessage fromTarnValeMembers(const tarnvale::Member& m);
void setThemeProjectMemberInfoMessage();
// The table of members, one row each.
TableLayout projectMemberInfoMessageList(const std::vector<projectMemberInfoMessage>& members);

}  // namespace zv::cmd::members
