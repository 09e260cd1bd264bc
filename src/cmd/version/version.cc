/*
 * Registers the version command, whose single message holds the version, build time and commit id
 * and can render them as JSON, coloured text or a table. The command's main sets the colours,
 * prints the message and returns an empty error. Its setup installs a pre-run hook that settles
 * the credentials question before the shared registerBefore runs.
 */
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/main.h"
#include "cmd/kit/print.h"
#include "lib/console/console.h"
#include "lib/table/bordered.h"

namespace zv::cmd::version {

namespace {

class versionMessage : public Message {
 public:
  std::string Version = kVersion;
  std::string BuildTime = kBuildTime;
  std::string CommitID = kCommit;

  std::string JSON() const override {
    json::ObjectWriter j(marshalIndent());
    j.text("status", "success").text("version", Version).text("buildTime", BuildTime).text("commitID", CommitID);
    return j.finish();
  }

  std::string String() const override {
    // Without debug the text form is the version alone, on one line; the JSON and table forms
    // carry all three values either way.
    if (!globals().debug) return console::Colorize("Version", std::string(kProgramName) + " version " + Version);
    return console::Colorize("Version", "Version:    " + Version + "\n") +
           console::Colorize("BuildTime", "Build-time: " + BuildTime + "\n") +
           console::Colorize("CommitID", "Commit-id:  " + CommitID);
  }

  std::string Table() const override {
    table::BorderedTable t;
    t.setHeader({"Version", "Build-time", "Commit-id"});
    t.append({Version, BuildTime, CommitID});
    return t.render();
  }
};

void printVersion() {
  console::SetColor("Version", {32, 1});
  console::SetColor("BuildTime", {32});
  console::SetColor("CommitID", {32});
  // Quiet returns before printing, and the command still succeeds.
  if (globals().quiet) return;
  printMsg(versionMessage{});
}

CommandRecord versionRecord() {
  CommandRecord r;
  r.use = "version";
  r.shortDesc = "Display the version of application currently used.";
  r.longDesc = "Displays the version of the application currently used.";
  r.kind = CommandKind::NoArgsLeaf;
  r.nonFailing = true;
  r.main = [] {
    printVersion();
    return errors::Error();
  };
  r.setup = [](cli::Command& c) {
    c.persistentPreRun = [](cli::Command& self, const cli::Args&) {
      // Cleared ahead of registerBefore, so that call already finds the requirement off.
      globals().credentialsRequired = false;
      registerBefore(self);
    };
  };
  return r;
}

const Registration registration(versionRecord);

}  // namespace

}  // namespace zv::cmd::version
