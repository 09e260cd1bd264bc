#include "zvuploader/file/file.h"

// Unfinished: the file upload is being written; every operation reports so.
namespace zv::zvuploader::file {

class Params {};

void SetLogger(Logger) {}
std::shared_ptr<ProgressTracker> trackerOf(std::shared_ptr<progress::Tracker>) { return nullptr; }
Option WithWorkPool(std::shared_ptr<workpool::WorkPool>) { return [](File&) {}; }
Option WithTags(std::optional<std::vector<std::string>>) { return [](File&) {}; }
Option WithConflictResolution(std::string) { return [](File&) {}; }
Option WithPartSize(std::int64_t) { return [](File&) {}; }
Option WithDestinationFolder(std::string) { return [](File&) {}; }
Option WithMetadata(std::map<std::string, std::string>) { return [](File&) {}; }
Option WithSpeedLimit(std::int64_t) { return [](File&) {}; }
Option WithSpeedLimiter(std::shared_ptr<ratelimit::TokenBucket>) { return [](File&) {}; }
Option WithProcessUploadID(std::function<errors::Error(const std::string&)>) { return [](File&) {}; }
Option WithMetrics(std::shared_ptr<Metrics>) { return [](File&) {}; }
Option WithFileTag(std::string) { return [](File&) {}; }
Option WithProgressTracker(std::shared_ptr<ProgressTracker>) { return [](File&) {}; }
Option WithHTTPClient(std::shared_ptr<http::Client>) { return [](File&) {}; }
Option WithClock(clock::Clock&) { return [](File&) {}; }
Option WithMaxRetriesPerPart(int) { return [](File&) {}; }
std::shared_ptr<http::Client> defaultHTTPClient() { return nullptr; }
std::string md5Hex(std::string_view) { return {}; }
std::int64_t calculateUploadedSize(std::int64_t, std::int64_t, const std::vector<std::int64_t>&) { return 0; }

File::File() = default;
File::~File() = default;
errors::Result<std::unique_ptr<File>> File::New(std::shared_ptr<Content>, client::drovan::UploadService&, std::string,
                                                std::string, std::string, std::vector<Option>) {
  return errors::New("file upload not implemented yet");
}
errors::Error File::Upload(std::stop_token) { return errors::New("file upload not implemented yet"); }
const std::string& File::fileTag() const { static const std::string none; return none; }
const std::string& File::conflictResolution() const { return fileTag(); }
std::int64_t File::desiredPartSize() const { return 0; }
const std::string& File::name() const { return fileTag(); }
int File::partWorkers() const { return 0; }

}  // namespace zv::zvuploader::file
