// `upload start`: builds a new job from local paths or a manifest, runs it
// in the foreground under the progress view and prints the summary.
#include <sched.h>

#include <charconv>
#include <thread>

#include <fmt/core.h>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/signals.h"
#include "cmd/kit/validation.h"
#include "cmd/upload/upload.h"
#include "lib/text/text.h"
#include "zvuploader/jobrepo/builder.h"
#include "zvuploader/manifest/manifest.h"

namespace zv::cmd::upload {

namespace {

// Filled by checkUploadStartSyntax and read by the main step, which takes no arguments of its own.
// In the three numbers, 0 stands for not given.
struct uploadStartArgsHolder {
  std::string destination;
  std::string name;
  std::string manifestFile;
  std::int64_t chunkSize = 0;
  std::int64_t parallel = 0;
  std::int64_t speedLimit = 0;
  std::string conflictResolution;
  std::vector<std::string> tags;
  cli::Args inputs;
};

uploadStartArgsHolder& startArgs() {
  // A function-local static is built on the first call, so it does not depend on the order in
  // which namespace-scope objects are initialised.
  static uploadStartArgsHolder holder;
  return holder;
}

// A configuration value as a number; text that is not one reads as 0.
std::int64_t configInt64(const std::string& key) {
  const std::string text = configString(key);
  std::int64_t value = 0;
  // from_chars takes a minus sign but no leading blank or plus sign, and the end test refuses
  // trailing text. So 16 gives 16, while 16k, an empty text and a number too large for 64 bits
  // give 0.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::size_t codePoints(std::string_view text) {
  std::size_t n = 0;
  // In UTF-8 a byte of the form 10xxxxxx continues a character, so counting the other bytes counts
  // code points: é is the two bytes C3 A9 and adds 1. Malformed text is not detected.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

errors::Error checkUploadStartSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = startArgs();
  a.inputs = args;
  a.destination = configString(argsKey("destination"));
  a.chunkSize = configInt64(argsKey("chunk-size"));
  a.speedLimit = configInt64(argsKey("speed-limit"));
  a.manifestFile = configString(argsKey("manifest-file"));
  a.name = configString(argsKey("name"));
  a.parallel = static_cast<int>(configInt64(argsKey("parallel")));
  // The unsigned cast folds both bounds into one test: -1 turns into 4294967295 and is refused.
  // Zero passes and leaves the number of workers to buildJob.
  if (static_cast<std::uint32_t>(a.parallel) > 8) {
    fatalIf(errSilent(), "max_concurrent_requests: allowed values in the range of 1 to 8");
  }
  // Tags are read as a list from the flag itself, not as one configuration text. The limit per tag
  // counts code points, so 64 two-byte letters still pass.
  a.tags = command.flag("tag")->listValue();
  if (a.tags.size() > 32) return errors::New("tags: maximum 32 values.");
  for (const auto& tag : a.tags) {
    if (tag.empty() || codePoints(tag) > 64) return errors::New("tags: maximum 64 characters per tag");
  }
  const bool autorename = configBool(argsKey("autorename")), overwrite = configBool(argsKey("overwrite"));
  if (autorename && overwrite) {
    fatalIf(errSilent(), "Only one of the following flags should be provided: --overwrite, --autorename");
  }
  // The test above has ruled out both flags together, so the order of the two conditions does not
  // matter; with neither flag the mode is skip.
  a.conflictResolution = autorename ? "autorename" : overwrite ? "overwrite" : "skip";
  if (!a.manifestFile.empty() && !args.empty()) {
    fatalIf(errSilent(), "Cannot take input item(s) along with a manifest file");
  }
  // Only a name given by the user is tested; a generated one is taken as it comes.
  if (a.name.empty()) {
    a.name = jobrepo::defaultJobName(std::chrono::system_clock::now());
  } else if (!isValidUploadName(a.name)) {
    fatalIf(errSilent(), "Upload job name not valid");
  }
  // Together with the earlier test for both, this leaves exactly one source of files. buildJob
  // relies on that when it picks the import by manifestFile alone.
  if (a.manifestFile.empty() && args.empty()) {
    fatalIf(errSilent(), "Either manifest file or input item(s) must be provided");
  }
  // Zero means no limit was given and passes. 99999 and negative numbers are refused, and 100000
  // is the lowest value accepted.
  if (a.speedLimit != 0 && a.speedLimit < 100000) fatalIf(errSilent(), "Speed limit must be at least 100000.");
  uploaderNotSupportedGlobals(command);
  logging::infof("Job name: {}", a.name);
  return nullptr;
}

// The options set on the command line, for the "upload_job_started" event.
std::string getOptionalFlags() {
  // The name and the worker count are looked up in the configuration because startArgs no longer
  // tells what was given: the check fills in a missing name and buildJob a missing worker count.
  std::vector<std::string> set;
  if (configInt64(argsKey("chunk-size")) != 0) set.push_back("chunk-size");
  if (!configString(argsKey("name")).empty()) set.push_back("name");
  if (!configString(argsKey("manifest-file")).empty()) set.push_back("manifest-file");
  if (configInt64(argsKey("speed-limit")) != 0) set.push_back("speed-limit");
  if (configInt64(argsKey("parallel")) != 0) set.push_back("parallel");
  if (configBool(argsKey("overwrite"))) set.push_back("overwrite");
  if (configBool(argsKey("autorename"))) set.push_back("autorename");
  if (!startArgs().tags.empty()) set.push_back("tag");
  if (configBool(globalKey("debug"))) set.push_back("debug");
  if (!configString(globalKey("profile")).empty()) set.push_back("profile");
  return text::join(set, ",");
}

std::int64_t processors() {
  cpu_set_t set;
  // The affinity mask holds the processors the calling thread may run on, so a process pinned to 2
  // of 16 gets 2. If the call fails, the fallback below turns a hardware_concurrency of 0, its
  // answer for unknown, into 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

errors::Result<std::shared_ptr<jobrepo::Job>> buildJob(jobrepo::Repo& repo, const std::string& projectID,
                                                       const std::string& folder, const cli::Args& inputs) {
  auto& a = startArgs();
  logging::infof(
      "Upload parameters:\n\tprojectID={}\n\tdestination={}\n\tconflict-resolution={}\n\ttags={}\n\tchunk-size={}\n\t"
      "speed-limit={}",
      projectID, folder, a.conflictResolution, text::join(a.tags, ", "), a.chunkSize, a.speedLimit);
  std::optional<std::vector<std::string>> tags;
  // Without tags the optional stays unset instead of holding an empty list.
  if (!a.tags.empty()) tags = a.tags;
  auto builder = repo.NewJobBuilder(a.name, projectID, folder, a.conflictResolution,
                                    text::join(globals().commandLine, " "), tags, configString(globalKey("profile")),
                                    a.chunkSize, a.speedLimit);
  if (!builder) return errors::Wrap(builder.error(), "Creating job builder failed");
  errors::Error err = a.manifestFile.empty() ? (*builder)->ImportFilepaths(inputs, {})
                                             : (*builder)->ImportFromManifest(a.manifestFile);
  if (err == zvuploader::manifest::ErrNotUTF8) return errors::New("Only UTF-8 text encoding allowed in the manifest file.");
  // Passed on unwrapped, so that mainUploadStart can look in it for the list of failed imports.
  if (err) return err;
  // Chosen after the import, when the file count and size are known: 1 worker if there are no
  // bytes to send, else one per processor up to 8. So 4 processors give 4 and 16 give 8. The
  // choice is stored back in startArgs.
  if (a.parallel == 0) {
    const bool noBytes = (*builder)->Files() == 0 || (*builder)->Size() == 0;
    a.parallel = noBytes ? 1 : std::min<std::int64_t>(processors(), 8);
  }
  (*builder)->SetUploadWorkers(a.parallel);
  return (*builder)->Build();
}

errors::Result<JobOutcome> uploadStart() {
  std::stop_token signals = trapKillToContext();
  // The client is made before the setup because the tracking queue created there takes it.
  auto client = newDrovanClientFromProfile(configString(globalKey("profile")));
  if (!client) return client.error();
  (*client)->SetLogger(programLogger(logging::Level::Debug));
  auto setup = runStepSetUp("start", *client);
  if (!setup) return setup.error();
  jobrepo::Repo& repo = *setup->repo;
  if (cleanUploadJobs(repo, kMaxJobAge)) return errors::New("Expired upload job cleanup failed");

  auto& a = startArgs();
  // The view starts before the destination is looked up, so its context can already cancel that
  // lookup.
  ViewThread view(signals, a.name, "TUI error");
  auto destination = fetchProjectIDAndDestination(view.context(), a.destination, **client);
  if (!destination) return destination.error();
  auto job = buildJob(repo, destination->projectID, destination->folderPath, a.inputs);
  if (!job) return job.error();
  auto info = (*job)->Info();
  if (!info) {
    logging::warnf("cannot read job info: {}", errors::message(info.error()));
    return errors::New("Cannot read job info");
  }
  const std::map<std::string, std::string> started = {{"opt_flags", getOptionalFlags()},
                                                      {"num_files", std::to_string(info->Files)}};
  // The job runs even if the event cannot be queued; the failure is only logged.
  if (auto err = setup->tracking->Enqueue("upload_job_started", started)) {
    logging::warnf("Failed to enqueue tracking event: {}", errors::message(err));
  }
  return runJob({.job = *job,
                 .info = *info,
                 .client = *client,
                 .tracking = setup->tracking,
                 .view = view,
                 .newFailedLog = "creating uploader failed",
                 .newFailedText = "Creating uploader failed"});
}

errors::Error mainUploadStart() {
  auto outcome = uploadStart();
  if (!outcome) {
    if (const auto* failures = jobrepo::importFailures(outcome.error())) {
      std::size_t shown = 0;
      for (const auto& f : failures->List) {
        // The counter is compared before it grows, so 100 failures are printed and the 101st ends
        // the loop. The error is still returned below, which makes the command fail.
        if (shown++ == 100) break;
        errorIf(errSilent(), fmt::format("{}: {}", f.Path, f.message()));
      }
    }
    return outcome.error();
  }
  return finishRun(*outcome, startArgs().name);
}

CommandRecord uploadStartRecord() {
  CommandRecord r;
  r.parent = "upload";
  r.use =
      "start --destination <destination_value> [<input> | --manifest-file <manifest-file_value>] [--name "
      "<name_value>] [--chunk-size <chunk-size_value>] [--parallel <parallel_value>] [--speed-limit "
      "<speed-limit_value>] [--overwrite] [--autorename] [--tag <tag_value>] [flags]";
  r.shortDesc = "Start upload job.";
  r.longDesc =
      "Start a new upload job. Each upload job is identified by its unique name which can be assigned manually or "
      "automatically. Upload is performed in the foreground, in the current active command shell session. The "
      "session needs to remain open during the upload command execution.";
  r.check = checkUploadStartSyntax;
  r.main = [] { return runAction(mainUploadStart); };
  return r;
}

const Registration registration(uploadStartRecord);

}  // namespace

}  // namespace zv::cmd::upload
