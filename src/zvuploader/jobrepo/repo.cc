#include "zvuploader/jobrepo/repo.h"

#include <charconv>
#include <ctime>

#include <fmt/core.h>

#include "lib/fsutil/fsutil.h"
#include "lib/uuid/uuid.h"
#include "zvuploader/jobrepo/builder.h"
#include "zvuploader/jobrepo/job.h"

namespace zv::zvuploader::jobrepo {

const errors::Error ErrJobNotFound = errors::NewPlain("job not found");
const errors::Error ErrJobAlreadyDone = errors::NewPlain("job already done");
const errors::Error ErrJobAlreadyStarted = errors::NewPlain("job already started");
const errors::Error ErrNotAllowed = errors::NewPlain("not allowed");
const errors::Error ErrNewerVersion = errors::NewPlain("written by a newer version of the program");

namespace {

std::shared_ptr<const Logger> discardLogger() {
  static const auto discard = std::make_shared<const Logger>([](logging::Level, std::string_view) {});
  return discard;
}

errors::Result<std::int64_t> parseVersion(const std::string& text) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return errors::New(fmt::format("decoding version string ({}) to number failed", text));
  }
  return v;
}

errors::Result<Statistics> readStatistics(fsadapter::FsAdapter& adapter, const std::string& id) {
  auto raw = adapter.Get(id, "statistics");
  if (!raw) {
    if (fsutil::isNotExist(raw.error())) return Statistics{};
    return raw.error();
  }
  return decodeStatistics(*raw);
}

errors::Error migration1(fsadapter::FsAdapter& adapter, const std::string& id) {
  auto stats = readStatistics(adapter, id);
  if (!stats) return errors::Wrap(stats.error(), "reading statistics failed");
  stats->ProcessedSize = stats->UploadedSize;
  if (auto err = adapter.Set(id, "statistics", encodeStatistics(*stats))) return err;
  return adapter.Set(id, "version", "2");
}

}  // namespace

errors::Error migrate(fsadapter::FsAdapter& adapter, const std::string& id, std::int64_t from, std::int64_t to) {
  if (from > to) {
    return errors::New(
        fmt::format("source version({}) greater than target version({}), possible outdated binary", from, to));
  }
  if (from < 1 || from > kVersion) return errors::New(fmt::format("unknown 'from' version: {}", from));
  if (to < 1 || to > kVersion) return errors::New(fmt::format("unknown 'to' version: {}", to));
  for (std::int64_t v = from; v < to; ++v) {
    errors::Error err;
    if (v == 1) err = migration1(adapter, id);
    if (err) return errors::New(fmt::format("migration from version {} to version {} failed", v, v + 1));
  }
  return nullptr;
}

errors::Result<std::shared_ptr<Job>> openJob(const Context& ctx, const std::string& id) {
  auto raw = ctx.adapter->Get(id, "version");
  if (!raw) return raw.error();
  auto version = parseVersion(*raw);
  if (!version) return version.error();
  // A job written by a newer build is refused rather than read as ours.
  if (*version > kVersion) return errors::Wrap(ErrNewerVersion, fmt::format("store version {}", *version));
  if (*version != kVersion) {
    if (auto err = migrate(*ctx.adapter, id, *version, kVersion)) {
      return errors::Wrap(err, "persistence migration failed");
    }
  }
  auto stats = readStatistics(*ctx.adapter, id);
  if (!stats) return stats.error();
  return std::make_shared<Job>(ctx, id, *stats);
}

std::string defaultJobName(clock::TimePoint now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%a_%d%b%Y_%H%M%S", &tm);
  return buf;
}

errors::Result<Repo> Repo::Open(std::shared_ptr<fsadapter::FsAdapter> adapter, Logger logger, clock::Clock& clock) {
  Repo repo(Context{std::move(adapter), discardLogger(), &clock});
  repo.SetLogger(std::move(logger));
  if (auto err = repo.housekeep()) return err;
  return repo;
}

void Repo::SetLogger(Logger logger) {
  if (logger) ctx_.logger = std::make_shared<const Logger>(std::move(logger));
}

errors::Result<std::vector<std::string>> Repo::ListJobs() { return ctx_.adapter->Spaces(); }

errors::Result<std::shared_ptr<jobrepo::Job>> Repo::Job(const std::string& id) { return openJob(ctx_, id); }

errors::Error Repo::housekeep() {
  auto spaces = ctx_.adapter->Spaces();
  if (!spaces) return spaces.error();
  for (const auto& id : *spaces) {
    auto job = openJob(ctx_, id);
    if (!job) {
      // A space without "version" is not a job (or one whose build has only
      // begun); a job that cannot be read is left for the user to see.
      if (!fsutil::isNotExist(job.error())) {
        ctx_.log(logging::Level::Warn,
                 fmt::format("Skipping upload job folder {}: {}", Folder(id), errors::message(job.error())));
      }
      continue;
    }
    // The stored status is read without taking the job lock, so that
    // housekeeping never stands in the way of a resume elsewhere.
    auto status = ctx_.adapter->Get(id, "status");
    if (!status && !fsutil::isNotExist(status.error())) {
      ctx_.log(logging::Level::Warn,
               fmt::format("Skipping upload job folder {}: {}", Folder(id), errors::message(status.error())));
      continue;
    }
    if (!status || *status == "init") removeLeftOver(id);
  }
  return nullptr;
}

void Repo::removeLeftOver(const std::string& id) {
  // The lock is held across the delete, so no builder can take the job meanwhile.
  if (ctx_.adapter->Protect(id, "lock")) return;
  // The status was read without the lock: a build that ended in between has
  // left "init" and released the lock, and its job stays.
  auto status = ctx_.adapter->Get(id, "status");
  if (status ? *status != "init" : !fsutil::isNotExist(status.error())) {
    ctx_.adapter->Unprotect(id, "lock");
    return;
  }
  if (auto err = ctx_.adapter->DelSpace(id)) {
    ctx_.log(logging::Level::Warn, fmt::format("Removing unfinished job {} failed: {}", id, errors::message(err)));
  }
  ctx_.adapter->Unprotect(id, "lock");
}

std::string Repo::Folder(const std::string& id) const { return ctx_.adapter->dir() + "/" + id; }

errors::Result<jobrepo::Info> Repo::InfoOf(const std::string& id) {
  auto raw = ctx_.adapter->Get(id, "info");
  if (!raw) return raw.error();
  return decodeInfo(*raw);
}

errors::Result<std::string> Repo::findByName(const std::string& name, bool skipUnreadable) {
  auto spaces = ctx_.adapter->Spaces();
  if (!spaces) return spaces.error();
  errors::Error unreadable;
  for (const auto& id : *spaces) {
    // Only the info is read: a job found by its name may be damaged
    // otherwise, and its caller decides what to do with it.
    auto info = InfoOf(id);
    if (info) {
      if (info->Name == name) return id;
      continue;
    }
    // No "info" yet: a job whose build has only begun, or no job at all.
    if (fsutil::isNotExist(info.error())) continue;
    if (skipUnreadable) {
      ctx_.log(logging::Level::Warn, fmt::format("Skipping upload job folder {}: cannot read its info: {}", Folder(id),
                                                 errors::message(info.error())));
    } else if (!unreadable) {
      unreadable = errors::Wrap(info.error(), "cannot read the info of upload job folder " + Folder(id));
    }
  }
  if (unreadable) return unreadable;
  return errors::Wrap(fsutil::ErrNotExist, fmt::format("job named \"{}\"", name));
}

errors::Result<std::string> Repo::JobIDByName(const std::string& name) { return findByName(name, false); }

errors::Result<std::shared_ptr<jobrepo::Job>> Repo::JobByName(const std::string& name) {
  auto id = JobIDByName(name);
  if (!id) return id.error();
  auto job = openJob(ctx_, *id);
  if (!job) return errors::Wrap(job.error(), "upload job folder " + Folder(*id));
  return job;
}

errors::Result<std::map<std::int64_t, Upload>> Repo::RemoveDamaged(const std::string& id) {
  fsadapter::FsAdapter& store = *ctx_.adapter;
  auto version = store.Get(id, "version");
  if (version) {
    auto v = parseVersion(*version);
    if (v && *v > kVersion) return errors::Wrap(ErrNewerVersion, fmt::format("store version {}", *v));
  }
  // Held: the job is being built or run, whatever its files say.
  if (errors::Error err = store.Protect(id, "lock")) return fsutil::isExist(err) ? ErrJobAlreadyStarted : err;
  std::map<std::int64_t, Upload> inFlight;
  if (auto raw = store.Get(id, "state")) {
    if (auto state = decodeState(*raw)) inFlight = std::move(state->Tasks);
  }
  errors::Error err = store.DelSpace(id);
  store.Unprotect(id, "lock");
  if (err) return err;
  ctx_.log(logging::Level::Info, fmt::format("Job {} removed", id));
  return inFlight;
}

errors::Result<std::unique_ptr<JobBuilder>> Repo::NewJobBuilder(
    const std::string& name, const std::string& project, const std::string& folder,
    const std::string& conflictResolution, const std::string& command, std::optional<std::vector<std::string>> tags,
    const std::string& profile, std::int64_t partSize, std::int64_t speedLimit) {
  const clock::TimePoint now = ctx_.clock->now();
  const std::string jobName = name.empty() ? defaultJobName(now) : name;
  // Builds elsewhere wait from the name's search until this job's info is
  // stored, so that no two jobs take one name.
  fsadapter::FsAdapter& store = *ctx_.adapter;
  auto named = store.LockStore();
  if (!named) return named.error();
  // A job whose info cannot be read does not stop a new one: its name is
  // lost to the user as well.
  auto existing = findByName(jobName, true);
  if (existing || !fsutil::isNotExist(existing.error())) return errors::New("job name is not unique");

  std::optional<std::string> id;
  for (int attempt = 0; attempt < 5 && !id; ++attempt) id = uuid::newV4();
  if (!id) return errors::New("failed to generate UUID");

  // The space is locked before anything makes it look like a job, so that
  // housekeeping elsewhere never takes it for a left-over build.
  if (auto err = store.MakeSpace(*id)) return err;
  if (auto err = store.Protect(*id, "lock")) {
    store.DelSpace(*id);
    return err;
  }
  jobrepo::Info info;
  info.Name = jobName;
  info.Project = project;
  info.Folder = folder;
  info.ConflictResolution = conflictResolution;
  info.Command = command;
  info.CreatedAt = now;
  info.Profile = profile;
  info.PartSize = partSize;
  info.SpeedLimit = speedLimit;
  info.Tags = std::move(tags);
  errors::Error err = store.SetNX(*id, "status", "init");
  if (!err) err = store.Set(*id, "version", std::to_string(kVersion));
  if (!err) err = store.Set(*id, "info", encodeInfo(info));
  if (err) {
    store.DelSpace(*id);
    store.Unprotect(*id, "lock");
    return err;
  }
  ctx_.log(logging::Level::Info, "Creating new job: " + *id);
  return std::make_unique<JobBuilder>(*this, *id, std::move(info));
}

}  // namespace zv::zvuploader::jobrepo
