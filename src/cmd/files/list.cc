/*
 * Lists the files of one project, or of a fixed public project, as id, name and project. The check
 * step copies the flags into the shared files holder and rejects a wrong choice of project. The
 * main step then reads the holder, looks up the project, turns the other flags into query filters
 * and passes each entry to a printer. The final print is reached only when the whole listing
 * succeeded.
 */
#include "cmd/files/files.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
#include "cmd/kit/print.h"
#include "tarnvale/urls.h"

namespace zv::cmd::files {

namespace {

// Stands in for the project ID when --public is given, as a.project is empty then.
constexpr const char* kPublicDataProject = "admin/tvl-public-data";

// A listed entry in every form.
constexpr FieldList<tarnvale::FileSystemEntity, 3> kListedFileFields{{{
    {"id", "ID", "ID", [](const tarnvale::FileSystemEntity& e) -> std::string_view { return e.GetID(); }},
    {"name", "Name", "Name", [](const tarnvale::FileSystemEntity& e) -> std::string_view { return e.GetName(); }},
    {"project", "ProjectID", "ProjectID",
     [](const tarnvale::FileSystemEntity& e) -> std::string_view { return e.GetProjectID(); }},
}}};

void populateArgsHolderFilesList(cli::Command& command, const FlagSpecs& specs) {
  // Has to come first, because the configString reads below take their values from the
  // configuration that this call fills. The list flags are read from the command itself.
  argsFromCommandFlags(command, specs);
  auto& a = filesArgs();
  a.project = trimmedConfigString(argsKey("project"));
  // An empty project passes here, since --public needs none; checkFilesListSyntax decides whether
  // one was required.
  if (!a.project.empty()) checkProjectID(a.project);
  a.isPublic = configString(argsKey("public")) == "true";
  a.filenames = command.flag("filenames")->listValue();
  auto pairs = metadataFlag(command);
  a.origin = configString(argsKey("origin"));
  a.tags = command.flag("tags")->listValue();
  // fatalIf must not return for an error, since the next line takes the value out of pairs.
  if (!pairs) fatalIf(pairs.error(), "Badly structured flag format:");
  a.metadata = std::move(*pairs);
}

// Exactly one of --project and --public must be given: both together are rejected, and so are
// neither. Runs after populateArgsHolderFilesList, whose results it reads.
void checkFilesListSyntax() {
  const auto& a = filesArgs();
  if (a.isPublic && !a.project.empty()) rejectArgument("Must not provide flags that collide: --project, --public.");
  if (!a.isPublic && a.project.empty()) rejectArgument("Must provide what to list. Use `--project` or `--public` flag.");
}

// Every value of a repeated filter is sent as a pair of its own.
tarnvale::QueryValues fileFilters(const filesArgsHolder& a) {
  // The names a.txt and b.txt with the pair sample=x give name=[a.txt, b.txt] and
  // metadata.sample=[x]. A filter that was not given adds no key, so an empty query means no
  // filter at all, which mainFilesList relies on.
  tarnvale::QueryValues query;
  if (!a.filenames.empty()) query["name"] = a.filenames;
  if (a.metadata) {
    for (const auto& [key, value] : *a.metadata) query["metadata." + key] = {value};
  }
  if (!a.origin.empty()) query["origin.task"] = {a.origin};
  if (!a.tags.empty()) query["tag"] = a.tags;
  return query;
}

errors::Error mainFilesList() {
  auto client = newTarnValeClientOrPanic();
  setThemeFilesInfoMessage();
  auto user = client->GetCurrentUser();
  const auto& a = filesArgs();

  auto project = user->GetProjectByID(a.isPublic ? kPublicDataProject : a.project);
  if (!project) {
    fatalIf(project.error(),
            a.isPublic ? "Failed to retrieve public files." : naming("Failed to retrieve project", a.project));
  }
  const tarnvale::QueryValues filters = fileFilters(a);
  ListPrinter out(kListedFileFields.table(true));
  // Holds out by reference, so the printer must outlive the listing calls below.
  const tarnvale::Listed<tarnvale::FileSystemEntity> each = [&out](const tarnvale::FileSystemEntity& e) {
    out.add(kListedFileFields, e);
  };
  // Every form shows an entry's id, name and project only.
  tarnvale::FileListFields fields;
  fields.details = false;
  errors::Error err = filters.empty() ? (*project)->GetFiles(each, fields)
                                      : (*project)->GetFilesMatching(filters, each, fields);
  if (err) {
    return reportFailure(err, a.isPublic ? "Failed to retrieve public files."
                                         : naming("Failed to retrieve files for project", a.project));
  }
  out.print();
  return nullptr;
}

CommandRecord filesListRecord() {
  CommandRecord r;
  r.parent = "files";
  r.use = "list";
  r.shortDesc = "Get a list of files in the specified project with specified properties that you can access.";
  r.longDesc =
      "Get a list of files in the specified project with specified properties that you can access. Note that the ID "
      "of a file is not the same as its filename. The ID is a hexadecimal string automatically assigned to a file in "
      "a project.";
  r.check = [](cli::Command& command, const cli::Args&, const FlagSpecs& specs) -> errors::Error {
    populateArgsHolderFilesList(command, specs);
    checkFilesListSyntax();
    return nullptr;
  };
  r.main = mainFilesList;
  return r;
}

const Registration registration(filesListRecord);

}  // namespace

}  // namespace zv::cmd::files
