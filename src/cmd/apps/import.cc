/*
 * Sends an app description from a file or standard input to the platform under the given app ID,
 * then fetches that app and prints it. The check step leaves the ID and the file name in the
 * shared holder for the main step. Input that cannot be read or decoded ends the command before
 * the import request.
 */
#include "cmd/apps/apps.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/json_input.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::apps {

namespace {

void checkAppsImportSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  checkAppIDArgument(command, args, specs);
  // An empty name is valid and selects standard input.
  appsArgs().file = configString(argsKey("file"));
}

// Imports under dryrun too: the command has no dry-run form.
errors::Error mainAppsImport() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = appsArgs();

  JSONObjectInput raw = readJSONObjectFromFileOrStdin(a.file);
  if (!a.file.empty()) {
    // A read error comes before a decode error, since text that was not fully read says nothing
    // about its form. For a file both give the same message; standard input has one for each.
    if (errors::Error err = raw.readError ? raw.readError : raw.decodeError) {
      return reportFailure(err, "Could not read file `" + a.file + "`");
    }
  } else if (raw.readError) {
    return reportFailure(raw.readError, "Could not read from standard input.");
  } else if (raw.decodeError) {
    return reportFailure(raw.decodeError, "Error while reading from standard input.");
  }

  // The platform's answer to the import is not shown: the app is fetched afresh.
  if (auto imported = client->ImportApp(a.appID, tarnvale::RawJSON::asWritten(raw.text)); !imported) {
    return reportFailure(imported.error(), "Could not import app with ID `" + a.appID + "`");
  }
  // The import has already gone through here, so a failure of this second request is reported
  // although the app is on the platform.
  auto app = client->GetAppByID(a.appID);
  if (!app) return reportFailure(app.error(), "Could not retrieve app with ID `" + a.appID + "`");
  printMsg(fromTarnValeApps(**app).record());
  return nullptr;
}

CommandRecord appsImportRecord() {
  CommandRecord r;
  r.parent = "apps";
  r.use = "import <app_id>";
  r.shortDesc = "Import an app using raw CWL from a file.";
  r.longDesc =
      "Import an app using raw CWL from a JSON or YAML file. The app_id is formatted as follows: "
      "{project_owner}/{project}/{app_short_name}/{revision_number}. You can assign the {app_short_name} for your app "
      "when you upload it. It can be any string of alphanumeric characters without spaces.\n\n"
      "The app's given name (a full human-readable string) is contained in the CWL that you provide.\n\n"
      "If no input file is provided, the command expects input from stdin.\n\n"
      "For a template of this description, try making the call to get raw CWL for an app about an app already in one "
      "of your projects.\n";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    checkAppsImportSyntax(command, args, specs);
    return nullptr;
  };
  r.main = mainAppsImport;
  return r;
}

const Registration registration(appsImportRecord);

}  // namespace

}  // namespace zv::cmd::apps
