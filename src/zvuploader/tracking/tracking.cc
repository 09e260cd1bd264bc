/*
 * Keeps usage events in a stored list and delivers them later. Enqueue only appends an encoded
 * statement, while Sync holds a lock key, renames the queue to the batch key and sends that list
 * from its tail. The list is cut after each accepted batch and deleted after the last, so what is
 * stored is what still has to go. An event can therefore be sent twice, when the upload succeeds
 * but the cut after it fails.
 */
#include "zvuploader/tracking/tracking.h"

#include <fmt/core.h>

#include <mutex>

#include "lib/fsutil/fsutil.h"

namespace zv::zvuploader::tracking {

const errors::Error ErrNoClient = errors::NewPlain("drovan client not set");

namespace {

// Shared by every Tracking object in the process; SetLogger swaps its target.
logging::SwappableLogger packageLogger;

void log(logging::Level level, std::string_view line) { packageLogger(level, line); }

// Passes each call on unchanged to the file store, so that Tracking depends on Adapter alone and
// can run on another store.
class storeAdapter final : public Adapter {
 public:
  explicit storeAdapter(std::shared_ptr<fsadapter::FsAdapter> store) : store_(std::move(store)) {}
  errors::Error Del(const std::string& s, const std::string& k) override { return store_->Del(s, k); }
  errors::Result<std::int64_t> LLen(const std::string& s, const std::string& k) override { return store_->LLen(s, k); }
  errors::Error LRange(const std::string& s, const std::string& k, std::int64_t start, std::int64_t stop,
                       std::vector<std::string>& out) override {
    return store_->LRange(s, k, start, stop, out);
  }
  errors::Result<std::string> LIndex(const std::string& s, const std::string& k, std::int64_t i) override {
    return store_->LIndex(s, k, i);
  }
  errors::Error LTrim(const std::string& s, const std::string& k, std::int64_t count) override {
    return store_->LTrim(s, k, count);
  }
  errors::Error Protect(const std::string& s, const std::string& k) override { return store_->Protect(s, k); }
  errors::Error RPush(const std::string& s, const std::string& k, std::string_view e) override {
    return store_->RPush(s, k, e);
  }
  errors::Error RenameNX(const std::string& s, const std::string& k, const std::string& n) override {
    return store_->RenameNX(s, k, n);
  }
  errors::Error Unprotect(const std::string& s, const std::string& k) override { return store_->Unprotect(s, k); }

 private:
  std::shared_ptr<fsadapter::FsAdapter> store_;
};

}  // namespace

void SetLogger(Logger logger) { packageLogger.set(std::move(logger)); }

std::shared_ptr<Adapter> adapterOf(std::shared_ptr<fsadapter::FsAdapter> store) {
  return std::make_shared<storeAdapter>(std::move(store));
}

// The clock is held by reference and must outlive the object.
Tracking::Tracking(std::shared_ptr<Adapter> adapter, std::shared_ptr<client::drovan::Client> client, clock::Clock& clock)
    : adapter_(std::move(adapter)), drovan_(std::move(client)), clock_(clock) {}

Tracking Tracking::New(std::shared_ptr<fsadapter::FsAdapter> store, std::shared_ptr<client::drovan::Client> client) {
  return Tracking(adapterOf(std::move(store)), std::move(client));
}

// Needs neither client nor lock, so it also works where the client is null. The event is stamped
// now, not when it is sent; "start" is stored as "zv.start".
errors::Error Tracking::Enqueue(const std::string& eventName, const std::map<std::string, std::string>& context) {
  client::drovan::Statement statement{kEventPrefix + eventName, context, {clock_.now()}};
  auto element = client::drovan::encodeJSON(statement);
  if (!element) return errors::New("encoding usage event: " + errors::message(element.error()));
  return adapter_->RPush(kSpace, kQueueKey, *element);
}

errors::Error Tracking::Sync(std::stop_token ctx) {
  if (!drovan_) return ErrNoClient;
  if (errors::Error err = adapter_->Protect(kSpace, kLockKey)) {
    if (fsutil::isExist(err)) return nullptr;  // another process is sending
    if (fsutil::isNotExist(err)) return nullptr;  // no space yet: nothing was ever queued
    return err;
  }
  // The lock is released whether or not the send worked, and the send's error wins over one from
  // the release.
  errors::Error err = sendBatches(ctx);
  errors::Error released = adapter_->Unprotect(kSpace, kLockKey);
  return err ? err : released;
}

errors::Error Tracking::sendBatches(std::stop_token ctx) {
  if (errors::Error err = adapter_->RenameNX(kSpace, kQueueKey, kBatchKey)) {
    if (fsutil::isNotExist(err)) return nullptr;  // nothing queued
    // A batch file left by a failed send goes first; newer events wait.
    if (!fsutil::isExist(err)) return err;
  }
  auto length = adapter_->LLen(kSpace, kBatchKey);
  if (!length) return length.error();
  // Works from the end so that sent elements can be cut off the tail without renumbering the rest.
  // With 250 elements it reads 151..250 and trims to 150, reads 51..150 and trims to 50, then
  // reads 1..50 and leaves the loop.
  for (std::int64_t n = *length; n >= 1; n -= kBatchSize) {
    const std::int64_t k = std::min(n, kBatchSize);
    auto batch = readBatch(n - k + 1, n);
    if (!batch) return batch.error();
    // When every element of the range was dropped there is nothing to send, but the range is still
    // trimmed away.
    if (!batch->empty()) {
      if (errors::Error err = drovan_->TrackingService->Upload(ctx, *batch)) return err;
    }
    // The last round, with n at 100 or less, skips the trim because Del removes the whole list.
    if (n > kBatchSize) {
      // Comes after the upload: the other way round, a failed send would lose the batch.
      if (errors::Error err = adapter_->LTrim(kSpace, kBatchKey, n - kBatchSize)) return err;
    }
  }
  return adapter_->Del(kSpace, kBatchKey);
}

errors::Result<std::vector<client::drovan::Statement>> Tracking::readBatch(std::int64_t first, std::int64_t last) {
  std::vector<std::string> elements;
  errors::Error rangeErr = adapter_->LRange(kSpace, kBatchKey, first, last, elements);
  // Optional entries keep each element at its own position, so that the number logged below is
  // right even after a gap.
  std::vector<std::optional<std::string>> read(elements.begin(), elements.end());
  if (rangeErr) {
    // One element did not read back (a write cut short by a crash): take
    // the others one by one.
    read.clear();
    for (std::int64_t i = first; i <= last; ++i) {
      auto element = adapter_->LIndex(kSpace, kBatchKey, i);
      if (element) {
        read.emplace_back(std::move(*element));
        continue;
      }
      // The list ends before last: what has been read so far is the whole batch.
      if (fsutil::isEndOfInput(element.error())) break;
      log(logging::Level::Warn, fmt::format("dropping unreadable usage event {}: {}", i, errors::message(element.error())));
      // The empty entry holds the place: with first at 151, index 3 still means element 154.
      read.emplace_back(std::nullopt);
    }
  }
  std::vector<client::drovan::Statement> statements;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (!read[i]) continue;
    client::drovan::Statement s;
    // A statement that does not decode is skipped and the rest still go out; it leaves the store
    // with its batch.
    if (errors::Error err = client::drovan::decodeJSON(*read[i], s)) {
      log(logging::Level::Warn, fmt::format("dropping undecodable usage event {}: {}", first + static_cast<std::int64_t>(i),
                                            errors::message(err)));
      continue;
    }
    statements.push_back(std::move(s));
  }
  return statements;
}

}  // namespace zv::zvuploader::tracking
