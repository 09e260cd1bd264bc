// What the apps commands share: their argument holder, the app ID check and
// the record of one app.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cmd/kit/flags.h"
#include "cmd/kit/records.h"
#include "lib/cli/command.h"
#include "tarnvale/app.h"

namespace zv::cmd::apps {

struct appsArgsHolder {
  bool isPublic = false;
  std::string project;
  std::string owner;
  std::string appID;
  std::string name;
  std::string file;
  bool raw = false;
};

appsArgsHolder& appsArgs();

// Copies the flags into the configuration and reports a missing app ID or
// required flag; then the app ID from the first positional argument, which
// must have the owner/project/app form.
void checkAppIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs);

struct appsInfoMessage {
  std::string ID;
  std::string Name;
  std::string Project;
  tarnvale::RawJSON Raw;  // left out of JSON when absent or empty

  Record record() const;
};

appsInfoMessage fromTarnValeApps(const tarnvale::App& app);
// One table of apps, a row each, as listed.
TableLayout appsInfoTable(const std::vector<appsInfoMessage>& apps);

}  // namespace zv::cmd::apps
