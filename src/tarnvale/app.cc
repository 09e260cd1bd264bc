#include "tarnvale/app.h"

#include <set>

#include "tarnvale/urls.h"

namespace zv::tarnvale {

void decodeRecord(ObjectReader& in, appInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("name", r.Name);
  in.read("project", r.Project);
  in.read("revision", r.Revision);
  if (auto raw = in.find("raw"); raw && !raw->isNull()) {
    if (raw->isObject()) {
      r.Raw = raw->toJSON();
    } else {
      in.decoder().typeMismatch("raw", *raw, "object");
    }
  }
}

errors::Result<std::string> appURL(apiServerEndpoint& transport, const std::string& appID,
                                   const std::vector<std::string>& after) {
  auto id = joinIDPath(appID);
  if (!id) return id.error();
  std::vector<std::string> parts{"apps", *id};
  parts.insert(parts.end(), after.begin(), after.end());
  return transport.buildRelativeURL(parts);
}

errors::Result<std::shared_ptr<App>> app::Copy(const std::string& projectID, const std::string& name) {
  auto url = appURL(*transport_, info_.ID, {"actions", "copy"});
  if (!url) return url.error();
  nlohmann::ordered_json body = {{"project", projectID}};
  if (!name.empty()) body["name"] = name;
  appInfo copied;
  if (errors::Error err = transport_->post(*url, body, copied)) return err;
  return std::shared_ptr<App>(std::make_shared<app>(std::move(copied), transport_));
}

AppList listApps(const std::shared_ptr<apiServerEndpoint>& transport, const std::string& url) {
  AppList list;
  std::set<std::string> followed;
  std::string next = url;
  while (!next.empty()) {
    if (!followed.insert(next).second) {
      list.err = errPageLoop();
      break;
    }
    std::string body;
    auto nextURL = transport->get(next, emptyPayload(), ResultRecord::undecoded(body));
    if (!nextURL) {
      list.err = nextURL.error();
      break;
    }
    // A page that does not decode fails the listing like one that fails.
    collectionPage<appInfo> page;
    if (errors::Error err = decodeBody(body, page)) {
      list.err = err;
      break;
    }
    for (auto& item : page.items) list.apps.push_back(std::make_shared<app>(std::move(item), transport));
    next = std::move(*nextURL);
  }
  return list;
}

AppList listProjectApps(const std::shared_ptr<apiServerEndpoint>& transport, const std::string& projectID) {
  // The filter stays even when empty: without it the platform lists every app.
  return listApps(transport, transport->buildRelativeURL({"apps"}) + "?" + encodeQuery({{"project", {projectID}}}));
}

}  // namespace zv::tarnvale
