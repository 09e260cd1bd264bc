#include "lib/errors/record.h"

#include <mutex>

#include "lib/base64/base64.h"
#include "lib/jsonread/jsonread.h"

namespace zv::errors {

namespace {

Error failure(const jsonread::ObjectReader& in) { return in.ok() ? nullptr : NewPlain(in.error()); }

struct Registry {
  std::mutex mu;
  std::map<std::string, DetailMaker, std::less<>> makers;
};

Registry& registry() {
  static Registry* r = [] {
    auto* made = new Registry;
    made->makers.emplace(kBadRequestType, [] { return std::make_unique<BadRequest>(); });
    made->makers.emplace(kRequestInfoType, [] { return std::make_unique<RequestInfo>(); });
    made->makers.emplace(kResourceInfoType, [] { return std::make_unique<ResourceInfo>(); });
    made->makers.emplace(kRetryInfoType, [] { return std::make_unique<RetryInfo>(); });
    return made;
  }();
  return *r;
}

}  // namespace

Error BadRequest::decode(const json::JSONValue& value) {
  jsonread::ObjectReader in(value, "BadRequest");
  if (const auto list = in.find("field_violations")) {
    if (!list->isArray()) {
      in.mismatch("field_violations", *list, "[]FieldViolation");
      return failure(in);
    }
    Error err;
    list->forEachElement([&](json::JSONValue item) {
      if (err) return;
      jsonread::ObjectReader v(item, "FieldViolation");
      FieldViolation fv;
      v.read("field", fv.field);
      v.read("description", fv.description);
      if (!v.ok()) {
        err = failure(v);
      } else {
        fieldViolations.push_back(std::move(fv));
      }
    });
    if (err) return err;
  }
  return failure(in);
}

Error RequestInfo::decode(const json::JSONValue& value) {
  jsonread::ObjectReader in(value, "RequestInfo");
  in.read("request_id", requestId);
  std::string encoded;
  in.read("serving_data", encoded);
  if (!in.ok()) return failure(in);
  auto bytes = base64::decodeBase64(encoded);
  if (!bytes) return NewPlain("illegal base64 data in field serving_data of RequestInfo");
  servingData = std::move(*bytes);
  return nullptr;
}

Error ResourceInfo::decode(const json::JSONValue& value) {
  jsonread::ObjectReader in(value, "ResourceInfo");
  in.read("type", type);
  in.read("name", name);
  in.read("owner", owner);
  in.read("description", description);
  return failure(in);
}

Error RetryInfo::decode(const json::JSONValue& value) {
  jsonread::ObjectReader in(value, "RetryInfo");
  in.read("delay", delay);
  return failure(in);
}

Error RegisterType(const std::string& identifier, DetailMaker make) {
  if (identifier.empty()) return New("type identifier is required");
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (r.makers.count(identifier)) return New("type '" + identifier + "' has already been registered");
  r.makers.emplace(identifier, std::move(make));
  return nullptr;
}

Result<ErrorRecord> decodeErrorRecord(std::string_view body) {
  std::string why;
  const auto doc = jsonread::parse(body, why);
  if (!doc) return NewPlain(why);
  jsonread::ObjectReader in(doc->root(), "Error");
  ErrorRecord record;
  in.read("status", record.status);
  in.read("code", record.code);
  in.read("message", record.message);
  const auto details = in.find("details");
  if (details && !details->isObject()) in.mismatch("details", *details, "map[string]json.RawMessage");
  if (!in.ok()) return failure(in);
  if (!details) return record;
  Registry& r = registry();
  for (const auto& [identifier, value] : jsonread::members(*details)) {
    DetailMaker make;
    {
      std::lock_guard lock(r.mu);
      auto it = r.makers.find(identifier);
      if (it == r.makers.end()) continue;
      make = it->second;
    }
    std::unique_ptr<Detail> detail = make();
    if (Error err = detail->decode(value)) return err;
    record.details[std::string(identifier)] = std::move(detail);
  }
  return record;
}

}  // namespace zv::errors
