// How fast this machine uploads to the platform: 5 MiB of random bytes sent
// as a throw-away file through the upload engine's part driver, every request
// to storage timed, and the upload cancelled at the end so that no file
// remains. Two speeds: over the whole run, service calls included, and over
// the storage transfers alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/drovan/drovan.h"
#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "zvuploader/upload/upload.h"

namespace zv::zvuploader::speedtest {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct Speeds {
  std::int64_t overall = 0;  // bytes per second over the whole run
  std::int64_t storage = 0;  // bytes per second over the storage transfers
};

// floor(size / seconds) of each duration; a duration of zero (no part was
// sent, so nothing was timed) gives 0.
Speeds speedsOf(std::int64_t size, std::chrono::nanoseconds whole, std::chrono::nanoseconds storage);

// The sum of the storage transfers' durations, closed once the test ends.
class durationSum {
 public:
  void add(std::chrono::nanoseconds d);
  // Only the first call counts.
  void close();
  std::chrono::nanoseconds total();

 private:
  std::mutex mu_;
  bool closed_ = false;
  std::chrono::nanoseconds total_{0};
};

class SpeedTestFile final : public zvuploader::upload::File {
 public:
  SpeedTestFile(client::drovan::UploadService& service, std::string projectID, std::string destinationFolder);

  // Runs the test once.
  errors::Result<Speeds> Start();

  errors::Error Abort(const zvuploader::upload::Context& ctx, const std::string& uploadID) override;
  errors::Error Complete(const zvuploader::upload::Context& ctx, const std::string& uploadID) override;
  errors::Result<std::unique_ptr<zvuploader::upload::Hash>> Hasher() override;
  errors::Result<zvuploader::upload::Params> Init(const zvuploader::upload::Context& ctx) override;
  zvuploader::upload::ReadResult ReadAt(char* buffer, std::size_t n, std::int64_t offset) override;
  errors::Error ReportPart(const zvuploader::upload::Context& ctx, const std::string& uploadID,
                           std::int64_t partNumber, const std::string& etag) override;
  errors::Result<std::shared_ptr<zvuploader::upload::Part>> ReservePart(const zvuploader::upload::Context& ctx,
                                                                         const std::string& uploadID,
                                                                         std::int64_t partNumber,
                                                                         const std::string& md5) override;

  // Seams for tests.
  std::chrono::milliseconds timeout{60000};
  std::int64_t fileSize = 5 * 1024 * 1024;
  Clock now = std::chrono::steady_clock::now;
  std::shared_ptr<http::RoundTripper> transport;  // null: the process's libcurl transport

 private:
  errors::Error cancelUpload(std::stop_token ctx, const std::string& uploadID);

  std::string projectID_;
  std::string destinationFolder_;
  client::drovan::UploadService& uploadSrv_;
  std::mutex idMu_;
  std::string uploadID_;
  std::string mockFile_;
  std::chrono::system_clock::time_point startTime_;
  std::shared_ptr<durationSum> durations_ = std::make_shared<durationSum>();
};

std::unique_ptr<SpeedTestFile> New(client::drovan::UploadService& service, std::string projectID,
                                   std::string destinationFolder);

}  // namespace zv::zvuploader::speedtest
