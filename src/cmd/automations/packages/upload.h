// The upload of a package archive: its schema read from the archive, the
// version check, and the multipart upload whose parts go straight to the
// storage URLs the platform hands out, through an HTTP client of their own
// that carries none of the API's headers. A signal watcher aborts an
// unfinished upload at the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "tarnvale/automation.h"

namespace zv::cmd::automations::packages {

// What the ".schema" entry may hold once decompressed.
inline constexpr std::size_t kMaxSchemaBytes = 16 << 20;
// The part size asked for; the platform decides.
inline constexpr std::int64_t kRequestedPartSize = 64 << 20;

// The object of the archive's first root entry ".schema"; none for a JSON null.
errors::Result<tarnvale::RawJSON> loadSchema(const std::string& path);

// Fails when a package of the automation, archived ones included, has the version.
errors::Error validateVersion(tarnvale::Automation& automation, const std::string& version);

// Opens the upload for the archive: its name, size and MD5.
errors::Result<std::shared_ptr<tarnvale::AutomationUpload>> initializeUpload(tarnvale::Automation& automation,
                                                                            const std::string& path);

// The part plan of an upload: the number of parts of size bytes in parts of
// partSize; refused when the platform's values cannot make one.
errors::Result<std::int64_t> partCount(std::int64_t size, std::int64_t partSize);

// Aborts the upload; a failing abort is reported ("Failed to abort upload: <id>") and passed over.
void abortUpload(tarnvale::AutomationUpload& upload);

// From its start until the process ends, an interrupt or terminate signal
// aborts the upload and ends the process with status 1, unless completion
// has already been sent: then the command goes on to its end.
class UploadSignalWatcher {
 public:
  explicit UploadSignalWatcher(std::shared_ptr<tarnvale::AutomationUpload> upload);
  // Called before the completion is sent; a later signal leaves the upload alone.
  void completing();
  // Aborts the upload (abortUpload) unless it is aborted already: a signal
  // and a failing part may both come to it, and the platform takes one abort.
  void abort();

 private:
  struct State {
    std::mutex lock;
    bool completing = false;
    bool aborted = false;
    std::shared_ptr<tarnvale::AutomationUpload> upload;
  };
  std::shared_ptr<State> state_;
};

// Sends the archive's parts and completes the upload.
class PackageUploader {
 public:
  // storage: the transport of the part requests (its stall guard theirs); a
  // libcurl one of its own when null.
  explicit PackageUploader(std::shared_ptr<http::RoundTripper> storage = nullptr);

  errors::Result<tarnvale::AutomationCompleteUpload> uploadPackage(tarnvale::AutomationUpload& upload,
                                                                    const std::string& path,
                                                                    UploadSignalWatcher* watcher);

 private:
  errors::Error uploadPart(tarnvale::AutomationUpload& upload, int partNumber, const std::string& bytes,
                           const tarnvale::AutomationUploadPartUrl& instruction);

  std::shared_ptr<http::RoundTripper> storage_;
};

}  // namespace zv::cmd::automations::packages
