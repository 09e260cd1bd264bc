// The REST API's multipart upload of a file into a project: open an upload
// for a named file, fetch per part the instruction for sending its bytes,
// report each sent part, and complete the upload, which yields the new
// platform file. The client carries it; the upload commands use the
// separate upload service instead.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/utctime/utctime.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/file.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

class Project;

struct uploadedPartInfo {
  std::int64_t PartNumber = 0;
  std::string ETag;  // response.headers.ETag
};

struct uploadInfo {
  std::string Href;
  std::string UploadID;
  std::string Project;
  std::string Name;
  std::string Initiated;  // as sent; GetInitiatedOn parses it
  bool ParallelUploads = false;
  std::int64_t PartSize = 0;
  std::int64_t Size = 0;
  std::int64_t UploadedPartsCount = 0;
  std::vector<uploadedPartInfo> Parts;
};

void decodeRecord(CaseBlindObjectReader& in, uploadedPartInfo& r);
void decodeRecord(CaseBlindObjectReader& in, uploadInfo& r);

struct partUploadInfo {
  std::string Method;
  std::string URL;
  std::string Expires;  // as sent; GetExpires parses it
  std::string ETag;        // headers.ETag
  std::string ReportETag;  // report.headers.ETag
  std::vector<int> SuccessCodes;
};

void decodeRecord(CaseBlindObjectReader& in, partUploadInfo& r);

// The instruction for sending one part's bytes.
class PartUpload {
 public:
  explicit PartUpload(partUploadInfo info) : info_(std::move(info)) {}
  // "2021-07-20T10:00:00Z", a fraction allowed; anything else gives the zero time.
  utctime::Time GetExpires() const { return utctime::parse(info_.Expires); }
  // The one key ETag, empty when the instruction has none.
  std::map<std::string, std::string> GetHeaders() const { return {{"ETag", info_.ETag}}; }
  const std::string& GetMethod() const { return info_.Method; }
  // The storage headers to report back: always ETag alone.
  std::vector<std::string> GetReportHeaders() const { return {"ETag"}; }
  const std::vector<int>& GetReportSuccessCodes() const { return info_.SuccessCodes; }
  const std::string& GetURL() const { return info_.URL; }

 private:
  partUploadInfo info_;
};

// What storage answered for a part: its ETag.
class UploadedPartResponse {
 public:
  UploadedPartResponse() = default;
  explicit UploadedPartResponse(std::string etag) : etag_(std::move(etag)) {}
  std::map<std::string, std::string> GetHeaders() const { return {{"ETag", etag_}}; }
  // Keeps the text under ETag; a map without one leaves an empty ETag.
  UploadedPartResponse& SetHeaders(const std::map<std::string, std::string>& headers);

 private:
  std::string etag_;
};

class UploadedPart {
 public:
  UploadedPart() = default;
  UploadedPart(std::int64_t number, UploadedPartResponse response) : number_(number), response_(std::move(response)) {}
  std::int64_t GetPartNumber() const { return number_; }
  const UploadedPartResponse& GetResponse() const { return response_; }
  UploadedPart& SetPartNumber(std::int64_t number) {
    number_ = number;
    return *this;
  }
  UploadedPart& SetResponse(UploadedPartResponse response) {
    response_ = std::move(response);
    return *this;
  }

 private:
  std::int64_t number_ = 0;
  UploadedPartResponse response_;
};

// What opens an upload.
class CreateUploadRequest {
 public:
  virtual ~CreateUploadRequest() = default;
  virtual const std::string& GetMD5() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual bool GetOverwrite() const = 0;
  virtual std::int64_t GetPartSize() const = 0;
  virtual const std::string& GetProjectID() const = 0;
  virtual std::int64_t GetSize() const = 0;
};

struct uploadRequest {
  std::string Project;
  std::string Name;
  std::int64_t Size = 0;
  std::int64_t PartSize = 0;
  std::string MD5;
  bool Overwrite = false;
};

// The body: project and name always, size, part_size and md5 when set, and
// "Overwrite" always, with its capital letter.
std::string uploadRequestBody(const uploadRequest& r);

class restCreateUploadRequest final : public CreateUploadRequest {
 public:
  explicit restCreateUploadRequest(uploadRequest r) : r_(std::move(r)) {}
  const std::string& GetMD5() const override { return r_.MD5; }
  const std::string& GetName() const override { return r_.Name; }
  bool GetOverwrite() const override { return r_.Overwrite; }
  std::int64_t GetPartSize() const override { return r_.PartSize; }
  const std::string& GetProjectID() const override { return r_.Project; }
  std::int64_t GetSize() const override { return r_.Size; }
  const uploadRequest& request() const { return r_; }

 private:
  uploadRequest r_;
};

class CreateUploadRequestBuilder {
 public:
  // A separate copy of the fields.
  std::shared_ptr<CreateUploadRequest> Build() const { return std::make_shared<restCreateUploadRequest>(r_); }
  // The file's name and size.
  CreateUploadRequestBuilder& SetFile(const File& file);
  CreateUploadRequestBuilder& SetFileName(std::string name) { return set(r_.Name, std::move(name)); }
  CreateUploadRequestBuilder& SetMD5(std::string md5) { return set(r_.MD5, std::move(md5)); }
  CreateUploadRequestBuilder& SetOverwrite(bool overwrite) { return set(r_.Overwrite, overwrite); }
  CreateUploadRequestBuilder& SetPartSize(std::int64_t size) { return set(r_.PartSize, size); }
  // The project's id.
  CreateUploadRequestBuilder& SetProject(const Project& project);
  CreateUploadRequestBuilder& SetProjectID(std::string id) { return set(r_.Project, std::move(id)); }
  CreateUploadRequestBuilder& SetSize(std::int64_t size) { return set(r_.Size, size); }

 private:
  template <class T>
  CreateUploadRequestBuilder& set(T& field, T value) {
    field = std::move(value);
    return *this;
  }
  uploadRequest r_;
};

// "not supported": the operations of an upload that the platform offers no request for.
errors::Error errUploadNotSupported();

class Upload {
 public:
  virtual ~Upload() = default;

  // DELETE upload/multipart/{upload_id}.
  virtual errors::Error AbortUpload() = 0;
  // POST upload/multipart/{upload_id}/complete: the new file on the upload's transport.
  virtual errors::Result<std::shared_ptr<File>> CompleteUpload() = 0;
  virtual const std::string& GetHref() const = 0;
  virtual utctime::Time GetInitiatedOn() const = 0;
  // The operations below marked unsupported fail with errUploadNotSupported().
  virtual errors::Result<std::string> GetMD5() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual std::int64_t GetPartSize() const = 0;
  // GET upload/multipart/{upload_id}/part/{n}, the MD5 as the query when not empty.
  virtual errors::Result<PartUpload> GetPartUpload(std::int64_t partNumber, const std::string& md5) = 0;
  // One part per stored part, in stored order.
  virtual std::vector<UploadedPart> GetParts() const = 0;
  virtual const std::string& GetProjectID() const = 0;
  virtual std::int64_t GetSize() const = 0;
  virtual const std::string& GetUploadID() const = 0;
  virtual std::int64_t GetUploadedPartsCount() const = 0;
  virtual bool IsParallelUploads() const = 0;
  // GET upload/multipart/{upload_id}: keys present replace fields, missing ones leave them.
  virtual errors::Error Reload() = 0;
  // POST upload/multipart/{upload_id}/part with the part number and its headers.
  virtual errors::Error ReportUploadedPart(std::int64_t partNumber,
                                           const std::map<std::string, std::string>& headers) = 0;
  virtual errors::Error ReportUploadedParts(const std::vector<UploadedPart>& parts) = 0;  // unsupported
  virtual errors::Error Save() = 0;                                                       // unsupported
  virtual errors::Error SetMD5(const std::string& md5) = 0;                               // unsupported
  virtual Upload& SetName(std::string name) = 0;
  virtual Upload& SetPartSize(std::int64_t size) = 0;
  virtual errors::Error SetParts(const std::vector<UploadedPart>& parts) = 0;  // unsupported
  virtual Upload& SetProjectID(std::string id) = 0;
  virtual errors::Error SetSize(std::int64_t size) = 0;  // unsupported
};

class restUpload final : public Upload, public Resource<uploadInfo> {
 public:
  restUpload(uploadInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  errors::Error AbortUpload() override;
  errors::Result<std::shared_ptr<File>> CompleteUpload() override;
  const std::string& GetHref() const override { return info_.Href; }
  utctime::Time GetInitiatedOn() const override { return utctime::parse(info_.Initiated); }
  errors::Result<std::string> GetMD5() const override { return errUploadNotSupported(); }
  const std::string& GetName() const override { return info_.Name; }
  std::int64_t GetPartSize() const override { return info_.PartSize; }
  errors::Result<PartUpload> GetPartUpload(std::int64_t partNumber, const std::string& md5) override;
  std::vector<UploadedPart> GetParts() const override;
  const std::string& GetProjectID() const override { return info_.Project; }
  std::int64_t GetSize() const override { return info_.Size; }
  const std::string& GetUploadID() const override { return info_.UploadID; }
  std::int64_t GetUploadedPartsCount() const override { return info_.UploadedPartsCount; }
  bool IsParallelUploads() const override { return info_.ParallelUploads; }
  errors::Error Reload() override;
  errors::Error ReportUploadedPart(std::int64_t partNumber, const std::map<std::string, std::string>& headers) override;
  errors::Error ReportUploadedParts(const std::vector<UploadedPart>&) override { return errUploadNotSupported(); }
  errors::Error Save() override { return errUploadNotSupported(); }
  errors::Error SetMD5(const std::string&) override { return errUploadNotSupported(); }
  Upload& SetName(std::string name) override;
  Upload& SetPartSize(std::int64_t size) override;
  errors::Error SetParts(const std::vector<UploadedPart>&) override { return errUploadNotSupported(); }
  Upload& SetProjectID(std::string id) override;
  errors::Error SetSize(std::int64_t) override { return errUploadNotSupported(); }

 private:
  // upload/multipart/{upload_id} and the further parts, as a URL.
  errors::Result<std::string> urlOf(const std::vector<std::string>& parts) const;
};

// The body of a part report: part_number, and response with its headers when there are any.
std::string reportPartRequest(std::int64_t partNumber, const std::map<std::string, std::string>& headers);

// The operations of the current user, on its transport.
errors::Result<std::shared_ptr<Upload>> getUploadByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                      const std::string& id);
errors::Result<std::vector<std::shared_ptr<Upload>>> getCurrentlyActiveUploads(
    const std::shared_ptr<apiServerEndpoint>& transport);
// POST upload/multipart (with ?overwrite=true when asked), then a reload of the upload.
errors::Result<std::shared_ptr<Upload>> initUpload(const std::shared_ptr<apiServerEndpoint>& transport,
                                                   const CreateUploadRequest& request);

}  // namespace zv::tarnvale
