// A code package of an automation: one version of its code, a ZIP archive
// stored on the platform, with the parameter schema, memory limit and Python
// version it runs with. A package has no setters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "lib/errors/errors.h"
#include "lib/utctime/utctime.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

struct automationPackageInfo {
  std::string Href;
  std::string ID;
  std::string Automation;
  std::string Version;
  std::string Location;
  std::string CreatedBy;
  std::string CreatedOn;  // as sent; GetCreatedOn parses it
  bool Archived = false;
  std::string CustomURL;
  // Absent for a missing or null key.
  RawJSON Schema;
  std::optional<std::int64_t> MemoryLimit;
  std::string Python;
};

void decodeRecord(CaseBlindObjectReader& in, automationPackageInfo& r);
// A whole number or null: absent for null or a missing key.
void readMemoryLimit(CaseBlindObjectReader& in, std::optional<std::int64_t>& limit);
// A limit's JSON text as a body carries it: the number, or null.
std::string memoryLimitValue(const std::optional<std::int64_t>& limit);
// The same as the value of key in an object being written.
void writeMemoryLimit(json::ObjectWriter& out, std::string_view key, const std::optional<std::int64_t>& limit);

class AutomationPackage {
 public:
  virtual ~AutomationPackage() = default;

  // POST automation/automations/{automation}/packages/{id}/actions/archive;
  // the record becomes the answer's.
  virtual errors::Error Archive() = 0;
  virtual bool GetArchived() const = 0;
  virtual const std::string& GetAutomation() const = 0;
  virtual const std::string& GetCreatedBy() const = 0;
  // "2021-07-20T10:00:00Z", a fraction allowed; anything else gives the zero time.
  virtual utctime::Time GetCreatedOn() const = 0;
  virtual const std::string& GetCustomURL() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetID() const = 0;
  virtual const std::string& GetLocation() const = 0;
  virtual std::optional<std::int64_t> GetMemoryLimit() const = 0;
  virtual const std::string& GetPython() const = 0;
  virtual const RawJSON& GetSchema() const = 0;
  virtual const std::string& GetVersion() const = 0;
  // GET {href}; the record is replaced on success.
  virtual errors::Error Reload() = 0;
  // The same, ending in actions/restore.
  virtual errors::Error Restore() = 0;
  virtual errors::Error Save() = 0;
  // PATCH automation/packages/{id} with the package's custom URL and memory limit.
  virtual errors::Error Update() = 0;
};

class restAutomationPackage final : public AutomationPackage, public Resource<automationPackageInfo> {
 public:
  restAutomationPackage(automationPackageInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  errors::Error Archive() override { return action("archive"); }
  bool GetArchived() const override { return info_.Archived; }
  const std::string& GetAutomation() const override { return info_.Automation; }
  const std::string& GetCreatedBy() const override { return info_.CreatedBy; }
  utctime::Time GetCreatedOn() const override { return utctime::parse(info_.CreatedOn); }
  const std::string& GetCustomURL() const override { return info_.CustomURL; }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetID() const override { return info_.ID; }
  const std::string& GetLocation() const override { return info_.Location; }
  std::optional<std::int64_t> GetMemoryLimit() const override { return info_.MemoryLimit; }
  const std::string& GetPython() const override { return info_.Python; }
  const RawJSON& GetSchema() const override { return info_.Schema; }
  const std::string& GetVersion() const override { return info_.Version; }
  errors::Error Reload() override { return reloadFrom(info_.Href); }
  errors::Error Restore() override { return action("restore"); }
  errors::Error Save() override { return Update(); }
  errors::Error Update() override;

 private:
  errors::Error action(const char* name);
};

// The package in the record keys, the values as the platform sent them
// (keys it did not send with empty values), as a run record embeds it.
RawJSON packageRecordJSON(const AutomationPackage& p);

// The body of a package change: custom_url and memory_limit, both always.
std::string editPackageRequest(const std::string& customURL, const std::optional<std::int64_t>& memoryLimit);

// PATCH automation/packages/{id} through the transport; the package of the answer.
errors::Result<std::shared_ptr<AutomationPackage>> updateAutomationPackage(
    const std::shared_ptr<apiServerEndpoint>& transport, const std::string& id, const std::string& customURL,
    const std::optional<std::int64_t>& memoryLimit);

}  // namespace zv::tarnvale
