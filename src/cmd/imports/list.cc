/*
 * Registers the "list" subcommand of "imports" and runs it in two steps. The check step copies the
 * flags into the holder that importsArgs() shares and stops on a malformed value. The main step
 * reads that same holder, so it relies on the check having run first. It turns the values given
 * into query filters, collects the jobs in a table and prints it once retrieval has succeeded.
 */
#include <charconv>
#include <cstdint>

#include "cmd/imports/imports.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
#include "cmd/kit/validation.h"

namespace zv::cmd::imports {

namespace {

// Both the table's columns and its rows come from this list, so they stay in the same order.
constexpr FieldList<tarnvale::ImportJob, 2> kListedImportFields{{{
    {"id", "", "ID", [](const tarnvale::ImportJob& job) -> std::string_view { return job.GetID(); }},
    {"state", "", "State", [](const tarnvale::ImportJob& job) -> std::string_view { return job.GetState(); }},
}}};

// An optional sign and digits, within 64 bits; the conversion failure otherwise.
errors::Error integerSyntax(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars takes a leading minus but not a plus, so the plus is stepped over: "+25" is parsed
  // as "25".
  if (begin != end && *begin == '+') ++begin;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec == std::errc::result_out_of_range) {
    return errors::New("strconv.Atoi: parsing \"" + text + "\": value out of range");
  }
  // Leftover text counts as a failure: "12a" stops at the "a", short of end. The parsed number is
  // dropped, and callers keep the text as typed.
  if (ec != std::errc() || ptr != end || begin == end) {
    return errors::New("strconv.Atoi: parsing \"" + text + "\": invalid syntax");
  }
  return nullptr;
}

errors::Error checkImportsListSyntax(cli::Command& command, const cli::Args&, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  auto& a = importsArgs();
  a.offset = configString(argsKey("offset"));
  // An empty value means the filter was not given and skips the check.
  if (!a.offset.empty()) fatalIf(integerSyntax(a.offset), "Invalid syntax - offset: `" + a.offset + "`");
  a.limit = configString(argsKey("limit"));
  if (!a.limit.empty()) fatalIf(integerSyntax(a.limit), "Bad arg - limit: `" + a.limit + "`");
  a.volume = configString(argsKey("volume"));
  a.project = configString(argsKey("project"));
  if (!a.project.empty() && !isValidProjectID(a.project)) rejectArgument("Bad arg - Project: `" + a.project + "`");
  a.state = configString(argsKey("state"));
  if (!a.state.empty() && !isValidJobState(a.state)) rejectArgument("Bad arg - State: `" + a.state + "`");
  return nullptr;
}

errors::Error mainImportsList() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = importsArgs();
  std::map<std::string, std::string> filters;
  // The pairs refer to the holder's strings without copying them. Empty ones are left out, so only
  // limit "10" gives the single filter limit=10.
  for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"offset", a.offset},
                                   {"limit", a.limit},
                                   {"volume", a.volume},
                                   {"project", a.project},
                                   {"state", a.state}}) {
    if (!value.empty()) filters[key] = value;
  }
  ListPrinter out(kListedImportFields.table(true));
  errors::Error err = client->GetCurrentUser()->GetImportJobs(
      filters, [&out](const tarnvale::ImportJob& job) { out.add(kListedImportFields, job); });
  // A failed retrieval returns here, before print() is reached.
  if (err) return reportFailure(err, "Failed to retrieve import jobs.");
  out.print();
  return nullptr;
}

CommandRecord importsListRecord() {
  CommandRecord r;
  r.parent = "imports";
  r.use = "list";
  r.shortDesc = "Lists the import jobs initiated by the user.";
  r.longDesc = std::string("Lists the import jobs initiated by the user.\n\nNote that ") + kAliasNote;
  r.check = checkImportsListSyntax;
  r.main = mainImportsList;
  return r;
}

// Everything above has internal linkage, so the command is reachable only through this object.
const Registration registration(importsListRecord);

}  // namespace

}  // namespace zv::cmd::imports
