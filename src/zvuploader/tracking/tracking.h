// The usage-event queue: each event is appended at once to a list on disk,
// and Sync sends what is queued to the upload service in batches of at most
// 100, newest first. A send moves the queue aside into a batch file first, so
// that events queued meanwhile wait for the next send and a failed send
// loses nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "client/drovan/drovan.h"
#include "lib/clock/clock.h"
#include "lib/errors/errors.h"
#include "lib/logging/logging.h"
#include "zvuploader/jobrepo/fsadapter/fsadapter.h"

namespace zv::zvuploader::tracking {

inline constexpr char kSpace[] = "cache";
inline constexpr char kQueueKey[] = "statements";
inline constexpr char kBatchKey[] = "statements.preflight";
inline constexpr char kLockKey[] = "statements.preflight.lock";
inline constexpr char kEventPrefix[] = "zv.";
inline constexpr std::int64_t kBatchSize = 100;

// What the queue needs of the store.
class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual errors::Error Del(const std::string& space, const std::string& key) = 0;
  virtual errors::Result<std::int64_t> LLen(const std::string& space, const std::string& key) = 0;
  virtual errors::Error LRange(const std::string& space, const std::string& key, std::int64_t start, std::int64_t stop,
                               std::vector<std::string>& out) = 0;
  // One element; used to read past an element that does not decode.
  virtual errors::Result<std::string> LIndex(const std::string& space, const std::string& key, std::int64_t index) = 0;
  virtual errors::Error LTrim(const std::string& space, const std::string& key, std::int64_t count) = 0;
  virtual errors::Error Protect(const std::string& space, const std::string& key) = 0;
  virtual errors::Error RPush(const std::string& space, const std::string& key, std::string_view element) = 0;
  virtual errors::Error RenameNX(const std::string& space, const std::string& key, const std::string& newKey) = 0;
  virtual errors::Error Unprotect(const std::string& space, const std::string& key) = 0;
};

using Logger = logging::LineLogger;
// The package's lines go nowhere until the upload commands install the log.
void SetLogger(Logger logger);

extern const errors::Error ErrNoClient;  // "drovan client not set"

// The store seen through the queue's Adapter.
std::shared_ptr<Adapter> adapterOf(std::shared_ptr<fsadapter::FsAdapter> store);

class Tracking {
 public:
  // client may be null for commands that only queue.
  Tracking(std::shared_ptr<Adapter> adapter, std::shared_ptr<client::drovan::Client> client,
           clock::Clock& clock = clock::system());

  // The queue in the store rooted at the program folder.
  static Tracking New(std::shared_ptr<fsadapter::FsAdapter> store, std::shared_ptr<client::drovan::Client> client);

  errors::Error Enqueue(const std::string& eventName, const std::map<std::string, std::string>& context);
  errors::Error Sync(std::stop_token ctx);

 private:
  errors::Error sendBatches(std::stop_token ctx);
  // The statements of elements first..last (1-based); elements that do not
  // decode are dropped with a warning, so that one torn write never stalls the queue.
  errors::Result<std::vector<client::drovan::Statement>> readBatch(std::int64_t first, std::int64_t last);

  std::shared_ptr<Adapter> adapter_;
  std::shared_ptr<client::drovan::Client> drovan_;
  clock::Clock& clock_;
};

}  // namespace zv::zvuploader::tracking
