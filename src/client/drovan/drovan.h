// The client of the upload service: one Client per run, shared by every
// thread of the upload engine. Each call is one JSON request with the
// service's token; only status 200 counts as success, and every other answer
// becomes an Error whose ErrorType tells the callers what happened.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "client/drovan/errors.h"
#include "client/drovan/records.h"
#include "client/drovan/retry.h"
#include "lib/clock/clock.h"
#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "lib/logging/logging.h"

namespace zv::client::drovan {

// Receives one line per call; must accept lines from several threads.
using Logger = std::function<void(logging::Level, std::string_view)>;

inline constexpr std::string_view kAuthTokenHeader = "X-TVL-Auth-Token";
// The answers are small records; anything larger is not the service speaking.
inline constexpr std::size_t kMaxAnswerBytes = 8u << 20;

class UploadService {
 public:
  virtual ~UploadService() = default;
  virtual errors::Error AbortUpload(std::stop_token ctx, const std::string& uploadID) = 0;
  virtual errors::Result<std::vector<DownloadLink>> Check(std::stop_token ctx) = 0;
  virtual errors::Error CompleteUpload(std::stop_token ctx, const std::string& uploadID) = 0;
  // Either a folder id or a platform path; the other one empty.
  virtual errors::Result<GetDestinationResponse> GetDestination(std::stop_token ctx, const std::string& folder,
                                                                const std::string& path) = 0;
  virtual errors::Result<GetFileResponse> GetFile(std::stop_token ctx, const std::string& projectID,
                                                  const std::string& path) = 0;
  // One at a time per client; callers on other threads wait.
  virtual errors::Result<InitUploadResponse> InitUpload(std::stop_token ctx, const InitUploadRequest& request) = 0;
  virtual errors::Result<MakeDirectoryResponse> MakeDirectory(std::stop_token ctx,
                                                              const MakeDirectoryRequest& request) = 0;
  virtual errors::Error ReportPart(std::stop_token ctx, const std::string& uploadID, std::int64_t partNumber,
                                   const ReportPartRequest& request) = 0;
  virtual errors::Result<ReservePartResponse> ReservePart(std::stop_token ctx, const std::string& uploadID,
                                                          std::int64_t partNumber, const std::string& md5) = 0;
};

class TrackingService {
 public:
  virtual ~TrackingService() = default;
  virtual errors::Error Upload(std::stop_token ctx, const std::vector<Statement>& statements) = 0;
};

// What the options set up; the seams at the end are for tests.
struct Settings {
  std::vector<http::Header> headers;  // in the order the options added them
  // Below the retrying transport; null: libcurl with proxies from the environment.
  std::shared_ptr<http::RoundTripper> transport;
  clock::Clock* clock = nullptr;          // null: the system clock
  std::function<double()> random;         // null: a uniform random source
  RetryPolicy retry;
};

using Option = std::function<void(Settings&)>;

Option WithAuthToken(std::string token);
// Adds "User-Agent: name/version" only when both are given.
Option WithUserAgent(std::string name, std::string version);
Option WithTransport(std::shared_ptr<http::RoundTripper> transport);
Option WithClock(clock::Clock& clock);
Option WithRandom(std::function<double()> random);

class Client {
 public:
  // The time-out bounds each call as a whole, its retry included.
  static std::shared_ptr<Client> NewWithTimeout(std::string baseURL, std::chrono::milliseconds timeout,
                                                std::vector<Option> options = {});
  Client(std::string baseURL, std::chrono::milliseconds timeout, Settings settings);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A null logger keeps the current one.
  void SetLogger(Logger logger);
  void log(logging::Level level, std::string_view line) const;

  // The answer of one call (client/drovan/call.h), accepted or turned into an error.
  struct Call;
  errors::Result<http::Response> send(std::stop_token ctx, const Call& call) const;

  std::unique_ptr<drovan::UploadService> UploadService;
  std::unique_ptr<drovan::TrackingService> TrackingService;

 private:
  errors::Result<std::string> urlFor(const Call& call) const;

  std::string baseURL_;
  std::chrono::milliseconds timeout_;
  std::vector<http::Header> headers_;
  http::Client http_;
  mutable std::mutex logMu_;
  std::shared_ptr<const Logger> logger_;
};

// The status check of an answer: 200 passes, any other status becomes an
// Error typed by status and by the message of the error body.
errors::Error errorIfNot(const http::Response& response, int accepted = 200);

// The URL as it may be logged: a signed storage URL's query is its signature.
std::string withoutQuery(std::string_view url);

}  // namespace zv::client::drovan
