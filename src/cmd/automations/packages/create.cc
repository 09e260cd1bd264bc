/*
 * Publishes a new version of an automation's code: it uploads a file and then registers it as a
 * package. The check step gathers the flags into the packages argument holder. The main step runs
 * from the cheap checks to the costly work: schema, automation, version, upload, registration.
 * Each stage needs the ones before it to have succeeded, and the first failure ends the command.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/packages/packages.h"
#include "cmd/automations/packages/upload.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"

namespace zv::cmd::automations::packages {

namespace {

// Used for every failure of the main step except an automation that cannot be found, which has a
// message with the id.
const char* const kCreateFailed = "Failed to create automation package.";

errors::Error checkAutomationsPackagesCreateSyntax(cli::Command& command, const cli::Args& args,
                                                   const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = automationsPackagesArgs();
  a.automationID = configString(argsKey("automation-id"));
  a.version = configString(argsKey("version"));
  // Stays unset unless the value is above 0, so a limit of 0 counts as no limit given.
  a.memoryLimit = memoryLimitArgument("memory-limit");
  a.file = configString(argsKey("file"));
  a.python = configString(argsKey("python"));
  if (!isValidUUID(a.automationID)) rejectArgument("Invalid 'automation-id' argument value.");
  return nullptr;
}

// Always uploads and registers: there is no dry-run form.
errors::Error mainAutomationsPackagesCreate() {
  auto client = newTarnValeClientOrPanic();
  auto user = client->GetCurrentUser();
  const auto& a = automationsPackagesArgs();

  // Read before the automation is looked up, so a file without a usable schema fails before an
  // upload is begun. The schema is kept for the registration at the end.
  auto schema = loadSchema(a.file);
  if (!schema) return reportFailure(schema.error(), kCreateFailed);
  auto automation = user->GetAutomationByID(a.automationID);
  if (!automation) {
    return reportFailure(automation.error(), "Failed to find automation with id: \"" + a.automationID + "\".");
  }
  // Has to come before initializeUpload, so that a refused version leaves no started upload
  // behind.
  if (errors::Error err = validateVersion(**automation, a.version)) return reportFailure(err, kCreateFailed);
  auto upload = initializeUpload(**automation, a.file);
  if (!upload) return reportFailure(upload.error(), kCreateFailed);

  // The watcher stays until the process ends.
  static UploadSignalWatcher* watcher = nullptr;
  // Made once there is an upload to watch and before the transfer starts, so the whole transfer is
  // covered.
  watcher = new UploadSignalWatcher(*upload);  // NOLINT: lives until the process ends
  PackageUploader uploader;
  auto stored = uploader.uploadPackage(**upload, a.file, watcher);
  if (!stored) {
    // Only a failed transfer is aborted; once the next step is reached the file is already stored.
    watcher->abort();
    return reportFailure(stored.error(), kCreateFailed);
  }
  // Needs the id of the stored file, so it can run only after the transfer has finished.
  auto package = (*automation)->AddPackage(a.version, stored->GetId(), *schema, a.memoryLimit, a.python);
  if (!package) return reportFailure(package.error(), kCreateFailed);
  printMsg(fromTarnValeAutomationPackage(**package).record());
  return nullptr;
}

CommandRecord automationsPackagesCreateRecord() {
  CommandRecord r;
  r.parent = "automations packages";
  r.use = "create";
  r.shortDesc = "Create new automation package";
  r.longDesc = r.shortDesc;
  r.check = checkAutomationsPackagesCreateSyntax;
  r.main = mainAutomationsPackagesCreate;
  return r;
}

const Registration registration(automationsPackagesCreateRecord);

}  // namespace

}  // namespace zv::cmd::automations::packages
