/*
 * Turns the JSON of a failed answer into an ErrorBody. decodeErrorBody reads the plain fields
 * first, then lets makeDetail choose a record for each detail identifier and has that record
 * decode its own value. Each level reads through an ExactObjectReader, which gathers failures
 * until failure() turns them into an error, so its state has to be checked before a record is
 * used.
 */
#include "client/drovan/error_body.h"

#include "client/drovan/jsonread.h"
#include "lib/base64/base64.h"

namespace zv::client::drovan {

namespace {

errors::Error failure(const ExactObjectReader& in) { return in.ok() ? nullptr : errors::NewPlain(in.error()); }

// An empty record of a known detail type; nothing for any other identifier.
std::unique_ptr<Detail> makeDetail(std::string_view identifier) {
  if (identifier == kBadRequestType) return std::make_unique<BadRequest>();
  if (identifier == kRequestInfoType) return std::make_unique<RequestInfo>();
  if (identifier == kResourceInfoType) return std::make_unique<ResourceInfo>();
  if (identifier == kRetryInfoType) return std::make_unique<RetryInfo>();
  return nullptr;
}

}  // namespace

errors::Error BadRequest::decode(const json::JSONValue& value) {
  ExactObjectReader in(value, "BadRequest");
  if (const auto list = in.find("field_violations")) {
    if (!list->isArray()) {
      in.mismatch("field_violations", *list, "[]FieldViolation");
      return failure(in);
    }
    errors::Error err;
    list->forEachElement([&](json::JSONValue item) {
      // The walk has no early exit here, so later elements are skipped once one has failed.
      if (err) return;
      ExactObjectReader v(item, "FieldViolation");
      FieldViolation fv;
      v.read("field", fv.field);
      v.read("description", fv.description);
      if (!v.ok()) {
        err = failure(v);
      } else {
        // A null element passes as a violation with empty fields, because the reader takes null
        // for an object without members.
        fieldViolations.push_back(std::move(fv));
      }
    });
    if (err) return err;
  }
  return failure(in);
}

errors::Error RequestInfo::decode(const json::JSONValue& value) {
  ExactObjectReader in(value, "RequestInfo");
  in.read("request_id", requestId);
  std::string encoded;
  in.read("serving_data", encoded);
  // Checked before decoding, so that a value of the wrong kind is reported as such and not as bad
  // base64.
  if (!in.ok()) return failure(in);
  auto bytes = base64::decodeBase64(encoded);
  if (!bytes) return errors::NewPlain("illegal base64 data in field serving_data of RequestInfo");
  servingData = std::move(*bytes);
  return nullptr;
}

errors::Error ResourceInfo::decode(const json::JSONValue& value) {
  ExactObjectReader in(value, "ResourceInfo");
  in.read("type", type);
  in.read("name", name);
  in.read("owner", owner);
  in.read("description", description);
  return failure(in);
}

errors::Error RetryInfo::decode(const json::JSONValue& value) {
  ExactObjectReader in(value, "RetryInfo");
  in.read("delay", delay);
  return failure(in);
}

errors::Result<ErrorBody> decodeErrorBody(std::string_view body) {
  std::string why;
  const auto doc = parseJSON(body, why);
  if (!doc) return errors::NewPlain(why);
  ExactObjectReader in(doc->root(), "Error");
  ErrorBody record;
  in.read("status", record.status);
  in.read("code", record.code);
  in.read("message", record.message);
  const auto details = in.find("details");
  // Recorded in the same reader as the fields above; if one of those already failed, its error is
  // the one returned.
  if (details && !details->isObject()) in.mismatch("details", *details, "map[string]json.RawMessage");
  if (!in.ok()) return failure(in);
  if (!details) return record;
  for (const auto& [identifier, value] : members(*details)) {
    std::unique_ptr<Detail> detail = makeDetail(identifier);
    // Skipped before its value is looked at, so an unknown detail of whatever shape cannot fail
    // the body.
    if (!detail) continue;
    if (errors::Error err = detail->decode(value)) return err;
    // The identifier is only a view, so the key is copied into a string that the record owns.
    record.details[std::string(identifier)] = std::move(detail);
  }
  return record;
}

}  // namespace zv::client::drovan
