// What the automations members commands share: their argument holder and
// its checks, the automation every one of them starts from, and the member
// record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/kit/flags.h"
#include "cmd/kit/records.h"
#include "lib/cli/command.h"
#include "tarnvale/automation.h"
#include "tarnvale/client.h"

namespace zv::cmd::automations::members {

struct automationsMembersArgsHolder {
  std::string automationID;
  std::string memberID;
  std::string memberType;  // create: "USER", "TEAM" or "DIVISION"
  bool read = false;
  bool write = false;
  bool copy = false;
  bool execute = false;
  bool admin = false;
};

automationsMembersArgsHolder& automationsMembersArgs();

enum class MemberCheck { List, Get, Create, Update, Delete };

// Copies the flags, runs the usage check, fills the holder and refuses a
// missing member or an automation id that is no UUID.
void populateArgsHolderAutomationsMembers(cli::Command& command, const cli::Args& args, const FlagSpecs& specs,
                                          MemberCheck kind);
// A members command's check: the above for its kind.
std::function<errors::Error(cli::Command&, const cli::Args&, const FlagSpecs&)> membersCheck(MemberCheck kind);

// The automation of the holder; on failure the reported "Failed to retrieve automation" error.
errors::Result<std::shared_ptr<tarnvale::Automation>> membersAutomation(tarnvale::Client& client);
// The holder's member of that automation; on failure the reported
// "<failure> <member> for automation <automation>" error.
errors::Result<std::shared_ptr<tarnvale::AutomationMember>> membersMember(tarnvale::Automation& automation,
                                                                          const std::string& failure);

struct automationsMembersInfoMessage {
  std::string Username;
  tarnvale::SharedPermissions Permissions;
  std::string ID;
  std::string Name;
  std::string Type;

  Record record() const;
};

automationsMembersInfoMessage fromTarnValeAutomationMember(const tarnvale::AutomationMember& m);
// The table of members, one row each.
TableLayout automationsMembersInfoMessageList(const std::vector<automationsMembersInfoMessage>& members);

}  // namespace zv::cmd::automations::members
