// The current user's volume operations.
#include "tarnvale/urls.h"

#include "tarnvale/user.h"
#include "tarnvale/volume.h"

namespace zv::tarnvale {

namespace {

// Takes over the record and shares the endpoint, so a volume can make its own requests later, such
// as Reload or GetContentsIterator.
std::shared_ptr<Volume> made(volumeInfo&& info, const std::shared_ptr<apiServerEndpoint>& transport) {
  return std::make_shared<restVolume>(std::move(info), transport);
}

}  // namespace

errors::Result<std::shared_ptr<Volume>> restUser::CreateVolume(const std::string& name, const std::string& description,
                                                               const std::string& accessMode, const RawJSON& service) {
  json::ObjectWriter body(json::Markup::Kept);
  body.text("name", name);
  // An empty description or access mode is left out of the request, while service is written
  // without such a check.
  if (!description.empty()) body.text("description", description);
  if (!accessMode.empty()) body.text("access_mode", accessMode);
  body.raw("service", service);
  // Read from the answer, so the returned volume shows what the platform reports rather than the
  // arguments.
  volumeInfo created;
  if (errors::Error err = transport_->post(transport_->buildRelativeURL({"storage", "volumes"}),
                                           Payload::text(body.finish()), created)) {
    return err;
  }
  return made(std::move(created), transport_);
}

errors::Result<std::shared_ptr<Volume>> restUser::GetVolumeByID(const std::string& id) {
  auto target = volumeURL(*transport_, id);
  // An id that does not form a volume URL is reported without a request.
  if (!target) return target.error();
  volumeInfo info;
  auto next = transport_->get(*target, emptyPayload(), info);
  if (!next) return next.error();
  return made(std::move(info), transport_);
}

errors::Error restUser::GetVolumes(const Listed<Volume>& each) {
  // Each record is moved into a volume object of its own, so a caller may keep one after the
  // listing ends.
  return eachListed<volumeInfo>(*transport_, transport_->buildRelativeURL({"storage", "volumes"}), each,
                                [this](volumeInfo&& info) { return made(std::move(info), transport_); });
}

std::shared_ptr<Volume> restUser::InstantiateVolume() { return made(volumeInfo{}, transport_); }

}  // namespace zv::tarnvale
