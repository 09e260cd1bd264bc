// An app: an analysis description in CWL kept in a project, addressed as
// "owner/project/app" with an optional "/revision". The object holds the
// record and the transport of whoever fetched it; its one action is Copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

struct appInfo {
  std::string Href;
  std::string ID;
  std::string Name;
  std::string Project;
  std::int64_t Revision = 0;
  // The raw CWL description; absent when the answer carried none (listings as a rule).
  RawJSON Raw;
};

void decodeRecord(CaseBlindObjectReader& in, appInfo& r);

class App {
 public:
  virtual ~App() = default;

  // POST apps/{id}/actions/copy into the project; an empty name keeps the
  // app's own. The new app has this app's transport.
  virtual errors::Result<std::shared_ptr<App>> Copy(const std::string& projectID, const std::string& name) = 0;
  virtual const std::string& GetID() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual const std::string& GetProject() const = 0;
  virtual const RawJSON& GetRaw() const = 0;
  virtual std::int64_t GetRevision() const = 0;
};

class restApp final : public App, public Resource<appInfo> {
 public:
  restApp(appInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  errors::Result<std::shared_ptr<App>> Copy(const std::string& projectID, const std::string& name) override;
  const std::string& GetID() const override { return info_.ID; }
  const std::string& GetName() const override { return info_.Name; }
  const std::string& GetProject() const override { return info_.Project; }
  const RawJSON& GetRaw() const override { return info_.Raw; }
  std::int64_t GetRevision() const override { return info_.Revision; }
};

// GET url and every next page, each app on the transport handed over as its
// page comes; the first failing page's error. The user's listings and a
// project's apps share it.
errors::Error eachApp(const std::shared_ptr<apiServerEndpoint>& transport, const std::string& url,
                      const Listed<App>& each);
// GET apps?project={id} and every next page: the apps of one project, on the
// project's transport.
errors::Error eachProjectApp(const std::shared_ptr<apiServerEndpoint>& transport, const std::string& projectID,
                             const Listed<App>& each);

// "apps/" and the app id as escaped path segments, then the further parts;
// refused when a segment of the id is "", "." or "..".
errors::Result<std::string> appURL(apiServerEndpoint& transport, const std::string& appID,
                                   const std::vector<std::string>& after = {});

}  // namespace zv::tarnvale
