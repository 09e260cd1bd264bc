#include "cmd/automations/packages/packages.h"

#include <nlohmann/json.hpp>

#include "cmd/automations/automations.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"

namespace zv::cmd::automations::packages {

automationsPackagesArgsHolder& automationsPackagesArgs() {
  static automationsPackagesArgsHolder holder;
  return holder;
}

Record automationsPackagesInfoMessage::record() const {
  Record r;
  r.json = [m = *this] {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = m.ID;
    j["automation"] = m.Automation;
    j["version"] = m.Version;
    j["location"] = m.Location;
    j["created_by"] = m.CreatedBy;
    j["created_on"] = jsonTime(m.CreatedOn);
    j["archived"] = m.Archived;
    j["custom_url"] = m.CustomURL;
    j["memory_limit"] = nlohmann::ordered_json::parse(tarnvale::memoryLimitValue(m.MemoryLimit));
    j["python"] = m.Python;
    return j;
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
    t.rows.push_back({m.ID, m.Automation, m.Version, m.CreatedBy, nullableFormattedTime(m.CreatedOn),
                      m.Archived ? "true" : "false"});
  }
  return t;
}

automationsPackagesInfoMessage fromTarnValeAutomationPackage(const tarnvale::AutomationPackage& p) {
  return {p.GetID(),        p.GetAutomation(), p.GetVersion(),   p.GetLocation(),    p.GetCreatedBy(),
          p.GetCreatedOn(), p.GetArchived(),   p.GetCustomURL(), p.GetMemoryLimit(), p.GetPython()};
}

std::string packageIDArgument(const std::vector<std::string>& args) {
  std::string id = idArgument(args, "packages");
  if (!isValidUUID(id)) rejectArgument("Invalid argument value.");
  return id;
}

namespace {

CommandRecord automationsPackagesRecord() { return groupRecord("packages", "Manage automation packages on the Platform", {}, "automations"); }

const Registration registration(automationsPackagesRecord);

}  // namespace

}  // namespace zv::cmd::automations::packages
