// `upload status`: the stored jobs as one table, oldest first, or the sheet
// of one job. Read from disk only; the cells carry SGR styles whether or not
// standard output is a terminal.
#include <algorithm>
#include <ctime>

#include <fmt/core.h>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"
#include "cmd/upload/upload.h"
#include "lib/console/console.h"
#include "lib/fsutil/fsutil.h"
#include "lib/humanize/humanize.h"
#include "lib/table/plain.h"

namespace zv::cmd::upload {

namespace {

// Keeps a job together with its info, so that sorting and filling the rows need no second read.
struct jobWithInfo {
  std::shared_ptr<jobrepo::Job> job;
  jobrepo::Info info;
};

// The style policy in newMultiJobStatus compares cell text with two of these words, so a word
// changed here must change there too. A stored value other than the three tested shows as
// INITIALIZING.
std::string shownStatus(const std::string& stored) {
  if (stored == "done") return "COMPLETED";
  if (stored == "active") return "RUNNING";
  if (stored == "paused") return "PAUSED";
  return "INITIALIZING";
}

std::int64_t percentOf(std::int64_t processed, std::int64_t size) {
  // A job without bytes counts as fully processed, which also avoids dividing by zero. The cast
  // below cuts the fraction off: 199 of 200 bytes is 99.5 and shows as 99.
  if (size == 0) return 100;
  return static_cast<std::int64_t>(static_cast<double>(processed) / static_cast<double>(size) * 100);
}

// Speed and ETA: both "N/A" without a speed; no ETA for a finished job.
std::pair<std::string, std::string> speedAndETA(const jobrepo::Statistics& stats, const jobrepo::Info& info,
                                                const std::string& stored) {
  if (stats.UploadSpeed <= 0) return {"N/A", "N/A"};
  const std::string speed = humanize::humanizeBytes(stats.UploadSpeed) + "ps";
  if (stored == "done") return {speed, "N/A"};
  // Whole seconds, with the fraction dropped: 1000 bytes with 250 processed at 100 per second
  // leave 750 and give 7. The first test has ruled out a zero divisor.
  const std::int64_t seconds = (info.Size - stats.ProcessedSize) / stats.UploadSpeed;
  return {speed, humanize::humanizeDuration(std::chrono::seconds(seconds))};
}

std::string submitted(clock::TimePoint t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&secs, &local);
  // The pattern yields 16 characters for a four-digit year, plus the terminator, so 32 bytes are
  // enough. 9 March 2024 at 07:05 local time gives 09.03.2024 07:05.
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M", &local);
  return buf;
}

// Only one job was asked for, so a failure to read its info or status is an error here, while
// multiJob leaves such a job out and goes on.
errors::Result<table::PlainTable> singleJob(jobrepo::Repo& repo, const std::string& name) {
  auto job = repo.JobByName(name);
  if (!job) {
    if (fsutil::isNotExist(job.error())) return errors::New("Paused upload job not found");
    warnUser(errors::message(job.error()));
    logging::warnf("error searching job name: {}", errors::message(job.error()));
    return errors::New("Cannot read upload jobs folder");
  }
  auto info = (*job)->Info();
  if (!info) {
    logging::warnf("cannot read job info: {}", errors::message(info.error()));
    return errors::New("Cannot read upload job info");
  }
  table::PlainTable t;
  t.columnSeparator("  ");
  t.stylePolicy([](const std::string&, int, int col) { return col == 0 ? table::Style{}.faint() : table::Style{}; });
  auto status = (*job)->Status();
  if (!status) {
    logging::warnf("failed to read job status: {}", errors::message(status.error()));
    return errors::New("Failed to read upload job status");
  }
  // A runner killed between a file's outcome and its count left them apart.
  if (*status == "paused") {
    if (auto err = (*job)->RepairCounts()) logging::warnf("cannot check job counts: {}", errors::message(err));
  }
  // Taken after the repair so that the corrected counts are shown, and taken once so that the
  // counts, percentage and speed below come from the same reading.
  const jobrepo::Statistics stats = (*job)->Statistics();
  const auto [speed, eta] = speedAndETA(stats, *info, *status);
  // Failed and skipped files count as dealt with: of 10 files, 6 uploaded, 1 failed and 1 skipped
  // leave 2.
  const std::int64_t remaining = info->Files - stats.SuccessfulUploads - stats.FailedUploads - stats.Skipped;
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Upload job name:", info->Name},
      {"Status:", shownStatus(*status)},
      {"Log file path:", mustGetZVLogPath()},
      {"Time submitted:", submitted(info->CreatedAt)},
      {"Command:", info->Command},
      {"Total files:", std::to_string(info->Files)},
      {"Total size:", humanize::humanizeBytes(info->Size)},
      {"# uploaded:", std::to_string(stats.SuccessfulUploads)},
      {"# skipped:", std::to_string(stats.Skipped)},
      {"# failed:", std::to_string(stats.FailedUploads)},
      {"# remaining:", std::to_string(remaining)},
      {"% processed:", fmt::format("{}%", percentOf(stats.ProcessedSize, info->Size))},
      {"Average upload speed:", speed},
      {"ETA", eta},
  };
  // Values can hold text the user typed, such as the job name and the command, so they pass
  // through sanitize; the labels are fixed texts.
  for (const auto& [label, value] : rows) t.addRow({label, console::sanitize(value)});
  return t;
}

struct multiJobStatus {
  table::PlainTable table;

  // The row is added last, so a job whose status cannot be read leaves the table as it was and the
  // caller can go on. The five cells must keep the order of the header row in newMultiJobStatus.
  errors::Error AddRow(jobrepo::Job& job, const jobrepo::Info& info) {
    auto status = job.Status();
    if (!status) return errors::Wrap(status.error(), "cannot get job status");
    const jobrepo::Statistics stats = job.Statistics();
    // Both sizes are brought to one unit, which is why the unit is printed only once, after the
    // second number.
    const auto [scaled, unit] = humanize::alignUnits({stats.ProcessedSize, info.Size});
    const std::string processed = fmt::format("{}% ({:.2f}/{:.2f}{})", percentOf(stats.ProcessedSize, info.Size),
                                              scaled[0], scaled[1], unit);
    const auto [speed, eta] = speedAndETA(stats, info, *status);
    table.addRow({console::sanitize(info.Name), shownStatus(*status), processed, speed, eta});
    return nullptr;
  }
};

multiJobStatus newMultiJobStatus() {
  multiJobStatus m;
  m.table.addRow({"Upload job name", "Status", "Processed", "Average speed", "Estimated time"});
  m.table.hasHeader(true);
  m.table.columnSeparator("  ");
  // Columns count from 0, so 2 is Processed and 3 is Average speed.
  m.table.alignmentPolicy([](const std::string&, int, int col) { return col == 2 || col == 3 ? 1 : 0; });
  // Row 0 is the header. Below it only the Status column is styled: bold for each state, with a
  // colour added for jobs that are being set up or are running.
  m.table.stylePolicy([](const std::string& cell, int row, int col) {
    if (row == 0) return table::Style{}.faint();
    if (col != 1) return table::Style{};
    table::Style s = table::Style{}.bold();
    return cell == "INITIALIZING" || cell == "RUNNING" ? s.foreground(34) : s;
  });
  return m;
}

errors::Result<table::PlainTable> multiJob(jobrepo::Repo& repo) {
  auto opened = openJobs(repo);
  if (!opened) return opened.error();
  std::vector<jobWithInfo> jobs;
  // A job that cannot be read is left out of the table.
  for (auto& job : *opened) {
    auto info = job->Info();
    if (!info) {
      // No info yet: a job whose build has only begun.
      if (!fsutil::isNotExist(info.error())) skipJob(repo, job->ID(), errors::Wrap(info.error(), "cannot read its info"));
      continue;
    }
    // The job is moved out of the opened list here, so the loop variable must not be used after
    // this line.
    jobs.push_back({std::move(job), *info});
  }
  // std::sort is not stable, so jobs with the same creation time may come out in either order.
  std::sort(jobs.begin(), jobs.end(),
            [](const jobWithInfo& a, const jobWithInfo& b) { return a.info.CreatedAt < b.info.CreatedAt; });
  multiJobStatus status = newMultiJobStatus();
  for (const auto& j : jobs) {
    if (auto err = status.AddRow(*j.job, j.info)) {
      warnUser(fmt::format("Skipping upload job folder {}: {}", repo.Folder(j.job->ID()), errors::message(err)));
    }
  }
  return status.table;
}

errors::Error mainUploadStatus(const cli::Args& args) {
  auto setup = openStoreAndQueue("status", nullptr);
  if (!setup) return setup.error();
  // The store and the repository are opened in two steps, so that a repository failure can be
  // logged and given its own text here.
  if (auto err = openRepo(*setup)) {
    logging::warnf("getting job repo failed: {}", errors::message(err));
    return errors::New("Cannot read upload jobs folder");
  }
  jobrepo::Repo& repo = *setup->repo;
  // Runs before the jobs are read, so those it removes are not shown. Removing an expired paused
  // job also tries to cancel its open uploads at the service.
  if (auto err = cleanUploadJobs(repo, kMaxJobAge)) {
    logging::warnf("job cleanup failed: {}", errors::message(err));
    return errors::New("Expired upload job cleanup failed");
  }
  auto t = args.empty() ? multiJob(repo) : singleJob(repo, args[0]);
  if (!t) return t.error();
  auto reader = table::NewReader(*t);
  console::rawOut(reader.str());
  return nullptr;
}

errors::Error checkUploadStatusSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs&) {
  uploaderNotSupportedGlobals(command);
  profileRule();
  if (args.size() > 1) fatalIf(errSilent(), "Expected none or exactly one upload job name");
  if (args.size() == 1 && !isValidUploadName(args[0])) fatalIf(errSilent(), "Upload job name not valid");
  return nullptr;
}

// The main step takes no arguments, so the check lambda keeps a copy here for it.
cli::Args statusArgs;

CommandRecord uploadStatusRecord() {
  CommandRecord r;
  r.parent = "upload";
  r.use = "status [<name>]";
  r.shortDesc = "Display upload status.";
  r.longDesc =
      "Check the status of all upload jobs or only the specified one. Possible statuses for an upload job are: "
      "Initializing, Running, Paused, Completed.";
  r.check = [](cli::Command& c, const cli::Args& args, const FlagSpecs& specs) {
    statusArgs = args;
    return checkUploadStatusSyntax(c, args, specs);
  };
  r.main = [] { return runAction([] { return mainUploadStatus(statusArgs); }); };
  return r;
}

const Registration registration(uploadStatusRecord);

}  // namespace

}  // namespace zv::cmd::upload
