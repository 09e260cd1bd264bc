/*
 * Builds the URLs and JSON bodies of multipart upload requests and decodes the answers into plain
 * records that the upload objects wrap. An upload object comes from initUpload, getUploadByID or
 * getCurrentlyActiveUploads, and made gives it its record and the shared transport. From then on
 * the record's UploadID is what names the upload: urlOf puts it into the URL and returns an error
 * before anything is sent if it cannot be a path segment. Reporting a part or completing the
 * upload leaves the local record as it was, so GetParts shows newly sent parts only after Reload.
 */
#include "tarnvale/multipart_upload.h"

#include "lib/json/writer.h"
#include "tarnvale/project.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

namespace {

struct etagHeaders {
  std::string ETag;
};

void decodeRecord(CaseBlindObjectReader& in, etagHeaders& r) { in.read("ETag", r.ETag); }

// Peels off one level of nesting, as in {"headers": {"ETag": "x"}}. A stored part has this shape
// under "response", a part instruction under "report".
struct withHeaders {
  etagHeaders Headers;
};

void decodeRecord(CaseBlindObjectReader& in, withHeaders& r) { in.read("headers", r.Headers); }

struct uploadList {
  std::vector<uploadInfo> Items;
};

void decodeRecord(CaseBlindObjectReader& in, uploadList& r) { in.read("items", r.Items); }

std::shared_ptr<Upload> made(uploadInfo&& info, const std::shared_ptr<apiServerEndpoint>& transport) {
  return std::make_shared<restUpload>(std::move(info), transport);
}

// Only the id goes through pathSegment; the further parts are appended as given, so callers pass
// fixed words or decimal numbers. With {"part", "3"} the path is upload/multipart/{id}/part/3.
errors::Result<std::string> uploadURL(const apiServerEndpoint& transport, const std::string& id,
                                      const std::vector<std::string>& parts) {
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  std::vector<std::string> path{"upload", "multipart", *segment};
  path.insert(path.end(), parts.begin(), parts.end());
  return transport.buildRelativeURL(path);
}

}  // namespace

void decodeRecord(CaseBlindObjectReader& in, uploadedPartInfo& r) {
  in.read("part_number", r.PartNumber);
  withHeaders response;
  in.read("response", response);
  // An absent or empty ETag leaves the one already in the record alone.
  if (!response.Headers.ETag.empty()) r.ETag = response.Headers.ETag;
}

// UploadedPartsCount is the server's own number and is not worked out from Parts, so the two need
// not agree.
void decodeRecord(CaseBlindObjectReader& in, uploadInfo& r) {
  in.read("href", r.Href);
  in.read("upload_id", r.UploadID);
  in.read("project", r.Project);
  in.read("name", r.Name);
  in.read("initiated", r.Initiated);
  in.read("parallel_uploads", r.ParallelUploads);
  in.read("part_size", r.PartSize);
  in.read("size", r.Size);
  in.read("uploaded_parts_count", r.UploadedPartsCount);
  in.read("parts", r.Parts);
}

// The answer can hold two ETags, one under headers and one under report.headers. They go to
// separate fields so that neither replaces the other.
void decodeRecord(CaseBlindObjectReader& in, partUploadInfo& r) {
  in.read("method", r.Method);
  in.read("url", r.URL);
  in.read("expires", r.Expires);
  etagHeaders headers;
  in.read("headers", headers);
  if (!headers.ETag.empty()) r.ETag = headers.ETag;
  withHeaders report;
  in.read("report", report);
  if (!report.Headers.ETag.empty()) r.ReportETag = report.Headers.ETag;
  in.read("success_codes", r.SuccessCodes);
}

// The key must be spelled exactly "ETag", since the map compares letter case. An ETag set earlier
// does not survive a map without that key.
UploadedPartResponse& UploadedPartResponse::SetHeaders(const std::map<std::string, std::string>& headers) {
  auto it = headers.find("ETag");
  etag_ = it == headers.end() ? std::string() : it->second;
  return *this;
}

// Zero stands for "not set", so an empty file is announced without a size. Project "p", name
// "a.txt" and size 5 with the rest at defaults give project, name, size 5 and Overwrite false,
// with no part_size or md5.
std::string uploadRequestBody(const uploadRequest& r) {
  json::ObjectWriter body(json::Markup::Kept);
  body.text("project", r.Project);
  body.text("name", r.Name);
  if (r.Size != 0) body.integer("size", r.Size);
  if (r.PartSize != 0) body.integer("part_size", r.PartSize);
  if (!r.MD5.empty()) body.text("md5", r.MD5);
  body.boolean("Overwrite", r.Overwrite);
  return body.finish();
}

// Replaces both name and size, so a different upload name has to be set with SetFileName after
// this call, not before.
CreateUploadRequestBuilder& CreateUploadRequestBuilder::SetFile(const File& file) {
  r_.Name = file.GetName();
  r_.Size = file.GetSize();
  return *this;
}

CreateUploadRequestBuilder& CreateUploadRequestBuilder::SetProject(const Project& project) {
  r_.Project = project.GetID();
  return *this;
}

errors::Error errUploadNotSupported() {
  static const errors::Error err = errors::NewPlain("not supported");
  return err;
}

errors::Result<std::string> restUpload::urlOf(const std::vector<std::string>& parts) const {
  return uploadURL(*transport_, info_.UploadID, parts);
}

errors::Error restUpload::AbortUpload() {
  auto url = urlOf({});
  if (!url) return url.error();
  return deleteAt(*url);
}

// The request carries no part list; in this class the parts are made known to the server
// beforehand, one by one, through ReportUploadedPart. The answer describes a file, not an upload,
// hence the different record type.
errors::Result<std::shared_ptr<File>> restUpload::CompleteUpload() {
  auto url = urlOf({"complete"});
  if (!url) return url.error();
  fileSystemEntityInfo answer;
  if (errors::Error err = transport_->post(*url, emptyPayload(), answer)) return err;
  return std::shared_ptr<File>(std::make_shared<restFile>(std::move(answer), transport_));
}

// The part number goes into the path as decimal text and is not compared with the parts in the
// record. With an empty MD5 the URL has no query at all.
errors::Result<PartUpload> restUpload::GetPartUpload(std::int64_t partNumber, const std::string& md5) {
  auto url = urlOf({"part", std::to_string(partNumber)});
  if (!url) return url.error();
  // The MD5 is encoded as a query value: a base64 digest holds "+" and "/".
  const std::string target = md5.empty() ? *url : *url + "?" + encodeQuery({{"md5", {md5}}});
  partUploadInfo answer;
  auto next = transport_->get(target, emptyPayload(), answer);
  if (!next) return next.error();
  return PartUpload(std::move(answer));
}

// The parts are copies, so changing one through its setters does not touch the upload's record.
std::vector<UploadedPart> restUpload::GetParts() const {
  std::vector<UploadedPart> parts;
  parts.reserve(info_.Parts.size());
  for (const auto& p : info_.Parts) parts.emplace_back(p.PartNumber, UploadedPartResponse(p.ETag));
  return parts;
}

errors::Error restUpload::Reload() {
  auto url = urlOf({});
  if (!url) return url.error();
  // Decoding into a copy keeps the record whole when the request fails. The copy starts from the
  // present values, not from blanks, so that keys missing from the answer keep what they had.
  uploadInfo fresh = info_;
  auto next = transport_->get(*url, emptyPayload(), fresh);
  if (!next) return next.error();
  info_ = std::move(fresh);
  return nullptr;
}

// Part 2 with ETag "abc" gives {"part_number": 2, "response": {"headers": {"ETag": "abc"}}}.
// Without headers, response is still written, as an empty object. The inner object is closed
// before the outer one to keep the nesting right.
std::string reportPartRequest(std::int64_t partNumber, const std::map<std::string, std::string>& headers) {
  json::ObjectWriter body(json::Markup::Kept);
  body.integer("part_number", partNumber);
  auto response = body.object("response");
  if (!headers.empty()) {
    auto reported = response.object("headers");
    for (const auto& [name, value] : headers) reported.text(name, value);
    reported.close();
  }
  response.close();
  return body.finish();
}

// Here the URL ends in "part" and the number travels in the body, unlike GetPartUpload, which puts
// it in the path.
errors::Error restUpload::ReportUploadedPart(std::int64_t partNumber,
                                             const std::map<std::string, std::string>& headers) {
  auto url = urlOf({"part"});
  if (!url) return url.error();
  return transport_->postNoResponse(*url, Payload::text(reportPartRequest(partNumber, headers)));
}

// Changes the local record only. Save is unsupported, so no request sends the new name, and a
// Reload whose answer has a name replaces it. The same holds for the part size and the project id.
Upload& restUpload::SetName(std::string name) {
  info_.Name = std::move(name);
  return *this;
}

Upload& restUpload::SetPartSize(std::int64_t size) {
  info_.PartSize = size;
  return *this;
}

// Later requests find the upload by UploadID alone, so this does not move it to another project.
Upload& restUpload::SetProjectID(std::string id) {
  info_.Project = std::move(id);
  return *this;
}

errors::Result<std::shared_ptr<Upload>> getUploadByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                      const std::string& id) {
  auto url = uploadURL(*transport, id, {});
  if (!url) return url.error();
  uploadInfo info;
  auto next = transport->get(*url, emptyPayload(), info);
  if (!next) return next.error();
  return made(std::move(info), transport);
}

errors::Result<std::vector<std::shared_ptr<Upload>>> getCurrentlyActiveUploads(
    const std::shared_ptr<apiServerEndpoint>& transport) {
  uploadList list;
  auto next = transport->get(transport->buildRelativeURL({"upload", "multipart"}), emptyPayload(), list);
  if (!next) return next.error();
  std::vector<std::shared_ptr<Upload>> uploads;
  // The loop variable is a mutable reference so that each record can be moved out of the list. The
  // server's order is kept, and an empty listing gives an empty vector, not an error.
  for (auto& info : list.Items) uploads.push_back(made(std::move(info), transport));
  return uploads;
}

errors::Result<std::shared_ptr<Upload>> initUpload(const std::shared_ptr<apiServerEndpoint>& transport,
                                                   const CreateUploadRequest& request) {
  uploadRequest body;
  // A request made by the builder has its fields copied in one go; another implementation of the
  // interface is read through its getters.
  if (const auto* own = dynamic_cast<const restCreateUploadRequest*>(&request)) {
    body = own->request();
  } else {
    // The values are matched by position to uploadRequest's fields. Size and PartSize have the
    // same type, so swapping them would still compile.
    body = {request.GetProjectID(), request.GetName(), request.GetSize(), request.GetPartSize(), request.GetMD5(),
            false};
  }
  std::string url = transport->buildRelativeURL({"upload", "multipart"});
  // Asked of the interface, so the query is set for both kinds of request, whatever the body's
  // Overwrite says.
  if (request.GetOverwrite()) url += "?overwrite=true";
  uploadInfo answer;
  if (errors::Error err = transport->post(url, Payload::text(uploadRequestBody(body)), answer)) return err;
  auto opened = made(std::move(answer), transport);
  // The POST's answer has to supply the upload id, since Reload builds its URL from it. Fields
  // that only the first answer carried stay in the record.
  if (errors::Error err = opened->Reload()) return err;
  return opened;
}

}  // namespace zv::tarnvale
