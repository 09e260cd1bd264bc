/*
 * Decodes package records, writes them out again as JSON and sends the requests that change a
 * package. Update and updateAutomationPackage share one body builder, while Archive and Restore
 * both run through action. Ids pass through pathSegment before they enter a URL, and an error
 * there ends the call before a request is made. The memory limit helpers also serve the run code,
 * so that limits are read and written alike.
 */
#include "tarnvale/automation_package.h"

#include "tarnvale/urls.h"

namespace zv::tarnvale {

void readMemoryLimit(CaseBlindObjectReader& in, std::optional<std::int64_t>& limit) {
  auto value = in.find("memory_limit");
  if (!value || value->isNull()) return;
  std::int64_t number = 0;
  // A separate decoder tries the value first, so a failure can be seen before limit is touched. On
  // failure the value is decoded once more with the reader's own decoder, so that the error is met
  // there, and limit keeps its former value.
  Decoder probe;
  decodeValue(*value, number, probe, "memory_limit");
  if (probe.failed()) {
    decodeValue(*value, number, in.decoder(), "memory_limit");
    return;
  }
  limit = number;
}

// The test is for presence, not for the number: a limit of 0 gives 0, and only an absent one gives
// null.
std::string memoryLimitValue(const std::optional<std::int64_t>& limit) {
  return limit ? std::to_string(*limit) : "null";
}

void writeMemoryLimit(json::ObjectWriter& out, std::string_view key, const std::optional<std::int64_t>& limit) {
  out.json(key, memoryLimitValue(limit));
}

void decodeRecord(CaseBlindObjectReader& in, automationPackageInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("automation", r.Automation);
  in.read("version", r.Version);
  in.read("location", r.Location);
  in.read("created_by", r.CreatedBy);
  in.read("created_on", r.CreatedOn);
  in.read("archived", r.Archived);
  in.read("custom_url", r.CustomURL);
  if (auto value = in.find("schema"); value && !value->isNull()) decodeValue(*value, r.Schema, in.decoder(), "schema");
  readMemoryLimit(in, r.MemoryLimit);
  in.read("python", r.Python);
}

std::string editPackageRequest(const std::string& customURL, const std::optional<std::int64_t>& memoryLimit) {
  json::ObjectWriter body(json::Markup::Kept);
  body.text("custom_url", customURL);
  writeMemoryLimit(body, "memory_limit", memoryLimit);
  return body.finish();
}

errors::Error restAutomationPackage::Update() {
  auto id = pathSegment(info_.ID);
  if (!id) return id.error();
  return patchAt(transport_->buildRelativeURL({"automation", "packages", *id}),
                 Payload::text(editPackageRequest(info_.CustomURL, info_.MemoryLimit)));
}

// The record must hold the automation's id as well as its own. The answer is decoded apart and
// moved in only after the request succeeds, so a failed one leaves info_ unchanged.
errors::Error restAutomationPackage::action(const char* name) {
  auto automation = pathSegment(info_.Automation);
  if (!automation) return automation.error();
  auto id = pathSegment(info_.ID);
  if (!id) return id.error();
  automationPackageInfo answer;
  const std::string url =
      transport_->buildRelativeURL({"automation", "automations", *automation, "packages", *id, "actions", name});
  if (errors::Error err = transport_->post(url, emptyPayload(), answer)) return err;
  info_ = std::move(answer);
  return nullptr;
}

// Both values go into the body, so a caller changing one must pass the present value of the other,
// or an empty text or null is sent in its place.
errors::Result<std::shared_ptr<AutomationPackage>> updateAutomationPackage(
    const std::shared_ptr<apiServerEndpoint>& transport, const std::string& id, const std::string& customURL,
    const std::optional<std::int64_t>& memoryLimit) {
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  automationPackageInfo answer;
  if (errors::Error err = transport->patch(transport->buildRelativeURL({"automation", "packages", *segment}),
                                           Payload::text(editPackageRequest(customURL, memoryLimit)), answer)) {
    return err;
  }
  return std::shared_ptr<AutomationPackage>(std::make_shared<restAutomationPackage>(std::move(answer), transport));
}

RawJSON packageRecordJSON(const AutomationPackage& p) {
  automationPackageInfo info;
  // The record is reachable only through restAutomationPackage; another implementation gives a
  // record of empty values.
  if (const auto* own = dynamic_cast<const restAutomationPackage*>(&p)) info = own->info();
  json::ObjectWriter j;
  if (!info.Href.empty()) j.text("href", info.Href);
  j.text("id", info.ID).text("automation", info.Automation).text("version", info.Version);
  j.text("location", info.Location).text("created_by", info.CreatedBy).text("created_on", info.CreatedOn);
  j.boolean("archived", info.Archived).text("custom_url", info.CustomURL);
  j.raw("schema", info.Schema);
  writeMemoryLimit(j, "memory_limit", info.MemoryLimit);
  j.text("python", info.Python);
  return j.finishRaw();
}

}  // namespace zv::tarnvale
