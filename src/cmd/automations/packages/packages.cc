/*
 * Holds what the packages commands have in common: the argument holder, the conversion from the
 * platform's package type, and the forms in which a package is printed. A command fills the holder
 * in its check step and reads it in its main step. A retrieved package becomes an info message,
 * whose record offers JSON, text and table output. The packages command group is registered here
 * too.
 */
#include "cmd/automations/packages/packages.h"

#include "cmd/automations/automations.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"

namespace zv::cmd::automations::packages {

// One holder for the whole process, built on the first call, so a value set by a check step is
// still there when the main step runs.
automationsPackagesArgsHolder& automationsPackagesArgs() {
  static automationsPackagesArgsHolder holder;
  return holder;
}

Record automationsPackagesInfoMessage::record() const {
  Record r;
  // Each of the three lambdas copies the message, so the record stays valid after the message is
  // gone.
  r.jsonText = [m = *this] {
    json::ObjectWriter j(marshalIndent());
    j.text("id", m.ID).text("automation", m.Automation).text("version", m.Version).text("location", m.Location);
    j.text("created_by", m.CreatedBy).text("created_on", jsonTime(m.CreatedOn)).boolean("archived", m.Archived);
    j.text("custom_url", m.CustomURL);
    tarnvale::writeMemoryLimit(j, "memory_limit", m.MemoryLimit);
    j.text("python", m.Python);
    return j.finish();
  };
  // The Python version is in JSON only.
  auto cells = [](const automationsPackagesInfoMessage& m) {
    return std::vector<std::string>{m.ID,        m.Automation,
                                    m.Version,   m.Location,
                                    m.CreatedBy, nullableFormattedTime(m.CreatedOn),
                                    m.Archived ? "true" : "false", m.CustomURL,
                                    memoryLimitText(m.MemoryLimit)};
  };
  r.text = [m = *this, cells] { return tabbedFields(cells(m)); };
  r.table = [m = *this, cells] {
    // These nine headings pair by position with the values from cells; a column added to one needs
    // its match in the other.
    TableLayout t = ruledTable(
        {"ID", "Automation", "Version", "Location", "Created by", "Created on", "Archived", "CustomURL", "Memory Limit"});
    t.rows.push_back(cells(m));
    return t;
  };
  return r;
}

TableLayout automationsPackagesInfoMessageList(const std::vector<automationsPackagesInfoMessage>& packages) {
  TableLayout t = ruledTable({"Package ID", "Automation", "Version", "Created by", "Created on", "Archived"});
  for (const auto& m : packages) {
    // Six cells in the order of the headings above. The package list command takes its rows from
    // here as well.
    t.rows.push_back({m.ID, m.Automation, m.Version, m.CreatedBy, nullableFormattedTime(m.CreatedOn),
                      m.Archived ? "true" : "false"});
  }
  return t;
}

automationsPackagesInfoMessage fromTarnValeAutomationPackage(const tarnvale::AutomationPackage& p) {
  // The values fill the struct in the order its fields are declared. Many are strings, so two
  // swapped getters would still compile.
  return {p.GetID(),        p.GetAutomation(), p.GetVersion(),   p.GetLocation(),    p.GetCreatedBy(),
          p.GetCreatedOn(), p.GetArchived(),   p.GetCustomURL(), p.GetMemoryLimit(), p.GetPython()};
}

std::string packageIDArgument(const std::vector<std::string>& args) {
  std::string id = idArgument(args, "packages");
  // Relies on rejectArgument not returning: otherwise the malformed ID would be handed back.
  if (!isValidUUID(id)) rejectArgument("Invalid argument value.");
  return id;
}

namespace {

CommandRecord automationsPackagesRecord() { return groupRecord("packages", "Manage automation packages on the Platform", {}, "automations"); }

const Registration registration(automationsPackagesRecord);

}  // namespace

}  // namespace zv::cmd::automations::packages
