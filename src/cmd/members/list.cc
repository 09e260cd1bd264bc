#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
#include "cmd/members/members.h"

namespace zv::cmd::members {

namespace {

errors::Error mainMembersList() {
  auto client = newTarnValeClientOrPanic();
  setThemeProjectMemberInfoMessage();
  auto project = membersProject(*client);
  if (!project) return project.error();

  // A page that fails fails the listing: no partial list. The listed members
  // are kept, since each is reloaded once the listing is whole, and each is
  // dropped once it is in the output.
  auto members = (*project)->GetMembers();
  if (!members) {
    return reportFailure(members.error(), naming("Failed to retrieve members for project", membersArgs().project));
  }
  ListPrinter out(projectMemberInfoMessageList({}));
  for (auto& member : *members) {
    (void)member->Reload();  // on failure the listing's data are printed
    out.add(fromTarnValeMembers(*member).record());
    member.reset();
  }
  out.print();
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
