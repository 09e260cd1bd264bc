// The current user's project operations.
#include "tarnvale/listed_into.h"

#include "lib/json/writer.h"
#include "tarnvale/urls.h"
#include "tarnvale/user.h"

namespace zv::tarnvale {

namespace {

// billing_group and settings always travel, the lock only as true.
std::string createProjectRequest(const Project& p) {
  json::ObjectWriter body(json::Markup::Kept);
  body.text("name", p.GetName());
  if (!p.GetDescription().empty()) body.text("description", p.GetDescription());
  body.text("billing_group", p.GetBillingGroupID());
  if (!p.GetType().empty()) body.text("type", p.GetType());
  // Opened and closed for an unlocked project too, so a project with only a name and a billing
  // group gives {"name":"p","billing_group":"b","settings":{}}.
  auto settings = body.object("settings");
  if (p.GetLocked()) settings.boolean("locked", true);
  settings.close();
  return body.finish();
}

errors::Error eachProject(const std::shared_ptr<apiServerEndpoint>& transport, const std::string& url,
                          const Listed<Project>& each) {
  // One project object for the whole listing, each project read straight
  // into its record, whose texts are reused from project to project.
  restProject listed({}, transport);
  // The callback's own argument is ignored because listed already holds that record. The caller's
  // each gets the same object for every project, and it is gone when the listing returns, so it
  // must copy out whatever it wants to keep.
  return forEachListedInto(*transport, url, listed.record(), [&listed, &each](projectInfo&) { each(listed); });
}

std::map<std::string, std::string> filters(const std::string& name, const std::string& tags) {
  // Both keys are put in even when their text is empty.
  return {{"name", name}, {"tags", tags}};
}

}  // namespace

errors::Result<std::shared_ptr<Project>> restUser::CreateProject(const Project& p) {
  projectInfo created;
  if (errors::Error err = transport_->post(transport_->buildRelativeURL({"projects"}),
                                           Payload::text(createProjectRequest(p)), created)) {
    return err;
  }
  // Converting to the base pointer here leaves only one implicit conversion, the one into Result,
  // for the return.
  return std::shared_ptr<Project>(std::make_shared<restProject>(std::move(created), transport_));
}

errors::Result<std::shared_ptr<Project>> restUser::GetProjectByID(const std::string& id) {
  // The id's pieces come back as one path, which is added below projects as a single part. An id
  // that cannot be split so fails before any request.
  auto path = ownerNamePath(id);
  if (!path) return path.error();
  projectInfo info;
  auto next = transport_->get(transport_->buildRelativeURL({"projects", *path}), emptyPayload(), info);
  if (!next) return next.error();
  return std::shared_ptr<Project>(std::make_shared<restProject>(std::move(info), transport_));
}

std::shared_ptr<Project> restUser::InstantiateProject() {
  return std::make_shared<restProject>(projectInfo{}, transport_);
}

errors::Error restUser::GetProjects(const Listed<Project>& each) {
  // Lists without a query, whereas QueryProjects below uses the same address with the name and
  // tags filters.
  return eachProject(transport_, transport_->buildRelativeURL({"projects"}), each);
}

errors::Error restUser::GetProjectsByUser(const std::string& owner, const std::string& name, const std::string& tags,
                                          const Listed<Project>& each) {
  // The owner becomes part of the path and so needs checking as a segment, while name and tags
  // travel in the query.
  auto segment = pathSegment(owner);
  if (!segment) return segment.error();
  return eachProject(transport_, transport_->buildRelativeURLWithParams(filters(name, tags), {"projects", *segment}),
                     each);
}

errors::Error restUser::QueryProjects(const std::string& name, const std::string& tags, const Listed<Project>& each) {
  return eachProject(transport_, transport_->buildRelativeURLWithParams(filters(name, tags), {"projects"}), each);
}

}  // namespace zv::tarnvale
