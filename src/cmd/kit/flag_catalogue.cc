/*
 * Keeps the command-line flags in one compile-time table, a row for each command and flag, and
 * answers lookups by command path. A path is first mapped to the command whose rows it uses; that
 * command's own rows become the flag specs, while the definers may also draw on the rows of a
 * command it shares them with. A definer is a small callable that adds one flag to a FlagSet when
 * it is run, so building the result registers nothing yet. Specs, definers and single lookups all
 * read the same rows through entriesOf, whose index of runs is built on first use and only read
 * afterwards.
 */
#include "cmd/kit/flag_catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace zv::cmd {

namespace {

using K = cli::FlagKind;
// Names for the fifth value of a catalogue row, so that a row reads without counting bare bools.
// defineFlag does not look at it: the value only travels through catalogueSpecs into the specs, so
// marking a row Required changes nothing about how the flag itself is registered.
constexpr bool Required = true, Optional = false;
// Names for the sixth value of a row, copied into the specs like the one before it. Both values
// are plain bools, so a row with the two in the wrong order, such as Keep before Required, would
// still compile and quietly exchange their meanings.
constexpr bool Keep = true, NoKeep = false;

// Flags with the same name on different commands are separate records with
// their own help texts.
constexpr std::array kCatalogue = std::to_array<FlagDecl>({
    {"apps copy", "project", K::String, "", Required, NoKeep,
     "The ID of the project you want to copy the app to."},
    {"apps copy", "name", K::String, "", Optional, NoKeep,
     "The optional new name for the app."},

    {"apps get", "raw", K::Bool, "false", Optional, NoKeep,
     "Receive details for the specified app formatted as raw CWL (only for json output)."},

    {"apps import", "file", K::String, "", Optional, NoKeep,
     "The file which contains raw CWL for the app."},

    {"apps list", "public", K::Bool, "false", Optional, NoKeep,
     "List only publicly available apps."},
    {"apps list", "project", K::String, "", Optional, Keep,
     "List only the apps from the specified project."},
    {"apps list", "owner", K::String, "", Optional, NoKeep,
     "List only the apps from that user's projects."},

    {"automations create", "name", K::String, "", Required, Keep,
     "Name of the automation."},
    {"automations create", "description", K::String, "", Optional, Keep,
     "Description of the automation."},
    {"automations create", "billing-group", K::String, "", Optional, Keep,
     "Automation billing group uuid as string."},
    {"automations create", "secret-settings", K::String, "{}", Optional, Keep,
     "Automation secret settings as json string."},
    {"automations create", "memory-limit", K::Int, "0", Optional, Keep,
     "Automation run memory limit in MB. If omitted, default is 500 MB. The automation run is killed if it exceeds this limit."},
    {"automations create", "project-based", K::Bool, "false", Optional, Keep,
     "The automation is project based."},

    {"automations list", "name", K::String, "", Optional, Keep,
     "Name of automation to list. Must be exact match."},
    {"automations list", "include-archived", K::Bool, "false", Optional, Keep,
     "List also archived automations (default is False)."},

    {"automations log", "last", K::Int, "0", Optional, Keep,
     "Number of last lines of log to be displayed"},

    {"automations members create", "automation-id", K::String, "", Required, Keep,
     "The ID of the automation you are adding a new member to."},
    {"automations members create", "user", K::String, "", Optional, Keep,
     "The username of the person you are adding to the automation."},
    {"automations members create", "team", K::String, "", Optional, Keep,
     "The ID of the team you are adding to the automation."},
    {"automations members create", "division", K::String, "", Optional, Keep,
     "Division slug you are adding to the automation."},
    {"automations members create", "read", K::Bool, "true", Optional, NoKeep,
     "The member can view file names, metadata, and workflows. This is automatically assigned when a member is created."},
    {"automations members create", "write", K::Bool, "false", Optional, NoKeep,
     "The member can add, modify, and remove files and workflows."},
    {"automations members create", "copy", K::Bool, "false", Optional, NoKeep,
     "The member can view file content, copy, and download files."},
    {"automations members create", "execute", K::Bool, "false", Optional, NoKeep,
     "The member can execute workflows and abort automations."},
    {"automations members create", "admin", K::Bool, "false", Optional, NoKeep,
     "The member can modify another user's permissions, add or remove people."},

    {"automations members delete", "automation-id", K::String, "", Required, Keep,
     "The ID of the automation from which you are removing a member."},
    {"automations members delete", "user", K::String, "", Optional, Keep,
     "The username of the member you are removing. Can be a slug of division or id of team."},
    {"automations members delete", "team", K::String, "", Optional, Keep,
     "The ID of the team you are removing."},
    {"automations members delete", "division", K::String, "", Optional, Keep,
     "Division slug you are removing."},

    {"automations members get", "automation-id", K::String, "", Required, Keep,
     "The ID of the automation containing the member(s) whose permissions you are querying."},
    {"automations members get", "user", K::String, "", Optional, Keep,
     "The username of the member whose permissions you are querying."},
    {"automations members get", "team", K::String, "", Optional, Keep,
     "The ID of the team you are querying."},
    {"automations members get", "division", K::String, "", Optional, Keep,
     "Division slug you are querying."},

    {"automations members list", "automation-id", K::String, "", Required, Keep,
     "ID of automation for which to list members."},

    {"automations members update", "automation-id", K::String, "", Required, Keep,
     "The ID of the automation containing the member whose permissions you’d like to update."},
    {"automations members update", "user", K::String, "", Optional, Keep,
     "The username of the automation member whose permissions you are updating."},
    {"automations members update", "team", K::String, "", Optional, Keep,
     "The ID of the team that you are updating."},
    {"automations members update", "division", K::String, "", Optional, Keep,
     "Division slug that you are updating."},
    {"automations members update", "read", K::Bool, "true", Optional, NoKeep,
     "This permission allows a automation member to view file names, metadata, and automations. Read permissions are assigned by default."},
    {"automations members update", "write", K::Bool, "false", Optional, NoKeep,
     "This permission allows a automation member to add, modify, and remove files and automation."},
    {"automations members update", "copy", K::Bool, "false", Optional, NoKeep,
     "This permission allows a automation member to view file content, copy, and download files."},
    {"automations members update", "execute", K::Bool, "false", Optional, NoKeep,
     "This permission allows a automation member to execute and abort automations."},
    {"automations members update", "admin", K::Bool, "false", Optional, NoKeep,
     "This permission allows a automation member to modify another user's permissions and add or remove people."},

    {"automations packages create", "automation-id", K::String, "", Required, Keep,
     "Id of the automation."},
    {"automations packages create", "version", K::String, "", Required, Keep,
     "Version of the automation package."},
    {"automations packages create", "memory-limit", K::Int, "0", Optional, Keep,
     "Automation run memory limit in MB. If omitted, memory limit of parent automation is used."},
    {"automations packages create", "file", K::String, "", Required, Keep,
     "Automation code archive path."},
    {"automations packages create", "python", K::String, "", Optional, Keep,
     "Set Python version to be used when the Package is executed. If omitted, default version will be used."},

    {"automations packages list", "automation-id", K::String, "", Optional, Keep,
     "ID of automation for which to list packages."},
    {"automations packages list", "include-archived", K::Bool, "false", Optional, Keep,
     "Include archived packages."},

    {"automations packages update", "package-id", K::String, "", Required, Keep,
     "Id of the automation package."},
    {"automations packages update", "custom-url", K::String, "", Required, Keep,
     "Custom url of the automation package."},
    {"automations packages update", "memory-limit", K::Int, "0", Optional, Keep,
     "Automation run memory limit in MB."},

    {"automations rerun", "name", K::String, "", Optional, Keep,
     "Name of automation run."},
    {"automations rerun", "inputs", K::String, "{}", Optional, Keep,
     "Automation run inputs as json string."},
    {"automations rerun", "package-id", K::String, "", Optional, Keep,
     "Id of the package used."},
    {"automations rerun", "settings", K::String, "{}", Optional, Keep,
     "Automation run settings as json string."},
    {"automations rerun", "resume-from", K::String, "", Optional, Keep,
     "Automation run from which to resume."},
    {"automations rerun", "automation-run-id", K::String, "", Required, Keep,
     "Id of the automation run to rerun."},
    {"automations rerun", "secret-settings", K::String, "{}", Optional, Keep,
     "Automation run secret settings as json string."},
    {"automations rerun", "merge", K::Bool, "true", Optional, Keep,
     "Merge settings and inputs with original run"},
    {"automations rerun", "memory-limit", K::Int, "0", Optional, Keep,
     "Automation run memory limit in MB. If omitted, server default is used."},

    {"automations runs list", "name", K::String, "", Optional, Keep,
     "Name of automation run."},
    {"automations runs list", "automation-id", K::String, "", Optional, Keep,
     "Id of automation. Must be exact match."},
    {"automations runs list", "package-id", K::String, "", Optional, Keep,
     "Id of code package. Must be exact match."},
    {"automations runs list", "status", K::String, "", Optional, Keep,
     "Status of automation run. Must be exact match. Case insensitive"},
    {"automations runs list", "created-by", K::String, "", Optional, Keep,
     "Automation run creator username. Must be exact match."},
    {"automations runs list", "created-from", K::String, "", Optional, Keep,
     "Automation run creation time. Needs to be valid datetime string. Lists runs created after this value"},
    {"automations runs list", "created-to", K::String, "", Optional, Keep,
     "Automation run creation time. Needs to be valid datetime string. Lists runs created before this value"},
    {"automations runs list", "order-by", K::String, "creation_time", Optional, Keep,
     "Automation run field. Must be exact match."},
    {"automations runs list", "reverse", K::Bool, "false", Optional, Keep,
     "List automation runs by asc order."},
    {"automations runs list", "limit", K::Int, "25", Optional, Keep,
     "Number of results in automation run list"},
    {"automations runs list", "offset", K::Int, "0", Optional, Keep,
     "Start point of results in automation run list"},
    {"automations runs list", "all", K::Bool, "false", Optional, Keep,
     "List all automation runs"},

    {"automations runs update", "run-id", K::String, "", Required, Keep,
     "ID of automation run."},
    {"automations runs update", "name", K::String, "", Optional, Keep,
     "New name of automation run."},

    {"automations start", "name", K::String, "", Optional, Keep,
     "Name of automation run."},
    {"automations start", "package-id", K::String, "", Optional, Keep,
     "Id of the package used."},
    {"automations start", "inputs", K::String, "{}", Optional, Keep,
     "Automation run inputs as json string."},
    {"automations start", "settings", K::String, "{}", Optional, Keep,
     "Automation run settings as json string."},
    {"automations start", "resume-from", K::String, "", Optional, Keep,
     "Automation run from which to resume."},
    {"automations start", "automation-id", K::String, "", Optional, Keep,
     "Id of the automation."},
    {"automations start", "automation-name", K::String, "", Optional, Keep,
     "Name of automation. Must be exact match."},
    {"automations start", "secret-settings", K::String, "{}", Optional, Keep,
     "Automation run secret settings as json string."},
    {"automations start", "memory-limit", K::Int, "0", Optional, Keep,
     "Automation run memory limit in MB. If omitted, memory limit of code package or automation entity is used, in that order."},

    {"automations update", "automation-id", K::String, "", Required, Keep,
     "Id of the automation."},
    {"automations update", "name", K::String, "", Optional, Keep,
     "Name of the automation."},
    {"automations update", "description", K::String, "", Optional, Keep,
     "Description of the automation."},
    {"automations update", "secret-settings", K::String, "{}", Optional, Keep,
     "Automation secret settings as json string."},
    {"automations update", "billing-group", K::String, "", Optional, Keep,
     "Automation billing group uuid as string."},
    {"automations update", "memory-limit", K::Int, "0", Optional, Keep,
     "Automation run memory limit in MB."},
    {"automations update", "project-based", K::String, "false", Optional, Keep,
     "The automation is project based."},

    {"download", "file", K::StringSlice, "", Required, NoKeep,
     "The ID of the file(s) you want to download."},
    {"download", "destination", K::String, "", Optional, NoKeep,
     "Path to the directory in which you want to save the file(s) or the new filename you wish to assign a single file download."},
    {"download", "overwrite", K::Bool, "false", Optional, NoKeep,
     "Overwrite the file if it already exists."},

    {"exports start", "file", K::String, "", Required, NoKeep,
     "The ID of the file for export. Must not be a public file nor an alias."},
    {"exports start", "destination_volume", K::String, "", Required, NoKeep,
     "The ID of the read-write volume to which the file will be exported."},
    {"exports start", "location", K::String, "", Required, NoKeep,
     "Volume-specific location to which the file will be exported."},
    {"exports start", "properties", K::StringSlice, "", Optional, NoKeep,
     "Properties of the S3 volume."},
    {"exports start", "overwrite", K::Bool, "false", Optional, NoKeep,
     "Overwrite the file with the same name and prefix if it already exists."},

    {"files copy", "project", K::String, "", Required, NoKeep,
     "The name of the project to which you want to copy the file."},
    {"files copy", "name", K::String, "", Optional, NoKeep,
     "An optional new name for the file."},

    {"files list", "project", K::String, "", Optional, Keep,
     "Retrieve the files belonging to the specified project."},
    {"files list", "public", K::Bool, "false", Optional, NoKeep,
     "Retrieve publicly available files."},
    {"files list", "filenames", K::StringArray, "", Optional, NoKeep,
     "List files with names that match the exact complete string."},
    {"files list", "metadata", K::StringArray, "", Optional, NoKeep,
     "List only files that have the specified value in the given metadata key."},
    {"files list", "origin", K::String, "", Optional, NoKeep,
     "List only files produced by the given task (provide task ID)."},
    {"files list", "tags", K::StringArray, "", Optional, NoKeep,
     "List only files tagged with this exact complete string."},

    {"files metadata edit", "metadata", K::StringArray, "", Required, NoKeep,
     "The metadata key(s) and their values that you want to modify."},

    {"files update", "name", K::String, "", Optional, NoKeep,
     "The new name for the file."},
    {"files update", "metadata", K::StringArray, "", Optional, NoKeep,
     "The metadata key(s) and their values that you want to update."},
    {"files update", "tag", K::StringArray, "", Optional, NoKeep,
     "The tag(s) that you want to update."},

    {"imports get", "result", K::Bool, "false", Optional, NoKeep,
     "Get only result file from import."},

    {"imports list", "volume", K::String, "", Optional, NoKeep,
     "Volume ID for which imports are listed."},
    {"imports list", "project", K::String, "", Optional, NoKeep,
     "Project ID for which imports are listed."},
    {"imports list", "state", K::String, "", Optional, NoKeep,
     "List imports with specified state."},
    {"imports list", "offset", K::String, "", Optional, NoKeep,
     "Set offset when listing."},
    {"imports list", "limit", K::String, "", Optional, NoKeep,
     "Set limit when listing."},

    {"imports start", "source_volume", K::String, "", Required, NoKeep,
     "The ID of the source volume."},
    {"imports start", "location", K::String, "", Required, NoKeep,
     "Volume-specific location pointing to the file to import."},
    {"imports start", "destination", K::String, "", Required, NoKeep,
     "The ID of the project in which to create the alias."},
    {"imports start", "name", K::String, "", Optional, NoKeep,
     "The name of the alias. Should be unique to the project."},
    {"imports start", "overwrite", K::Bool, "false", Optional, NoKeep,
     "Overwrite the file with the same name if it already exists."},

    {"members create", "project", K::String, "", Required, Keep,
     "The ID of the project you are adding a new member to."},
    {"members create", "user", K::String, "", Required, Keep,
     "The username of the person you are adding to the project."},
    {"members create", "read", K::Bool, "true", Optional, NoKeep,
     "The member can view file names, metadata, and workflows. This is automatically assigned when a member is created."},
    {"members create", "write", K::Bool, "false", Optional, NoKeep,
     "The member can add, modify, and remove files and workflows."},
    {"members create", "copy", K::Bool, "false", Optional, NoKeep,
     "The member can view file content, copy, and download files."},
    {"members create", "execute", K::Bool, "false", Optional, NoKeep,
     "The member can execute workflows and abort tasks."},
    {"members create", "admin", K::Bool, "false", Optional, NoKeep,
     "The member can modify another user's permissions, add or remove people and manage funding sources."},

    {"members delete", "project", K::String, "", Required, Keep,
     "The ID of the project from which you are removing a member."},
    {"members delete", "user", K::String, "", Required, NoKeep,
     "The username of the member you are removing."},

    {"members get", "project", K::String, "", Required, Keep,
     "The ID of the project containing the member(s) whose permissions you are querying."},
    {"members get", "user", K::String, "", Required, NoKeep,
     "The username of the member whose permissions you are querying."},

    {"members list", "project", K::String, "", Required, Keep,
     "The project for which to return the list of members."},

    {"members update", "project", K::String, "", Required, Keep,
     "The ID of the project containing the member whose permissions you’d like to update."},
    {"members update", "user", K::String, "", Required, Keep,
     "The username of the project member whose permissions you are updating."},
    {"members update", "read", K::Bool, "true", Optional, NoKeep,
     "This permission allows a project member to view file names, metadata, and workflows. Read permissions are assigned by default."},
    {"members update", "write", K::Bool, "false", Optional, NoKeep,
     "This permission allows a project member to add, modify, and remove files and workflows."},
    {"members update", "copy", K::Bool, "false", Optional, NoKeep,
     "This permission allows a project member to view file content, copy, and download files."},
    {"members update", "execute", K::Bool, "false", Optional, NoKeep,
     "This permission allows a project member to execute workflows and abort tasks."},
    {"members update", "admin", K::Bool, "false", Optional, NoKeep,
     "This permission allows a project member to modify another user's permissions, add or remove people and manage funding sources."},

    {"projects create", "name", K::String, "", Required, NoKeep,
     "The name given to a new project."},
    {"projects create", "billing_group", K::String, "", Optional, NoKeep,
     "The ID of the billing group for the project."},
    {"projects create", "description", K::String, "", Optional, NoKeep,
     "A human-readable description of the project."},
    {"projects create", "locked", K::String, "no", Optional, NoKeep,
     "Prevents any Tarnvale team member from viewing the project."},

    {"projects list", "user", K::String, "", Optional, NoKeep,
     "List only projects owned by the specified user.(For non-division users only)"},
    {"projects list", "name", K::String, "", Optional, NoKeep,
     "List projects by name."},
    {"projects list", "tags", K::StringArray, "", Optional, NoKeep,
     "List project by tags."},

    {"projects update", "name", K::String, "", Optional, NoKeep,
     "The new name given to the project."},
    {"projects update", "billing_group", K::String, "", Optional, NoKeep,
     "The ID of the new billing group for the project."},
    {"projects update", "description", K::String, "", Optional, NoKeep,
     "A human-readable new description of the project."},
    {"projects update", "locked", K::String, "no", Optional, NoKeep,
     "Prevents any Tarnvale team member from viewing the project."},

    {"tasks create", "name", K::String, "", Optional, NoKeep,
     "The name of the task."},
    {"tasks create", "description", K::String, "", Optional, NoKeep,
     "Human-readable description of the task."},
    {"tasks create", "project_id", K::String, "", Required, NoKeep,
     "The project in which you want to create the task."},
    {"tasks create", "app_id", K::String, "", Required, NoKeep,
     "The id of the app you want to run."},
    {"tasks create", "inputs_file", K::String, "", Required, NoKeep,
     "The file describing the input object. If omitted, input from stdin is expected."},
    {"tasks create", "batch_by", K::String, "", Optional, NoKeep,
     "Filename for file that contains a specification of batch criteria."},
    {"tasks create", "batch_input", K::String, "", Optional, NoKeep,
     "The ID of the input on which you wish to batch."},
    {"tasks create", "run_now", K::Bool, "false", Optional, NoKeep,
     "Set to true to run a task immediately upon creation."},

    {"tasks get", "inputs_only", K::Bool, "false", Optional, NoKeep,
     "Get only inputs for the task (JSON output only)."},

    {"tasks list", "status", K::String, "", Optional, NoKeep,
     "List only tasks that have the specified status."},
    {"tasks list", "project", K::String, "", Optional, Keep,
     "List only tasks from the specified project."},
    {"tasks list", "parent", K::String, "", Optional, NoKeep,
     "List only child tasks from the specified task."},

    {"tasks update", "name", K::String, "", Optional, NoKeep,
     "The updated name for the task."},
    {"tasks update", "description", K::String, "", Optional, NoKeep,
     "Updated description of the task."},
    {"tasks update", "inputs_file", K::String, "", Optional, NoKeep,
     "Filename for file that contains a dictionary of input objects."},
    {"tasks update", "batch_by", K::String, "", Optional, NoKeep,
     "Filename for file that contains a specification of batch criteria."},
    {"tasks update", "batch_input", K::String, "", Optional, NoKeep,
     "The ID of the input on which you wish to batch."},

    {"troubleshoot", "speed-test", K::String, "", Optional, Keep,
     "Perform speed test. Temporary test file upload destination must be provided in the format \"user/project/path\" (with path being optional)."},

    {"upload delete", "all", K::Bool, "false", Required, Keep,
     "Delete all."},

    {"upload start", "destination", K::String, "", Required, Keep,
     "Path to or the ID of the destination you want to upload to."},
    {"upload start", "name", K::String, "", Optional, Keep,
     "Upload job name."},
    {"upload start", "manifest-file", K::String, "", Optional, Keep,
     "CSV Manifest file."},
    {"upload start", "chunk-size", K::Int64, "0", Optional, Keep,
     "Preferred chunk size."},
    {"upload start", "parallel", K::Int, "0", Optional, Keep,
     "Number of parallel uploads."},
    {"upload start", "speed-limit", K::Int64, "0", Optional, Keep,
     "Specify the maximum upload speed."},
    {"upload start", "overwrite", K::Bool, "false", Optional, Keep,
     "Overwrite the file if it already exists."},
    {"upload start", "autorename", K::Bool, "false", Optional, Keep,
     "Autorename the file if it already exists."},
    {"upload start", "tag", K::StringArray, "", Optional, Keep,
     "File tag."},

    {"volumes contents get", "object", K::String, "", Required, NoKeep,
     "The ID of the object."},

    {"volumes contents list", "prefix", K::String, "", Optional, NoKeep,
     "List only keys which contain the provided prefix. If prefix is omitted, list only the keys which have no prefix."},
    {"volumes contents list", "recursive", K::Bool, "false", Optional, Keep,
     "Command is performed on all files or objects under the specified prefix."},
    {"volumes contents list", "human-readable", K::Bool, "false", Optional, Keep,
     "Displays file sizes in human readable format."},
    {"volumes contents list", "summarize", K::Bool, "false", Optional, Keep,
     "Displays summary information (number of objects, total size)."},

    {"volumes create", "name", K::String, "", Required, NoKeep,
     "The name for the volume."},
    {"volumes create", "access_mode", K::String, "", Optional, NoKeep,
     "Sets the access to either read-write or read-only."},
    {"volumes create", "description", K::String, "", Optional, NoKeep,
     "Description of the volume."},
    {"volumes create", "service_file", K::String, "", Optional, NoKeep,
     "The file describing the service object. If omitted, input from stdin is expected."},

    {"volumes deactivate", "force", K::Bool, "false", Optional, NoKeep,
     "Set to true to force-quit any ongoing import or export operations."},

    {"volumes update", "access_mode", K::String, "", Optional, NoKeep,
     "Sets the access to either read-write or read-only."},
    {"volumes update", "url", K::String, "", Required, NoKeep,
     "Cloud provider API endpoint to use when accessing this bucket."},
    {"volumes update", "credentials", K::StringArray, "", Required, NoKeep,
     "Contains credentials for underlying cloud provider."},
    {"volumes update", "description", K::String, "", Optional, NoKeep,
     "Description of the volume."},
});

// `files metadata put` has the flag list of `files metadata edit` and so its definers.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kSameFlagsAs{{
    {"files metadata put", "files metadata edit"},
}};

// Commands that draw on one definer map; each one's own records give its flag list.
constexpr std::array<std::array<std::string_view, 2>, 1> kSharedDefiners{{
    {"volumes contents get", "volumes contents list"},
}};

}  // namespace

// Turns the default text of a row into a number for the integer kinds. It stands outside the
// unnamed namespaces, so it has external linkage, unlike the helpers around it. The text must be a
// non-null, null-terminated string, because its end is found with strlen. Parsing follows
// std::from_chars: decimal, an optional minus sign, no leading blanks or plus sign, and no
// dependence on the locale. The row for the limit of "automations runs list" holds "25" and gives
// 25.
std::int64_t integerDefault(const FlagDecl& decl) {
  // This start value is also the answer on failure: from_chars leaves its target untouched when
  // the text has no leading number or the number does not fit 64 bits, so such a default reads as
  // 0.
  std::int64_t value = 0;
  // The returned error code and end pointer are dropped, so a bad default is not reported and
  // characters after the digits are ignored: "25x" would give 25 just as "25" does. A new integer
  // row therefore needs a plain number as its default text.
  std::from_chars(decl.defaultValue, decl.defaultValue + std::strlen(decl.defaultValue), value);
  return value;
}

namespace {

// Registers one row as a flag, with the row's kind choosing which FlagSet method gets the name,
// default and help text. Defaults are stored as text whatever the kind, so each case converts that
// text to what its method takes. The switch has no default branch: a kind added to the enum needs
// its own case here, or its rows would pass through without a flag being added.
void defineFlag(const FlagDecl& decl, cli::FlagSet& flags) {
  switch (decl.kind) {
    case K::Bool:
      // Only the exact text "true" turns the default on; "True" or "1" would give false. The
      // string_view wrapper matters because defaultValue is a C string: comparing it directly with
      // a literal would compare addresses, not characters.
      flags.addBool(decl.name, std::string_view(decl.defaultValue) == "true", decl.help);
      break;
    case K::String:
      // The text goes through unconverted, so a default that looks like another type stays a
      // string. The "{}" of the inputs and settings rows is passed as those two characters, and
      // the "no" of the locked flag is passed as a word, not as a bool.
      flags.addString(decl.name, decl.defaultValue, decl.help);
      break;
    case K::Int:
      // Int and Int64 share one parser, so the same default text means the same number for both;
      // the kinds differ only in the FlagSet method that receives it.
      flags.addInt(decl.name, integerDefault(decl), decl.help);
      break;
    case K::Int64:
      flags.addInt64(decl.name, integerDefault(decl), decl.help);
      break;
    case K::StringArray:
      // List flags start empty whatever the row says: defaultValue is not read for this kind or
      // for StringSlice. The rows of both kinds leave that column empty, and text written there
      // would have no effect unless these two cases were changed to parse it.
      flags.addStringArray(decl.name, {}, decl.help);
      break;
    case K::StringSlice:
      flags.addStringSlice(decl.name, {}, decl.help);
      break;
  }
}

// Finds the command whose rows give this command its flags. For "files metadata put" the answer is
// "files metadata edit"; a command not listed as an alias is its own owner. The mapping is a
// single step, so the right-hand name in kSameFlagsAs must have rows of its own and must not be
// another alias. Callers resolve the path here before they ask for entries, since the alias has no
// rows in the catalogue.
std::string_view flagListOwner(std::string_view command) {
  for (const auto& [alias, owner] : kSameFlagsAs) {
    // This view points at a string literal in the table and stays valid for the whole run of the
    // program, whatever happens to the argument.
    if (alias == command) return owner;
  }
  // Here the result is the argument itself, so it views the caller's characters and is valid only
  // as long as they are. The callers in this file pass a string that outlives their use of the
  // result.
  return command;
}

// The commands whose entries make up owner's definers, in order. The span
// may refer to owner itself, which must outlive it.
std::span<const std::string_view> definerOwners(std::string_view&&) = delete;
// Lists whose rows supply the definers, which can be more commands than the one asked about. For
// "volumes contents get" and for "volumes contents list" it gives both names, get first; for "apps
// copy" it gives just that name. The argument is taken by reference because the one-name result
// points at it, and the deleted overload above turns a call with a temporary view into a compile
// error instead of a dangling span.
std::span<const std::string_view> definerOwners(const std::string_view& owner) {
  // The group must be bound by reference. The span returned below points into it, and a copy made
  // for the loop would be gone by the time the caller read the names.
  for (const auto& group : kSharedDefiners) {
    // The whole group is returned, not the part from the match onwards, so each member sees the
    // same sources in the same order. That order counts, because a later source replaces an
    // earlier one when both have a flag of the same name. A command should stand in one group
    // only, as the first group that contains it wins.
    if (std::find(group.begin(), group.end(), owner) != group.end()) return group;
  }
  // A span of length one over the caller's own variable, which lets callers loop over one or
  // several sources in the same way without allocating a container for the common case.
  return {&owner, 1};
}

// A command's run of entries (a command's entries stand together).
std::span<const FlagDecl> entriesOf(std::string_view command) {
  // Every command of the tree asks at start-up, so the catalogue is cut once
  // into its commands' runs of entries.
  static const auto runs = [] {
    // Holds only pointers and lengths into kCatalogue, which has static storage, so no row is
    // copied and the spans stay valid as long as the program runs.
    std::vector<std::span<const FlagDecl>> out;
    // Here first marks the start of the current run and i looks for its end. The loop goes one
    // step past the last row, to i equal to the size, because a run is closed only when something
    // follows it; stopping at the last row would lose the final command, "volumes update". Traced
    // from the top: i = 1 is still "apps copy", i = 2 is "apps get" and closes the run of rows 0
    // and 1, and i = 3 is "apps import" and closes the run holding row 2 alone.
    for (std::size_t first = 0, i = 1; i <= kCatalogue.size(); ++i) {
      // The bounds test must come first: at the extra last step it is false, so the row past the
      // end is not read and control falls through to close the run.
      if (i < kCatalogue.size() && kCatalogue[i].command == kCatalogue[first].command) continue;
      // The length is i - first because i is already the first row of the next command. As i
      // starts at 1 and is always beyond first, a run has at least one row, which the search below
      // relies on when it calls front().
      out.emplace_back(kCatalogue.data() + first, i - first);
      first = i;
    }
    // The lambda's result initialises the static, so the cutting happens on the first call and
    // later calls skip it. The language makes that initialisation happen once even if several
    // threads arrive together.
    return out;
  }();
  // A plain scan over the commands is enough here: it compares one name for each command, where a
  // scan of the catalogue would compare one for each row.
  for (const auto& run : runs) {
    // The first row speaks for its run, since all rows of a run have the same command. The search
    // ends at the first hit, so a row added away from the others of its command would form a
    // second run that is not found. New rows belong next to their command's existing ones.
    if (run.front().command == command) return run;
  }
  // A path without rows is not an error. It gets an empty span, so callers loop zero times and end
  // up with no specs, no definers or a null result.
  return {};
}

}  // namespace

// Exposes the rows in table order without copying; the span stays valid for the life of the
// program. Aliases are not expanded, so someone walking it finds "files metadata edit" but no
// "files metadata put", and must go through the lookups by path to get the flags of the latter.
std::span<const FlagDecl> flagCatalogue() { return kCatalogue; }

// Gives the flag list of one command in table order, after resolving an alias. It reads the
// command's own rows and leaves shared definers out: "volumes contents get" yields the single spec
// for object, although catalogueFlags attaches the definers of "volumes contents list" to it as
// well. A path with no rows gives an empty list.
FlagSpecs catalogueSpecs(const std::string& commandPath) {
  // The path is turned into a view of commandPath, which lives through the call, and the entries
  // found point into the static table, so nothing here refers to a temporary once the statement
  // ends.
  const std::span<const FlagDecl> entries = entriesOf(flagListOwner(commandPath));
  FlagSpecs specs;
  specs.reserve(entries.size());
  // The order changes here: a row has its required value before its keep value, while a spec is
  // filled with keepDefault first. Both are bools, so the compiler would accept them swapped. For
  // the project flag of "apps copy" the spec is filled with the name, then false, then true.
  for (const FlagDecl& d : entries) specs.push_back({d.name, d.keepDefault, d.required});
  return specs;
}

// Builds what a command needs for its flags: specs, which say what flags it lists, and definers,
// keyed by name, which can register them. The two need not match in number. "volumes contents
// list" gets four specs but five definers, because object comes in from "volumes contents get".
// Each spec still has a definer, as a command's own rows are among its sources. No FlagSet is
// touched until a definer is called.
CommandFlags catalogueFlags(const std::string& commandPath) {
  CommandFlags flags;
  flags.specs = catalogueSpecs(commandPath);
  // The owner needs a variable of its own. For a command outside the shared groups, definerOwners
  // returns a span that points at this very view, so it has to stay alive until the loop below is
  // done.
  const std::string_view owner = flagListOwner(commandPath);
  for (std::string_view source : definerOwners(owner)) {
    for (const FlagDecl& d : entriesOf(source)) {
      // Assigning by name means a later source replaces the definer of an earlier one. The lambda
      // keeps a pointer to the row rather than a copy. That holds after this function returns
      // because d is a reference into the static table; with a loop by value, &d would point at a
      // local that is gone when the definer runs. The parameter is the set to fill, so one definer
      // can serve several FlagSets.
      flags.definers[d.name] = [p = &d](cli::FlagSet& set) { defineFlag(*p, set); };
    }
  }
  return flags;
}

// Looks up a single row by command path and flag name, using the same sources in the same order as
// catalogueFlags, so both agree on the row behind a name. It can therefore find flags that are not
// in the command's specs: "volumes contents get" with "prefix" gives the row of "volumes contents
// list". The pointer refers to the static table, so the caller must not free it and may keep it.
const FlagDecl* catalogueFlag(const std::string& commandPath, std::string_view name) {
  // The definer catalogueFlags gives the name: the last source's entry.
  const FlagDecl* found = nullptr;
  // As in catalogueFlags, this has to be a named variable, since the span of sources may point at
  // it throughout the loop.
  const std::string_view owner = flagListOwner(commandPath);
  for (std::string_view source : definerOwners(owner)) {
    for (const FlagDecl& d : entriesOf(source)) {
      // The loop goes on after a hit on purpose: stopping here would return the first source's
      // row, while the definer map ends with the last one. The two commands that now share
      // definers have no flag name in common, so the difference would show only once such a name
      // was added.
      if (d.name == name) found = &d;
    }
  }
  // Null when no source has the name, which covers both an unknown flag and a path without rows;
  // callers need to check before they use the result.
  return found;
}


}  // namespace zv::cmd
