// The upload job repository: one store space per job, named by the job's id.
// Opening the repository clears jobs that an interrupted build left behind.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/clock/clock.h"
#include "lib/errors/errors.h"
#include "lib/logging/logging.h"
#include "zvuploader/jobrepo/fsadapter/fsadapter.h"
#include "zvuploader/jobrepo/records.h"

namespace zv::zvuploader::jobrepo {

extern const errors::Error ErrJobNotFound;        // "job not found"
extern const errors::Error ErrJobAlreadyDone;     // "job already done"
extern const errors::Error ErrJobAlreadyStarted;  // "job already started"
extern const errors::Error ErrNotAllowed;         // "not allowed"
// A job of a store version above ours: read by none of our operations and
// left as it is.
extern const errors::Error ErrNewerVersion;  // "written by a newer version of the program"

// The persistence version this build writes.
constexpr std::int64_t kVersion = 2;

// Receives the repository's lines; must accept lines from several threads.
using Logger = logging::LineLogger;

class Job;
class JobBuilder;

// What a repository and its jobs share: the store, the logger and the clock.
struct Context {
  std::shared_ptr<fsadapter::FsAdapter> adapter;
  std::shared_ptr<const Logger> logger;  // never null
  clock::Clock* clock = nullptr;

  void log(logging::Level level, std::string_view line) const { (*logger)(level, line); }
};

class Repo {
 public:
  // Runs housekeeping, which logs the jobs it skips to logger (when given);
  // its failure instead of a repository.
  static errors::Result<Repo> Open(std::shared_ptr<fsadapter::FsAdapter> adapter, Logger logger = {},
                                   clock::Clock& clock = clock::system());

  // Jobs opened or built afterwards write there; an empty logger is ignored.
  void SetLogger(Logger logger);

  errors::Result<std::vector<std::string>> ListJobs();
  errors::Result<std::shared_ptr<jobrepo::Job>> Job(const std::string& id);
  // The job whose info holds the name. When none does and some job's info
  // cannot be read, the failure names that job's folder: the name may be
  // its own.
  errors::Result<std::shared_ptr<jobrepo::Job>> JobByName(const std::string& name);
  // As JobByName, without opening the job: a damaged job is found too.
  errors::Result<std::string> JobIDByName(const std::string& name);
  errors::Result<jobrepo::Info> InfoOf(const std::string& id);
  // Deletes a job that cannot be opened, unless it is of a newer version or
  // its lock is held; the uploads in flight that its state still shows.
  errors::Result<std::map<std::int64_t, Upload>> RemoveDamaged(const std::string& id);
  // The job's folder, as the user knows it.
  std::string Folder(const std::string& id) const;
  errors::Result<std::unique_ptr<JobBuilder>> NewJobBuilder(const std::string& name, const std::string& project,
                                                            const std::string& folder,
                                                            const std::string& conflictResolution,
                                                            const std::string& command,
                                                            std::optional<std::vector<std::string>> tags,
                                                            const std::string& profile, std::int64_t partSize,
                                                            std::int64_t speedLimit);

  const Context& context() const { return ctx_; }

 private:
  explicit Repo(Context ctx) : ctx_(std::move(ctx)) {}
  errors::Error housekeep();
  // Removes a job left over by a build whose process is gone.
  void removeLeftOver(const std::string& id);
  // skipUnreadable: a job whose info cannot be read is passed over with a
  // WARN line instead of failing the search.
  errors::Result<std::string> findByName(const std::string& name, bool skipUnreadable);

  Context ctx_;
};

// Opens a stored job: its version (migrated when older), then its counters.
errors::Result<std::shared_ptr<Job>> openJob(const Context& ctx, const std::string& id);

// Moves a job's stored data from one persistence version to another.
errors::Error migrate(fsadapter::FsAdapter& adapter, const std::string& id, std::int64_t from, std::int64_t to);

// The name of a job built without one: Tue_20Jul2021_093012 in local time.
std::string defaultJobName(clock::TimePoint now);

}  // namespace zv::zvuploader::jobrepo
