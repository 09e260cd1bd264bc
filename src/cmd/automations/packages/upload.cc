/*
 * Reads the schema out of a package archive, refuses a version already in use, and sends the
 * archive to storage in numbered parts. initializeUpload yields the upload object that
 * uploadPackage works through, and a signal watcher may guard that same object meanwhile. Each
 * part is hashed, given its own URL by the platform, sent, and reported back before the next is
 * read. uploadPackage returns its errors without aborting the upload; that is left to its caller.
 */
#include "cmd/automations/packages/upload.h"

#include <signal.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>

#include "cmd/kit/error.h"
#include "cmd/kit/signals.h"
#include "lib/json/jsondoc.h"
#include "lib/md5/md5.h"
#include "lib/nesting/nesting.h"

namespace zv::cmd::automations::packages {

namespace {

// A hostile archive may claim any number of entries.
constexpr long kMaxEntries = 1 << 20;

// Closes the archive on each return path of loadSchema. A unique_ptr does not call its deleter for
// null, so a failed open closes nothing.
struct ZipCloser {
  void operator()(unzFile zip) const { unzClose(zip); }
};
using Zip = std::unique_ptr<std::remove_pointer_t<unzFile>, ZipCloser>;

// Positions the archive at its first root entry named ".schema"; false when there is none.
errors::Result<bool> findSchemaEntry(unzFile zip, const std::string& path) {
  int rc = unzGoToFirstFile(zip);
  // Stopping at the cap leaves rc at UNZ_OK, so the result is the same as for an archive without
  // the entry.
  for (long n = 0; rc == UNZ_OK && n < kMaxEntries; ++n, rc = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return errors::New("zip: cannot read the directory of " + path);
    }
    // The full entry name is compared, so "src/.schema" does not match. The length test rejects a
    // longer name with a zero byte after ".schema", which strcmp alone would take as equal.
    if (std::strcmp(name, ".schema") == 0 && info.size_filename == 7) return true;
  }
  // Running off the end of the directory is the normal way out; any other code means that it could
  // not be walked.
  if (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE) return errors::New("zip: cannot read the directory of " + path);
  return false;
}

}  // namespace

errors::Result<tarnvale::RawJSON> loadSchema(const std::string& path) {
  Zip zip(unzOpen64(path.c_str()));
  if (!zip) return errors::New("zip: not a valid zip file: " + path);
  auto found = findSchemaEntry(zip.get(), path);
  if (!found) return found.error();
  if (!*found) return errors::New("Missing .schema file on path " + path + ".");
  if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return errors::New("zip: cannot open .schema in " + path);

  // Read one byte past the cap, to tell a full entry from a longer one.
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    int n = unzReadCurrentFile(zip.get(), buffer, sizeof buffer);
    if (n <= 0) break;  // an error keeps what was read
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Tested after each append, so memory use stays within the cap plus one 64 KiB buffer,
    // whatever size the archive claims for the entry.
    if (bytes.size() > kMaxSchemaBytes) {
      unzCloseCurrentFile(zip.get());
      return errors::New("the .schema entry of " + path + " is larger than 16 MiB");
    }
  }
  unzCloseCurrentFile(zip.get());

  // The nesting check comes before the parser gets to see the text.
  if (auto err = nesting::checkJSONText(bytes)) return errors::New(".schema: " + errors::message(err));
  const auto doc = json::JSONDocument::parse(bytes);
  if (!doc) return errors::New(".schema: " + errors::message(doc.error()));
  const json::JSONValue root = doc->root();
  if (root.isNull()) return tarnvale::RawJSON();
  if (!root.isObject()) return errors::New(std::string("json: cannot unmarshal ") + root.typeName() + " into an object");
  // Sent with its numbers as written.
  auto kept = tarnvale::RawJSON::of(root);
  if (!kept) return errors::New(".schema: " + errors::message(kept.error()));
  return kept;
}

errors::Error validateVersion(tarnvale::Automation& automation, const std::string& version) {
  auto packages = automation.GetPackages(true);
  if (!packages) return packages.error();
  for (const auto& p : *packages) {
    // Versions are compared as plain text: "1.0" and "1.0.0" count as different.
    if (p->GetVersion() == version) return errors::New("Code package with version " + version + " already exists.");
  }
  return nullptr;
}

errors::Result<std::shared_ptr<tarnvale::AutomationUpload>> initializeUpload(tarnvale::Automation& automation,
                                                                            const std::string& path) {
  // The hash and the size come from separate looks at the file, so it must not change in between.
  auto md5 = md5::hexOfFile(path);
  if (!md5) return md5.error();
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return errors::New("stat " + path + ": " + ec.message());
  // Just the last path component is sent: "build/pkg.zip" gives "pkg.zip".
  const std::string name = std::filesystem::path(path).filename().string();
  return automation.InitializePackageUpload(name, static_cast<std::int64_t>(size), kRequestedPartSize, *md5);
}

errors::Result<std::int64_t> partCount(std::int64_t size, std::int64_t partSize) {
  if (size < 0) return errors::New("the platform gave the upload a size of " + std::to_string(size) + " bytes");
  // Tested before the part size, so an empty upload is accepted with any part size and has no
  // parts.
  if (size == 0) return std::int64_t{0};
  if (partSize <= 0) {
    return errors::New("the platform gave the upload a part size of " + std::to_string(partSize) + " bytes");
  }
  // Rounds up without adding to size first, which could overflow. 150 MiB in parts of 64 MiB gives
  // 2 full parts and a remainder, so 3.
  const std::int64_t parts = size / partSize + (size % partSize != 0);
  // Part numbers are passed on as int, so a larger count could not be numbered.
  if (parts > INT_MAX) return errors::New("the upload would need " + std::to_string(parts) + " parts");
  return parts;
}

void abortUpload(tarnvale::AutomationUpload& upload) {
  if (errors::Error err = upload.Abort()) errorIf(err, "Failed to abort upload: " + upload.GetUploadId());
}

UploadSignalWatcher::UploadSignalWatcher(std::shared_ptr<tarnvale::AutomationUpload> upload)
    : state_(std::make_shared<State>()) {
  state_->upload = std::move(upload);
  auto notification = signalTrap({SIGINT, SIGTERM});
  // The thread is detached and may outlive the watcher, so it holds its own share of the state.
  std::thread([state = state_, notification] {
    notification->wait();
    std::lock_guard lock(state->lock);
    // Once completion is on its way, the package's fate is the command's to tell.
    if (state->completing) return;
    if (!state->aborted) abortUpload(*state->upload);
    // With the lock held to the end: a failure on the command's thread waits in abort().
    exitProcess(1);
  }).detach();
}

void UploadSignalWatcher::abort() {
  std::lock_guard lock(state_->lock);
  if (state_->aborted) return;
  // Set before the attempt and never reset, so a failed abort is not tried again. The lock is held
  // during the call, so the signal thread waits and then exits without a second abort.
  state_->aborted = true;
  abortUpload(*state_->upload);
}

void UploadSignalWatcher::completing() {
  // If a signal is already being handled, this blocks until the process ends, so no completion
  // follows that abort.
  std::lock_guard lock(state_->lock);
  state_->completing = true;
}

PackageUploader::PackageUploader(std::shared_ptr<http::RoundTripper> storage)
    : storage_(storage ? std::move(storage) : http::newCurlTransport()) {}

errors::Result<tarnvale::AutomationCompleteUpload> PackageUploader::uploadPackage(tarnvale::AutomationUpload& upload,
                                                                                   const std::string& path,
                                                                                   UploadSignalWatcher* watcher) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return errors::New("open " + path + ": " + std::strerror(errno));
  const std::int64_t size = upload.GetSize();
  const std::int64_t partSize = upload.GetPartSize();
  auto parts = partCount(size, partSize);
  if (!parts) return parts.error();
  // The parts are read from the file: a size it cannot give is refused before anything is sent.
  std::error_code ec;
  const auto onDisk = std::filesystem::file_size(path, ec);
  if (ec) return errors::New("stat " + path + ": " + ec.message());
  // partCount has already refused negative sizes, so the cast to unsigned cannot wrap.
  if (static_cast<std::uintmax_t>(size) > onDisk) {
    return errors::New("the archive " + path + " is shorter than the upload's " + std::to_string(size) + " bytes");
  }

  std::string part;
  std::int64_t offset = 0;
  for (std::int64_t i = 1; i <= *parts; ++i) {
    // One part in memory at a time: up to the part size, less at the end.
    const std::int64_t want = std::min(partSize, size - offset);
    try {
      part.resize(static_cast<std::size_t>(want));
    } catch (const std::bad_alloc&) {
      return errors::New("a part of " + std::to_string(want) + " bytes does not fit in memory");
    }
    in.read(part.data(), static_cast<std::streamsize>(want));
    // A read may deliver less than asked; the part shrinks to what came, and offset later advances
    // by that amount.
    part.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return errors::New("read " + path + ": " + std::strerror(errno));
    if (part.empty()) return errors::New("the archive " + path + " is shorter than the upload's " +
                                         std::to_string(size) + " bytes");
    // A short read sets the end and fail bits; left set, they would make the next read deliver
    // nothing.
    in.clear();

    const int number = static_cast<int>(i);
    auto partMd5 = md5::hexOf(part);
    if (!partMd5) return partMd5.error();
    auto instruction = upload.GetUploadPartUrl(number, *partMd5);
    if (!instruction) return instruction.error();
    if (errors::Error err = uploadPart(upload, number, part, *instruction)) return err;
    offset += static_cast<std::int64_t>(part.size());
  }
  // Must come before Complete(): a signal in between would otherwise abort an upload that is being
  // completed.
  if (watcher) watcher->completing();
  return upload.Complete();
}

errors::Error PackageUploader::uploadPart(tarnvale::AutomationUpload& upload, int partNumber,
                                          const std::string& bytes,
                                          const tarnvale::AutomationUploadPartUrl& instruction) {
  http::Request request;
  request.method = instruction.GetMethod();
  request.url = instruction.GetUrl();
  if (request.url.empty()) return errors::New("the platform gave part " + std::to_string(partNumber) + " no URL");
  for (const auto& [name, value] : instruction.GetHeaders()) request.headers.set(name, value);
  std::size_t sent = 0;
  // Copies the next piece on each call and returns 0 once all is sent: 10 bytes with a 4-byte
  // buffer go as 4, 4, 2, 0. It refers to locals of this call, so the request must not be used
  // after it returns.
  request.bodySource = [&bytes, &sent](char* buffer, std::size_t n) {
    const std::size_t count = std::min(n, bytes.size() - sent);
    std::memcpy(buffer, bytes.data() + sent, count);
    sent += count;
    return count;
  };
  request.bodyLength = static_cast<std::int64_t>(bytes.size());
  // The storage's answer body is not needed.
  request.bodySink = [](std::string_view) { return true; };

  auto response = storage_->roundTrip(request);
  if (!response) return response.error();
  const auto& codes = instruction.GetSuccessCodes();
  // Success is what the platform listed for this part, not a fixed 2xx range; with an empty list
  // no status passes.
  if (std::find(codes.begin(), codes.end(), response->status) == codes.end()) {
    return errors::New("Failed to upload automation part.");
  }
  std::map<std::string, std::string> reported;
  for (const auto& name : instruction.GetReportHeaders()) {
    auto value = response->headers.get(name);
    // An empty header value counts as missing, so each requested header is reported with content
    // or the part fails.
    if (!value || value->empty()) return errors::New("Upload response header `" + name + "` not found.");
    reported[name] = *value;
  }
  return upload.ReportPart(partNumber, &reported);
}

}  // namespace zv::cmd::automations::packages
