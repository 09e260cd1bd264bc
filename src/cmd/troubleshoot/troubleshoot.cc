// `troubleshoot`: the archive report.tar.gz in the program folder, with the
// speed test's outcome, the log's tail, the machine's description and the
// reachability of every profile's storage, gathered in memory and written
// once all four are complete. No secret the program knows of enters it.
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "cmd/kit/config.h"
#include "cmd/kit/drovan_client.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/signals.h"
#include "cmd/troubleshoot/members.h"
#include "cmd/troubleshoot/speed_test.h"
#include "lib/atomicfile/atomicfile.h"
#include "lib/console/console.h"
#include "lib/logging/logging.h"
#include "lib/secrets/secrets.h"
#include "lib/tar/tar.h"

namespace zv::cmd::troubleshoot {

namespace {

constexpr const char* kSupportAddress = "support@tarnvale.com";

// Set by the command's check and read when the archive is built; empty means that no speed test
// was asked for.
std::string& speedTestDestination() {
  static std::string destination;
  return destination;
}

// The spinner writes straight to standard output, whatever the output form.
class spinner {
 public:
  spinner() {
    // Started in the constructor's body, when all members exist, because the thread uses the
    // mutex, the condition variable and the flag at once.
    thread_ = std::thread([this] {
      console::Print("\x1b[?25l");
      static const char kFrames[] = {'|', '/', '-', '\\'};
      std::unique_lock guard(mu_);
      for (std::size_t frame = 0;; ++frame) {
        // Waiting releases the mutex, so stop() can set the flag. The predicate also catches a
        // stop that came before the wait. A frame is drawn every half second, the first one after
        // the first wait, so a quick run shows none.
        if (wake_.wait_for(guard, std::chrono::milliseconds(500), [this] { return stopping_; })) break;
        console::Print("\rTroubleshooting ", std::string(1, kFrames[frame % 4]));
      }
      // Shows the cursor again and clears the line, so later output starts on an empty one.
      console::Print("\x1b[?25h", "\x1b[2K\r");
    });
  }
  ~spinner() { stop(); }
  spinner(const spinner&) = delete;
  spinner& operator=(const spinner&) = delete;

  // The first call ends the spinner and waits for it; later ones return at once.
  void stop() {
    // The destructor, the cancel callback and the main function may all get here, but a thread can
    // be joined only once.
    std::call_once(once_, [this] {
      {
        // The lock ends before the join: the thread needs the mutex to leave its wait, and joining
        // while holding it would block both for good.
        std::lock_guard guard(mu_);
        stopping_ = true;
      }
      wake_.notify_all();
      thread_.join();
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::once_flag once_;
  std::thread thread_;
};

// A member's content, made by its step, or the step's failure.
struct memberStep {
  // The name becomes the member's name in the archive, the step name goes to the log, and the
  // message is what the caller gets when the step fails.
  const char* name;
  const char* stepName;
  const char* message;
  std::function<errors::Result<std::string>()> content;
};

errors::Error addMember(tar::Writer& archive, const std::string& name, const std::string& content) {
  // A tar header states the size ahead of the data, so the content must be complete and already
  // masked when it arrives here.
  if (errors::Error err = archive.writeHeader({name, 0600, static_cast<std::int64_t>(content.size())})) {
    return errors::Wrap(err, "writing archive header failed");
  }
  if (errors::Error err = archive.write(content)) return errors::Wrap(err, "writing " + name + " to archive failed");
  return nullptr;
}

errors::Result<std::string> archiveSpeedTest() {
  const std::string& destination = speedTestDestination();
  // The member is present even without a test, so the archive always has the same four entries.
  if (destination.empty()) return std::string("N/A");
  return runSpeedTest(configString(globalKey("profile")), destination);
}

errors::Result<std::string> archiveLog() {
  auto tail = tailLog(kMaxLogBytes);
  if (!tail) return errors::Wrap(tail.error(), "failed to read log content");
  return tail;
}

// Registers the secrets, gathers the members into a tar in memory, compresses it and writes the
// file last. A failure at any stage returns before the file on disk is touched. Details go to the
// log, while the caller gets a short fixed message.
errors::Error buildArchive(const std::string& path) {
  addArchiveSecrets();
  std::string tarBytes;
  tar::Writer archive(tar::appendTo(tarBytes));
  const std::vector<memberStep> steps = {
      {"speed_test", "archiveSpeedTest", "Failed to archive speed_test file.", archiveSpeedTest},
      {"log", "archiveLog", "Failed to archive log file.", archiveLog},
      {"system_information", "archiveSystemInformation", "Failed to archive system_information file.",
       systemInformation},
      {"platforms_reachability", "archivePlatformsReachability", "Failed to archive platforms_reachability file.",
       platformsReachability},
  };
  for (const auto& step : steps) {
    auto content = step.content();
    // Masking comes before addMember, because it may change the length that the header records.
    if (content) secrets::maskInPlace(*content);
    errors::Error err = content ? addMember(archive, step.name, *content) : content.error();
    // Covers both a failed step and a failed write, and either one ends the whole archive. A
    // failed speed test does not count, as it arrives here as text.
    if (err) {
      logging::warnf("{} failed: {}", step.stepName, errors::message(err));
      return errors::New(step.message);
    }
  }
  // Closing completes the tar data, so it has to precede the compression of tarBytes.
  if (errors::Error err = archive.close()) {
    logging::warnf("closing archive failed: {}", errors::message(err));
    return errors::New("Closing archive failed.");
  }
  std::string gz;
  tar::GzipWriter compressed(tar::appendTo(gz));
  if (errors::Error err = compressed.write(tarBytes)) {
    logging::warnf("writing to archive file failed: {}", errors::message(err));
    return errors::New("Writing to archive file failed.");
  }
  // The gzip stream is complete only after this call; gz must not be written out earlier.
  if (errors::Error err = compressed.close()) {
    logging::warnf("closing gzip writer file failed: {}", errors::message(err));
    return errors::New("Closing archive file failed.");
  }
  // Written beside the old archive and renamed over it, so a failure leaves the old one whole.
  if (errors::Error err = atomicfile::writeFileAtomic(path, gz, 0600)) {
    logging::warnf("opening archive file failed: {}", errors::message(err));
    return errors::New("Failed to open archive file.");
  }
  return nullptr;
}

errors::Error mainTroubleshoot() {
  auto dir = getZVConfigDir();
  if (!dir) {
    logging::warnf("cannot read config dir path: {}", errors::message(dir.error()));
    return errors::New("Failed to find config directory.");
  }
  const std::string path = (std::filesystem::path(*dir) / "report.tar.gz").string();

  // Declared before the callback that refers to it. Locals are destroyed in reverse order, so the
  // callback is unregistered while the spinner still exists.
  spinner spin;
  std::stop_token canceled = trapKillToContext();
  std::stop_callback onCancel(canceled, [&spin] {
    // The spinner is ended first, so that its frames cannot mix with the message.
    spin.stop();
    fatalIf(errSilent(), "Trouebleshooting canceled.");
  });

  errors::Error err = buildArchive(path);
  // Stopped explicitly, not just by the destructor, so the line is clear before the result is
  // printed.
  spin.stop();
  if (err) {
    logging::warnf("Troubleshooting failed: {}", errors::message(err));
    return err;
  }
  console::Print(fmt::format(
      "The troubleshooting archive is created and can be found here: '{}'\n"
      "Please send us this file along with the description of the problem to {}\n",
      path, kSupportAddress));
  return nullptr;
}

CommandRecord troubleshootRecord() {
  CommandRecord r;
  r.use = "troubleshoot";
  r.shortDesc = "Creates an archive file that can be sent to Tarnvale support.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    argsFromCommandFlags(command, specs);
    checkUsageFormat(command, args, specs);
    // Kept for archiveSpeedTest, which runs later from the main function and gets no arguments.
    speedTestDestination() = configString(argsKey("speed-test"));
    return nullptr;
  };
  r.main = mainTroubleshoot;
  return r;
}

const Registration registration(troubleshootRecord);

}  // namespace

}  // namespace zv::cmd::troubleshoot
