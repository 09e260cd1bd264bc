// What the file upload's sources share: the service calls with their
// retries, the part sent to storage, and the driver's File of one upload.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "zvuploader/file/file.h"

namespace zv::zvuploader::file {

void log(logging::Level level, std::string_view line);

// The upload service with each call repeated on failure, with growing waits
// on the clock that end at once on cancellation.
class RetryClient {
 public:
  RetryClient(client::drovan::UploadService& service, clock::Clock*& clock) : service_(service), clock_(clock) {}

  errors::Result<client::drovan::InitUploadResponse> InitUpload(std::stop_token ctx,
                                                                const client::drovan::InitUploadRequest& request);
  errors::Result<client::drovan::ReservePartResponse> ReservePart(std::stop_token ctx, const std::string& uploadID,
                                                                  std::int64_t part, const std::string& md5);
  errors::Error ReportPart(std::stop_token ctx, const std::string& uploadID, std::int64_t part,
                           const client::drovan::ReportPartRequest& request);
  errors::Error CompleteUpload(std::stop_token ctx, const std::string& uploadID);
  errors::Error AbortUpload(std::stop_token ctx, const std::string& uploadID);
  errors::Result<client::drovan::GetFileResponse> GetFile(std::stop_token ctx, const std::string& projectID,
                                                          const std::string& path);

 private:
  client::drovan::UploadService& service_;
  clock::Clock*& clock_;
};

// The waits of the service retries: the wait before retry i (0-based), or
// nothing once the call is to be given up.
std::optional<clock::Duration> serviceRetryWait(const errors::Error& err, int retry);

// One reserved part, sent with the method, URL and headers the service gave.
class StoragePart final : public upload::Part {
 public:
  StoragePart(std::shared_ptr<http::Client> client, client::drovan::ReservePartResponse reserved,
              std::shared_ptr<ratelimit::TokenBucket> limiter);
  errors::Result<http::Response> Upload(const upload::Context& ctx, upload::Reader& body) override;

 private:
  std::shared_ptr<http::Client> client_;
  client::drovan::ReservePartResponse reserved_;
  std::shared_ptr<ratelimit::TokenBucket> limiter_;
};

// Storage's message from an error answer: "status code: %d, message: %s".
std::string parseStorageError(const http::Response& response);

// The driver's File of one upload.
class Params final : public upload::File {
 public:
  errors::Error Abort(const upload::Context& ctx, const std::string& uploadID) override;
  errors::Error Complete(const upload::Context& ctx, const std::string& uploadID) override;
  errors::Result<std::unique_ptr<upload::Hash>> Hasher() override { return upload::NewMD5(); }
  errors::Result<upload::Params> Init(const upload::Context& ctx) override;
  upload::ReadResult ReadAt(char* buffer, std::size_t n, std::int64_t offset) override {
    return content->ReadAt(buffer, n, offset);
  }
  errors::Error ReportPart(const upload::Context& ctx, const std::string& uploadID, std::int64_t partNumber,
                           const std::string& etag) override;
  errors::Result<std::shared_ptr<upload::Part>> ReservePart(const upload::Context& ctx, const std::string& uploadID,
                                                            std::int64_t partNumber, const std::string& md5) override;

  // The part retry tactic.
  void resolveTactic(upload::Resolve& resolve);

  Params(client::drovan::UploadService& service) : uploadSrv(service, clock) {}

  std::shared_ptr<Content> content;
  std::string uploadJobID;
  std::string fileTag;
  std::string conflictResolution;
  std::string projectID;
  std::string name;
  std::string destinationFolder;
  std::map<std::string, std::string> metadata;
  std::optional<std::vector<std::string>> tags;
  std::int64_t desiredPartSize = 0;
  std::int64_t size = -1;
  std::int64_t speedLimit = 0;
  std::shared_ptr<ratelimit::TokenBucket> sharedLimiter;
  std::shared_ptr<http::Client> httpClient;
  clock::Clock* clock = nullptr;
  RetryClient uploadSrv;
  std::function<errors::Error(const std::string&)> processUploadID;
  std::function<errors::Error()> sourceCheck;
  std::shared_ptr<ProgressTracker> tracker;
  progress::PartDone partDone;
  std::shared_ptr<Metrics> metrics;

  // The part retry tactic's state.
  int maxRetries = kDefaultPartRetries;
  std::mutex retryMu;
  std::map<std::int64_t, int> retries;
  std::string retryUploadID;
};

}  // namespace zv::zvuploader::file
