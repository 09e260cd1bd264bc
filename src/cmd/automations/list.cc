/*
 * Lists automations, filtered by name and by whether archived ones are wanted. The service hands
 * over automations one at a time through a callback; each becomes a record with JSON, text and row
 * forms, which goes to a list printer that is told to print once the listing has succeeded. The
 * text and row forms share one list of cells, while JSON is written separately.
 */
#include "cmd/automations/automations.h"

#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"

namespace zv::cmd::automations {

namespace {

// A listed automation: the modification time comes before the modifying user.
std::vector<std::string> listedCells(const tarnvale::Automation& a) {
  // The order must match the headers of automationsListTable, since cells and headers are paired
  // by position alone. A zero date gives an empty cell, not a missing one, so the columns after it
  // keep their places.
  return {a.GetID(),
          a.GetName(),
          a.GetCreatedBy(),
          nullableFormattedTime(a.GetCreatedOn()),
          nullableFormattedTime(a.GetModifiedOn()),
          a.GetModifiedBy(),
          a.GetArchived() ? "true" : "false",
          a.GetProjectBased() ? "true" : "false"};
}

// The closures keep the bare pointer, not a copy, so the record may be used only while the
// automation it points to is alive.
Record automationsInfoListMessage(const tarnvale::Automation* a) {
  Record r;
  r.jsonText = [a] {
    json::ObjectWriter j(marshalIndent());
    j.text("id", a->GetID()).text("name", a->GetName()).text("created_by", a->GetCreatedBy());
    j.text("created_on", jsonTime(a->GetCreatedOn())).text("modified_on", jsonTime(a->GetModifiedOn()));
    j.text("modified_by", a->GetModifiedBy()).boolean("archived", a->GetArchived());
    j.boolean("project_based", a->GetProjectBased());
    return j.finish();
  };
  r.text = [a] { return tabbedFields(listedCells(*a)); };
  return r;
}

// The listing's table; its rows are listedCells.
TableLayout automationsListTable() {
  return ruledTable(
      {"ID", "Name", "Created by", "Created on", "Modified on", "Modified by", "Archived", "Project based"});
}

errors::Error populateArgsHolderAutomationsList(cli::Command& command, const cli::Args& args,
                                                const FlagSpecs& specs) {
  // The flags are copied into the configuration first, because the configString reads below take
  // their values from there.
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = automationsArgs();
  a.name = configString(argsKey("name"));
  // Reduced to two values: "false" and a flag left out both reach GetAutomations as an empty
  // string.
  a.includeArchived = configString(argsKey("include-archived")) == "true" ? "true" : "";
  return nullptr;
}

errors::Error mainAutomationsList() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = automationsArgs();
  ListPrinter out(automationsListTable());
  auto each = [&out](const tarnvale::Automation& automation) {
    Record r = automationsInfoListMessage(&automation);
    // Refers to the callback's own argument, so the row has to be built while that automation
    // still exists.
    r.row = [&automation] { return listedCells(automation); };
    out.add(r);
  };
  errors::Error err = client->GetCurrentUser()->GetAutomations(a.name, a.includeArchived, each);
  if (err) return reportFailure(err, "Failed to list automations");
  out.print();
  return nullptr;
}

CommandRecord automationsListRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "list";
  r.shortDesc = "List all automations";
  r.longDesc = r.shortDesc;
  r.check = populateArgsHolderAutomationsList;
  r.main = mainAutomationsList;
  return r;
}

const Registration registration(automationsListRecord);

}  // namespace

}  // namespace zv::cmd::automations
