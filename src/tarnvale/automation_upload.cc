/*
 * Drives a multi-part archive upload, one request per operation, over a transport shared with the
 * caller. Starting an upload posts its sizes and checksum and wraps the answer in an object that
 * holds the server's record. The id in that record is the root of every later path, so the other
 * operations depend on it. For each part the caller asks for an instruction, sends the bytes by
 * its own means and reports the result; completing or aborting comes last. Failures come back as
 * error values, and a bad id is reported before anything is sent.
 */
#include "tarnvale/automation_upload.h"

#include "lib/json/writer.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

void decodeRecord(CaseBlindObjectReader& in, automationUploadInfo& r) {
  in.read("href", r.Href);
  in.read("upload_id", r.UploadID);
  in.read("automation_id", r.AutomationID);
  in.read("name", r.Name);
  in.read("size", r.Size);
  in.read("part_size", r.PartSize);
  in.read("parallel_uploads", r.ParallelUploads);
}

void decodeRecord(CaseBlindObjectReader& in, automationUploadPartUrlInfo& r) {
  in.read("method", r.Method);
  in.read("url", r.URL);
  in.read("expires", r.Expires);
  in.read("headers", r.Headers);
  in.read("success_codes", r.SuccessCodes);
  in.read("report", r.Report);
}

void decodeRecord(CaseBlindObjectReader& in, automationCompleteUploadInfo& r) {
  in.read("href", r.Href);
  in.read("path", r.Path);
  in.read("id", r.ID);
  in.read("project", r.Project);
  in.read("name", r.Name);
  in.read("type", r.Type);
  in.read("size", r.Size);
  in.read("created_on", r.CreatedOn);
  in.read("modified_on", r.ModifiedOn);
}

// Parses the kept report text anew on each call. A report that is no object or does not parse
// gives an empty list, so callers cannot tell it from a report naming no headers. For example,
// {"headers": ["ETag", 5]} gives just "ETag".
std::vector<std::string> AutomationUploadPartUrl::GetReportHeaders() const {
  std::vector<std::string> names;
  if (!info_.Report.isObject()) return names;
  auto doc = JSONDocument::parse(info_.Report.text());
  if (!doc) return names;
  // The key exactly as written; a kept value holds each key once.
  doc->root().forEachMember([&names](std::string_view key, JSONValue list) {
    if (key != "headers" || !list.isArray()) return;
    list.forEachElement([&names](JSONValue name) {
      // Stored as an own string, since the parsed document ends with this call.
      if (name.kind() == JSONValue::Kind::String) names.emplace_back(name.text());
    });
  });
  return names;
}

// Part 3 with ETag "abc" gives {"part_number":3,"response":{"headers":{"ETag":"abc"}}}. A null
// pointer writes headers as null, while an empty map writes an empty object.
std::string reportUploadPartRequest(int partNumber, const std::map<std::string, std::string>* headers) {
  json::ObjectWriter body(json::Markup::Kept);
  body.integer("part_number", partNumber);
  auto response = body.object("response");
  if (headers) {
    auto reported = response.object("headers");
    for (const auto& [name, value] : *headers) reported.text(name, value);
    // Nested objects are closed innermost first, before the enclosing one goes on.
    reported.close();
  } else {
    response.null("headers");
  }
  response.close();
  return body.finish();
}

// Returns a new vector each time, so callers may append their own segments, as in
// automation/upload/{id}/part/3.
errors::Result<std::vector<std::string>> restAutomationUpload::uploadPath() const {
  auto id = pathSegment(info_.UploadID);
  if (!id) return id.error();
  return std::vector<std::string>{"automation", "upload", *id};
}

errors::Error restAutomationUpload::Abort() {
  auto path = uploadPath();
  if (!path) return path.error();
  return transport_->del(transport_->buildRelativeURL(*path), Payload());
}

// The answer describes the stored file and goes to the caller; this upload's own record stays as
// it was.
errors::Result<AutomationCompleteUpload> restAutomationUpload::Complete() {
  auto path = uploadPath();
  if (!path) return path.error();
  path->push_back("complete");
  automationCompleteUploadInfo answer;
  if (errors::Error err = transport_->post(transport_->buildRelativeURL(*path), emptyPayload(), answer)) return err;
  return AutomationCompleteUpload(std::move(answer));
}

errors::Result<AutomationUploadPartUrl> restAutomationUpload::GetUploadPartUrl(int partNumber, const std::string& md5) {
  auto path = uploadPath();
  if (!path) return path.error();
  path->push_back("part");
  path->push_back(std::to_string(partNumber));
  automationUploadPartUrlInfo answer;
  // Only the error of this result matters here; the instruction itself is decoded into answer.
  auto next =
      transport_->get(transport_->buildRelativeURLWithParams({{"md5", md5}}, *path), emptyPayload(), answer);
  if (!next) return next.error();
  return AutomationUploadPartUrl(std::move(answer));
}

errors::Error restAutomationUpload::Reload() {
  auto path = uploadPath();
  if (!path) return path.error();
  // Decoding into a new record keeps the old one whole on failure, and lets fields absent from the
  // answer fall back to their defaults instead of keeping stale values.
  automationUploadInfo fresh;
  auto next = transport_->get(transport_->buildRelativeURL(*path), emptyPayload(), fresh);
  if (!next) return next.error();
  info_ = std::move(fresh);
  return nullptr;
}

// Here the part number travels in the body, whereas GetUploadPartUrl puts it in the path.
errors::Error restAutomationUpload::ReportPart(int partNumber, const std::map<std::string, std::string>* headers) {
  auto path = uploadPath();
  if (!path) return path.error();
  path->push_back("part");
  return transport_->postNoResponse(transport_->buildRelativeURL(*path),
                                    Payload::text(reportUploadPartRequest(partNumber, headers)));
}

errors::Result<std::shared_ptr<AutomationUpload>> initializeAutomationUpload(
    const std::shared_ptr<apiServerEndpoint>& transport, const std::string& automationID, const std::string& name,
    std::int64_t size, std::int64_t partSize, const std::string& md5) {
  json::ObjectWriter body(json::Markup::Kept);
  body.text("automation_id", automationID);
  body.text("name", name);
  body.integer("size", size);
  body.integer("part_size", partSize);
  body.text("md5", md5);
  automationUploadInfo answer;
  if (errors::Error err = transport->post(transport->buildRelativeURL({"automation", "upload"}),
                                          Payload::text(body.finish()), answer)) {
    return err;
  }
  // The new upload shares ownership of the transport, so it may outlive the caller's pointer.
  return std::shared_ptr<AutomationUpload>(std::make_shared<restAutomationUpload>(std::move(answer), transport));
}

}  // namespace zv::tarnvale
