// The upload of a code package archive through the automation service: the
// open upload, the ready-made request for each part, and the stored file
// that completing the upload gives. The client keeps no protocol state:
// every operation is one request, and their order is the caller's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/rawjson.h"

namespace zv::tarnvale {

struct automationUploadInfo {
  std::string Href;
  std::string UploadID;
  std::string AutomationID;
  std::string Name;
  std::int64_t Size = 0;
  std::int64_t PartSize = 0;
  bool ParallelUploads = false;
};
void decodeRecord(CaseBlindObjectReader& in, automationUploadInfo& r);

struct automationUploadPartUrlInfo {
  std::string Method;
  std::string URL;
  std::string Expires;
  std::map<std::string, std::string> Headers;
  std::vector<int> SuccessCodes;
  RawJSON Report;
};
void decodeRecord(CaseBlindObjectReader& in, automationUploadPartUrlInfo& r);

struct automationCompleteUploadInfo {
  std::string Href;
  std::string Path;
  std::string ID;
  std::string Project;
  std::string Name;
  std::string Type;
  std::int64_t Size = 0;
  std::string CreatedOn;
  std::string ModifiedOn;
};
void decodeRecord(CaseBlindObjectReader& in, automationCompleteUploadInfo& r);

// A part's instruction: how to send its bytes and what to report back.
class AutomationUploadPartUrl {
 public:
  explicit AutomationUploadPartUrl(automationUploadPartUrlInfo info) : info_(std::move(info)) {}

  const std::map<std::string, std::string>& GetHeaders() const { return info_.Headers; }
  const std::string& GetMethod() const { return info_.Method; }
  const RawJSON& GetReport() const { return info_.Report; }
  // The names in the report's "headers" list, in list order; entries that
  // are not texts are skipped, and a report without the list gives none.
  std::vector<std::string> GetReportHeaders() const;
  const std::vector<int>& GetSuccessCodes() const { return info_.SuccessCodes; }
  const std::string& GetUrl() const { return info_.URL; }

 private:
  automationUploadPartUrlInfo info_;
};

// The stored archive; its id becomes a package's location.
class AutomationCompleteUpload {
 public:
  explicit AutomationCompleteUpload(automationCompleteUploadInfo info) : info_(std::move(info)) {}

  const std::string& GetCreatedOn() const { return info_.CreatedOn; }
  const std::string& GetHref() const { return info_.Href; }
  const std::string& GetId() const { return info_.ID; }
  const std::string& GetModifiedOn() const { return info_.ModifiedOn; }
  const std::string& GetName() const { return info_.Name; }
  const std::string& GetPath() const { return info_.Path; }
  const std::string& GetProject() const { return info_.Project; }
  std::int64_t GetSize() const { return info_.Size; }
  const std::string& GetType() const { return info_.Type; }

 private:
  automationCompleteUploadInfo info_;
};

class AutomationUpload {
 public:
  virtual ~AutomationUpload() = default;

  // DELETE automation/upload/{upload_id} with the body null.
  virtual errors::Error Abort() = 0;
  // POST automation/upload/{upload_id}/complete with the body {}.
  virtual errors::Result<AutomationCompleteUpload> Complete() = 0;
  virtual const std::string& GetAutomationId() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual bool GetParallelUploads() const = 0;
  virtual std::int64_t GetPartSize() const = 0;
  virtual std::int64_t GetSize() const = 0;
  virtual const std::string& GetUploadId() const = 0;
  // GET automation/upload/{upload_id}/part/{partNumber}, md5 as the query unless empty.
  virtual errors::Result<AutomationUploadPartUrl> GetUploadPartUrl(int partNumber, const std::string& md5) = 0;
  // GET automation/upload/{upload_id}; the record is replaced on success.
  virtual errors::Error Reload() = 0;
  // POST automation/upload/{upload_id}/part; the answer's body is not read.
  // Null headers: none given.
  virtual errors::Error ReportPart(int partNumber, const std::map<std::string, std::string>* headers) = 0;
};

class restAutomationUpload final : public AutomationUpload {
 public:
  restAutomationUpload(automationUploadInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : info_(std::move(info)), transport_(std::move(transport)) {}

  errors::Error Abort() override;
  errors::Result<AutomationCompleteUpload> Complete() override;
  const std::string& GetAutomationId() const override { return info_.AutomationID; }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetName() const override { return info_.Name; }
  bool GetParallelUploads() const override { return info_.ParallelUploads; }
  std::int64_t GetPartSize() const override { return info_.PartSize; }
  std::int64_t GetSize() const override { return info_.Size; }
  const std::string& GetUploadId() const override { return info_.UploadID; }
  errors::Result<AutomationUploadPartUrl> GetUploadPartUrl(int partNumber, const std::string& md5) override;
  errors::Error Reload() override;
  errors::Error ReportPart(int partNumber, const std::map<std::string, std::string>* headers) override;

 private:
  errors::Result<std::vector<std::string>> uploadPath() const;

  automationUploadInfo info_;
  std::shared_ptr<apiServerEndpoint> transport_;
};

// POST automation/upload with {automation_id, name, size, part_size, md5}.
errors::Result<std::shared_ptr<AutomationUpload>> initializeAutomationUpload(
    const std::shared_ptr<apiServerEndpoint>& transport, const std::string& automationID, const std::string& name,
    std::int64_t size, std::int64_t partSize, const std::string& md5);

// The body of a part report: {"part_number", "response": {"headers"}}.
std::string reportUploadPartRequest(int partNumber, const std::map<std::string, std::string>* headers);

}  // namespace zv::tarnvale
