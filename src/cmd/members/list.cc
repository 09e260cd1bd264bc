#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/members/members.h"

namespace zv::cmd::members {

namespace {

errors::Error mainMembersList() {
  auto client = newTarnValeClientOrPanic();
  setThemeProjectMemberInfoMessage();
  auto project = membersProject(*client);
  if (!project) return project.error();

  // A page that fails fails the listing: no partial list.
  auto members = (*project)->GetMembers();
  if (!members) {
    return reportFailure(members.error(), naming("Failed to retrieve members for project", membersArgs().project));
  }
  const bool table = globals().selectedOutputFormat == OutputFormat::Table;
  std::vector<projectMemberInfoMessage> rows;
  for (const auto& member : *members) {
    (void)member->Reload();  // on failure the listing's data are printed
    if (table) {
      rows.push_back(fromTarnValeMembers(*member));
    } else {
      printMsg(fromTarnValeMembers(*member).record());
    }
  }
  if (table) {
    Record list;
    list.table = [&rows] { return projectMemberInfoMessageList(rows); };
    printMsg(list);
  }
  return nullptr;
}

CommandRecord membersListRecord() {
  CommandRecord r;
  r.parent = "members";
  r.use = "list";
  r.shortDesc = "Get a list of the members of the specified project.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    populateArgsHolderMembers(command, args, specs, MembersCheck::List);
    return nullptr;
  };
  r.main = mainMembersList;
  return r;
}

const Registration registration(membersListRecord);

}  // namespace

}  // namespace zv::cmd::members
