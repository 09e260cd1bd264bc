/*
 * Answers calls on the Uploader with fixed results: New and Upload return an error, trackingOf
 * returns a null pointer, and SetLogger drops the logger it is given. A caller of New has to check
 * the result, since no Uploader comes with it.
 */
#include "zvuploader/zvuploader/uploader.h"

// Unfinished: the runner is being written; Upload reports so.
namespace zv::zvuploader {

const errors::Error ErrFilesFailed = errors::NewPlain("the job stays paused for a resume");

struct Uploader::Impl {};

std::shared_ptr<TrackingService> trackingOf(std::shared_ptr<tracking::Tracking>) { return nullptr; }

Uploader::Uploader() = default;
Uploader::~Uploader() = default;

errors::Result<std::unique_ptr<Uploader>> Uploader::New(std::shared_ptr<jobrepo::Job>, client::drovan::UploadService&,
                                                        std::shared_ptr<TrackingService>, Seams) {
  return errors::New("upload runner not implemented yet");
}

void Uploader::SetLogger(Logger) {}

errors::Error Uploader::Upload(std::stop_token) { return errors::New("upload runner not implemented yet"); }

}  // namespace zv::zvuploader
