/*
 * Measures upload speed by playing both the file and its parts for the upload driver. Start fills
 * a buffer with random bytes, runs upload::Start on this object and turns two measured times into
 * speeds. The driver calls Init on the caller's thread, then has a pool worker read each part
 * through ReadAt, reserve it, send it and report it, and calls Complete once all are in. The parts
 * share one duration sum with the test, which is closed when the upload is cancelled or has
 * failed.
 */
#include "zvuploader/speedtest/speedtest.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <thread>

#include <fmt/core.h>

#include "lib/fsutil/fsutil.h"
#include "lib/md5/md5.h"
#include "lib/uuid/uuid.h"
#include "zvuploader/workpool/workpool.h"

namespace zv::zvuploader::speedtest {

namespace {

namespace upload = zvuploader::upload;

// Made on the first call, and thread-safely, as a function-local static is; a test that sets its
// own transport never gets here.
std::shared_ptr<http::RoundTripper> processTransport() {
  static const std::shared_ptr<http::RoundTripper> transport = http::newCurlTransport();
  return transport;
}

// Fills the string at its present size, so the caller sizes it first; an empty one succeeds at
// once. getrandom may give fewer bytes than asked for, hence the loop, and a call interrupted by a
// signal is tried again.
errors::Error randomBytes(std::string& into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::getrandom(into.data() + got, into.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fsutil::systemError("getrandom", "", errno);
    }
    got += static_cast<std::size_t>(n);
  }
  return nullptr;
}

// "upload_speed_test_" and the local time as yyyymmdd_hhmmss.
std::string fileNameAt(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&t, &local);
  // The stamp takes 8 + 1 + 6 = 15 characters and a terminator, well within 32.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return std::string("upload_speed_test_") + stamp;
}

// One reserved part: sends the bytes to the reserved URL and adds the time this took to the shared
// sum. The sum is held by shared_ptr, so it lives as long as any part does.
class speedTestPart final : public upload::Part {
 public:
  speedTestPart(client::drovan::ReservePartResponse reserved, std::shared_ptr<http::RoundTripper> transport,
                std::shared_ptr<durationSum> durations, Clock now)
      : reserved_(std::move(reserved)),
        client_(std::move(transport)),
        durations_(std::move(durations)),
        now_(std::move(now)) {}

  errors::Result<http::Response> Upload(const upload::Context& ctx, upload::Reader& body) override {
    const std::int64_t length = upload::GetContentLength(ctx);
    http::Request request;
    request.method = reserved_.HTTPMethod;
    request.url = reserved_.UploadURL;
    if (!http::URL::parse(request.url)) {
      return errors::Wrap(http::URL::parse(request.url).error(), "creating http request failed");
    }
    // With a length of 0 neither length nor source is set, and the request goes out without a
    // body.
    if (length != 0) {
      request.bodyLength = length;
      request.bodySource = [&body](char* buffer, std::size_t n) -> std::size_t {
        return body.Read(buffer, n).count;
      };
    }
    for (const auto& [name, value] : reserved_.Headers) request.headers.set(name, value);
    // The headers are meant for this URL alone: a redirect is not followed.
    request.followRedirects = false;
    // Bound to the test's context: its end aborts the transfer.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    request.cancel = cancel;
    // If the context has already ended, the callback runs right here, so the flag is set before
    // the send starts.
    std::stop_callback onStop(ctx.stop(), [cancel] { cancel->store(true); });

    // Timing runs from just before the send to the arrival of the response headers, so reading the
    // response body is left out. If the filter is called more than once, the last call counts; if
    // it never is, the end of the send does.
    const auto sent = now_();
    std::optional<std::chrono::steady_clock::time_point> headersAt;
    request.bodySinkFilter = [&](int, const http::Headers&) {
      headersAt = now_();
      return true;
    };
    // The answer's body is not wanted.
    request.bodySink = [](std::string_view) { return true; };
    auto answer = client_.send(std::move(request));
    if (!answer) return errors::New("http request failed: " + errors::message(http::requestCause(answer.error())));
    // Reached only when an answer came, whatever its status: a failed send adds nothing.
    durations_->add((headersAt ? *headersAt : now_()) - sent);
    const auto& codes = reserved_.SuccessCodes;
    // Only the statuses listed in the reservation count as success; an empty list refuses every
    // answer.
    if (std::find(codes.begin(), codes.end(), answer->status) == codes.end()) {
      return errors::New(fmt::format("unexpected status code: {}", answer->status));
    }
    return answer;
  }

 private:
  client::drovan::ReservePartResponse reserved_;
  http::Client client_;
  std::shared_ptr<durationSum> durations_;
  Clock now_;
};

}  // namespace

// Example: 5242880 bytes in 3 s give 1747626, the fraction being cut off. The product is taken in
// long double because size * 1e9 would overflow 64 bits from about 9.2 GB.
Speeds speedsOf(std::int64_t size, std::chrono::nanoseconds whole, std::chrono::nanoseconds storage) {
  const auto perSecond = [size](std::chrono::nanoseconds d) -> std::int64_t {
    if (d.count() <= 0) return 0;
    return static_cast<std::int64_t>(static_cast<long double>(size) * 1e9L / static_cast<long double>(d.count()));
  };
  return {perSecond(whole), perSecond(storage)};
}

// After close a late duration is dropped without notice, so the total no longer changes.
void durationSum::add(std::chrono::nanoseconds d) {
  std::lock_guard guard(mu_);
  if (!closed_) total_ += d;
}

void durationSum::close() {
  std::lock_guard guard(mu_);
  closed_ = true;
}

std::chrono::nanoseconds durationSum::total() {
  std::lock_guard guard(mu_);
  return total_;
}

// The service is kept by reference and must outlive this object.
SpeedTestFile::SpeedTestFile(client::drovan::UploadService& service, std::string projectID,
                             std::string destinationFolder)
    : projectID_(std::move(projectID)), destinationFolder_(std::move(destinationFolder)), uploadSrv_(service) {}

std::unique_ptr<SpeedTestFile> New(client::drovan::UploadService& service, std::string projectID,
                                   std::string destinationFolder) {
  return std::make_unique<SpeedTestFile>(service, std::move(projectID), std::move(destinationFolder));
}

errors::Result<Speeds> SpeedTestFile::Start() {
  mockFile_.assign(static_cast<std::size_t>(fileSize), '\0');
  if (errors::Error err = randomBytes(mockFile_)) return err;

  // The test's context ends after the time-out, or when the test is over.
  std::stop_source context;
  // Waits for the time-out or for the stop request below, whichever is first. The predicate is
  // always false, so wait_for returns false either way, and over tells the two apart. The thread
  // uses context by reference; context is declared first, so the jthread is joined before it goes.
  std::jthread timer([this, &context](std::stop_token over) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock guard(mu);
    if (!cv.wait_for(guard, over, timeout, [] { return false; }) && !over.stop_requested()) context.request_stop();
  });

  // The parts' times are simply added up, so transfers running side by side would count the same
  // stretch twice; hence a pool of 1.
  auto pool = zvuploader::workpool::WorkPool::New(1);
  // Must be set before upload::Start, as Init builds the file name from it. The elapsed time comes
  // from the steady clock instead, which wall clock changes do not touch.
  startTime_ = std::chrono::system_clock::now();
  const auto started = now();
  // The first failed part gives the whole test up.
  errors::Error err = upload::Start(upload::Context(context.get_token()), *this, *pool,
                                    [](upload::Resolve& resolve) { resolve.Stop(); });
  // Taken before the pool shuts down, so that the shutdown is not counted.
  const auto whole = now() - started;
  pool->Shutdown();
  timer.request_stop();
  if (err) {
    durations_->close();
    std::string id;
    {
      std::lock_guard guard(idMu_);
      id = uploadID_;
    }
    (void)uploadSrv_.AbortUpload(std::stop_token{}, id);
    return errors::New("upload failed: " + errors::message(err));
  }
  return speedsOf(fileSize, whole, durations_->total());
}

errors::Result<upload::Params> SpeedTestFile::Init(const upload::Context& ctx) {
  auto jobID = uuid::newV4();
  if (!jobID) return errors::New("cannot make an upload job id: no random source");
  // The name is only as fine as a second, so two tests begun in the same second share name and
  // tag; the job id still differs.
  const std::string name = fileNameAt(startTime_);
  auto tag = md5::hexOf(name);
  if (!tag) return tag.error();
  client::drovan::InitUploadRequest request;
  request.UploadJobID = *jobID;
  request.FileTag = *tag;
  request.ConflictResolution = "skip";
  request.ProjectID = projectID_;
  request.FileName = name;
  request.DestinationFolder = destinationFolder_;
  request.PartSize = 0;
  request.Size = fileSize;
  auto answer = uploadSrv_.InitUpload(ctx.stop(), request);
  if (!answer) return answer.error();
  {
    std::lock_guard guard(idMu_);
    // Kept for Start, which needs the id to abort when the upload fails later on.
    uploadID_ = answer->UploadID;
  }
  // The part size and the list of parts come from the service's answer; the driver checks both
  // before it reads a byte.
  return upload::Params{answer->UploadID, fileSize, answer->PartSize, answer->PartsToBeUploaded};
}

errors::Result<std::shared_ptr<upload::Part>> SpeedTestFile::ReservePart(const upload::Context& ctx,
                                                                         const std::string& uploadID,
                                                                         std::int64_t partNumber,
                                                                         const std::string& md5) {
  auto reserved = uploadSrv_.ReservePart(ctx.stop(), uploadID, partNumber, md5);
  if (!reserved) return reserved.error();
  // Each part gets its own object and client, but all of them add to the same durations_.
  return std::shared_ptr<upload::Part>(std::make_shared<speedTestPart>(
      std::move(*reserved), transport ? transport : processTransport(), durations_, now));
}

errors::Error SpeedTestFile::ReportPart(const upload::Context& ctx, const std::string& uploadID,
                                        std::int64_t partNumber, const std::string& etag) {
  return uploadSrv_.ReportPart(ctx.stop(), uploadID, partNumber, client::drovan::ReportPartRequest{etag});
}

// Closes the sum before the service call. An error returned through Complete makes the whole test
// fail, and Start then sends a second abort.
errors::Error SpeedTestFile::cancelUpload(std::stop_token ctx, const std::string& uploadID) {
  durations_->close();
  return uploadSrv_.AbortUpload(ctx, uploadID);
}

// The throw-away file is never kept: completing it means cancelling it.
errors::Error SpeedTestFile::Complete(const upload::Context& ctx, const std::string& uploadID) {
  return cancelUpload(ctx.stop(), uploadID);
}

errors::Error SpeedTestFile::Abort(const upload::Context& ctx, const std::string& uploadID) {
  return cancelUpload(ctx.stop(), uploadID);
}

errors::Result<std::unique_ptr<upload::Hash>> SpeedTestFile::Hasher() { return upload::NewMD5(); }

// Copies at most n bytes from offset on. A short read gives its bytes together with the
// end-of-input error: with 5242880 bytes, asking for 262144 at 5142880 gives 100000 and the error.
// A read ending exactly at the end reports no error; the next one gives 0 bytes and the error. The
// driver reads each part twice, to hash and to send; no lock is needed, as the buffer stays
// unchanged during the run.
upload::ReadResult SpeedTestFile::ReadAt(char* buffer, std::size_t n, std::int64_t offset) {
  if (offset < 0) return {0, errors::New(fmt::format("negative offset {}", offset))};
  const auto size = static_cast<std::int64_t>(mockFile_.size());
  if (offset >= size) return {0, fsutil::ErrEndOfInput};
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), size - offset));
  std::memcpy(buffer, mockFile_.data() + offset, count);
  if (static_cast<std::int64_t>(count) < static_cast<std::int64_t>(n)) return {count, fsutil::ErrEndOfInput};
  return {count, nullptr};
}

}  // namespace zv::zvuploader::speedtest
