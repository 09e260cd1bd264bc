// The current user's app operations.
#include "tarnvale/urls.h"
#include "tarnvale/user.h"

namespace zv::tarnvale {

namespace {

// The three listings differ only in their one filter, sent as a query value.
std::string appsURL(apiServerEndpoint& transport, const std::string& owner, const std::string& visibility) {
  // Both keys are passed every time, and the one with an empty value drops out of the query: owner
  // "" with visibility "public" gives apps?visibility=public, and two empty values give plain
  // apps.
  return transport.buildRelativeURLWithParams({{"project_owner", owner}, {"visibility", visibility}}, {"apps"});
}

}  // namespace

errors::Result<std::shared_ptr<App>> restUser::GetAppByID(const std::string& id) {
  // A refused id ends here with its error, before any request is made.
  auto url = appURL(*transport_, id);
  if (!url) return url.error();
  appInfo info;
  if (auto got = transport_->get(*url, emptyPayload(), info); !got) return got.error();
  // The record is moved into the app only once the request has succeeded, and the app shares
  // ownership of the transport.
  return std::shared_ptr<App>(std::make_shared<restApp>(std::move(info), transport_));
}

errors::Error restUser::GetAvailableApps(const Listed<App>& each) {
  return eachApp(transport_, appsURL(*transport_, "", ""), each);
}

errors::Error restUser::GetAvailableAppsByUser(const std::string& owner, const Listed<App>& each) {
  return eachApp(transport_, appsURL(*transport_, owner, ""), each);
}

errors::Error restUser::GetPublicApps(const Listed<App>& each) {
  return eachApp(transport_, appsURL(*transport_, "", "public"), each);
}

errors::Result<RawJSON> restUser::ImportApp(const std::string& id, const RawJSON& raw) {
  auto url = appURL(*transport_, id, {"raw"});
  if (!url) return url.error();
  RawJSON answer;
  // An absent description still sends a JSON body, the literal null, rather than an empty one.
  if (errors::Error err = transport_->post(*url, Payload::text(raw.absent() ? "null" : raw.text()), answer)) return err;
  // Callers can count on an object: an answer such as [] or null, though the request succeeded,
  // comes back as {}.
  if (!answer.isObject()) return RawJSON::asWritten("{}");
  return answer;
}

}  // namespace zv::tarnvale
