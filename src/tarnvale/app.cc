/*
 * Decodes app records, copies an app through the platform and walks paged app listings. A listing
 * starts from one URL; eachAppRecord fetches and decodes page after page, and eachApp wraps each
 * record as a restApp before handing it to the caller. The transport is shared, so a listed or
 * copied app can make requests of its own.
 */
#include "tarnvale/app.h"

#include <set>

#include "lib/json/writer.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

void decodeRecord(CaseBlindObjectReader& in, appInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("name", r.Name);
  in.read("project", r.Project);
  in.read("revision", r.Revision);
  // An absent or null description leaves r.Raw untouched; a value of another type than object is
  // reported to the decoder as a mismatch.
  if (auto raw = in.find("raw"); raw && !raw->isNull()) {
    if (raw->isObject()) {
      decodeValue(*raw, r.Raw, in.decoder(), "raw");
    } else {
      in.decoder().typeMismatch("raw", *raw, "object");
    }
  }
}

errors::Result<std::string> appURL(apiServerEndpoint& transport, const std::string& appID,
                                   const std::vector<std::string>& after) {
  // The id holds slashes of its own, so joinIDPath prepares it as a whole, and its refusal is
  // returned before a URL is built.
  auto id = joinIDPath(appID);
  if (!id) return id.error();
  std::vector<std::string> parts{"apps", *id};
  parts.insert(parts.end(), after.begin(), after.end());
  return transport.buildRelativeURL(parts);
}

errors::Result<std::shared_ptr<App>> restApp::Copy(const std::string& projectID, const std::string& name) {
  auto url = appURL(*transport_, info_.ID, {"actions", "copy"});
  if (!url) return url.error();
  json::ObjectWriter body(json::Markup::Kept);
  body.text("project", projectID);
  if (!name.empty()) body.text("name", name);
  // The new app is built from the platform's answer; this app's record stays as it is.
  appInfo copied;
  if (errors::Error err = transport_->post(*url, Payload::text(body.finish()), copied)) return err;
  return std::shared_ptr<App>(std::make_shared<restApp>(std::move(copied), transport_));
}

namespace {

// Each page decoded as it comes; a page that does not decode fails the listing.
template <class Each>
errors::Error eachAppRecord(const std::shared_ptr<apiServerEndpoint>& transport, const std::string& url, Each&& each) {
  // URLs already requested, the first included. A next link that leads back to one of them ends
  // the listing with errPageLoop instead of looping forever.
  std::set<std::string> followed;
  std::string next = url;
  while (!next.empty()) {
    if (!followed.insert(next).second) return errPageLoop();
    std::string body;
    auto nextURL = transport->get(next, emptyPayload(), ResultRecord::undecoded(body));
    if (!nextURL) return nextURL.error();
    collectionPage<appInfo> page;
    // The whole page is decoded before its first app is handed out, but apps of earlier pages have
    // already reached the caller when a later page fails.
    if (errors::Error err = decodeBody(body, page)) return err;
    for (auto& item : page.items) each(std::move(item));
    next = std::move(*nextURL);
  }
  return nullptr;
}

// The filter stays even when empty: without it the platform lists every app.
std::string projectAppsURL(apiServerEndpoint& transport, const std::string& projectID) {
  return transport.buildRelativeURL({"apps"}) + "?" + encodeQuery({{"project", {projectID}}});
}

}  // namespace

errors::Error eachApp(const std::shared_ptr<apiServerEndpoint>& transport, const std::string& url,
                      const Listed<App>& each) {
  return eachAppRecord(transport, url,
                       [&transport, &each](appInfo&& info) { each(restApp(std::move(info), transport)); });
}

errors::Error eachProjectApp(const std::shared_ptr<apiServerEndpoint>& transport, const std::string& projectID,
                             const Listed<App>& each) {
  return eachApp(transport, projectAppsURL(*transport, projectID), each);
}

}  // namespace zv::tarnvale
