/*
 * Fetches one import job and prints the job itself or, when the result flag is set, the file that
 * the import made. The check puts the import ID and the flag into the shared imports holder, from
 * which the main step reads them.
 */
#include "cmd/files/files.h"
#include "cmd/imports/imports.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/kit.h"
#include "lib/console/console.h"

namespace zv::cmd::imports {

namespace {

errors::Error mainImportsGet() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = importsArgs();
  auto job = client->GetCurrentUser()->GetImportJobDetails(a.importID);
  if (!job) return reportFailure(job.error(), naming("Failed to retrieve import job", a.importID));
  if (!a.result) {
    printMsg(fromTarnValeImportJob(**job).record());
    return nullptr;
  }
  auto made = (*job)->GetResult();
  // The job was found but has no file to show. This is told as a plain line with exit status 1,
  // not reported as a failed request.
  if (!made) {
    console::Println("Import result is not available.");
    return exitStatus(1);
  }
  printMsg(files::fromTarnValeFiles(*made).record());
  return nullptr;
}

CommandRecord importsGetRecord() {
  CommandRecord r;
  r.parent = "imports";
  r.use = "get <import_id>";
  r.shortDesc = "Get information about the specified import job.";
  r.longDesc = std::string("Get information about the specified import job.\n\nNote that ") + kAliasNote;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    argsFromCommandFlags(command, specs);
    auto& a = importsArgs();
    // Empty specs are enough here, since the flags were already copied by the call above, which
    // the next line depends on.
    a.importID = positionalIDArgument(command, args, {});
    a.result = configString(argsKey("result")) == "true";
    return nullptr;
  };
  r.main = mainImportsGet;
  return r;
}

const Registration registration(importsGetRecord);

}  // namespace

}  // namespace zv::cmd::imports
