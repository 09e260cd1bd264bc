/*
 * Holds what the automations commands share: reading and checking their arguments, timing a step,
 * and turning an automation into JSON, text or a table. A command's check step writes into one
 * argument holder that its main step reads later. Values from the platform are copied into a plain
 * message, whose record then builds each output form on demand.
 */
#include "cmd/automations/automations.h"

#include <charconv>

#include "cmd/kit/config.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/log.h"
#include "cmd/kit/validation.h"
#include "lib/console/console.h"
#include "lib/nesting/nesting.h"
#include "lib/text/text.h"

namespace zv::cmd::automations {

// The one holder is created on the first call and lives until the program ends, so each caller
// sees the same values.
automationsArgsHolder& automationsArgs() {
  static automationsArgsHolder holder;
  return holder;
}

// For text and table cells: a time within the first day of the epoch counts as not set. 0 to 86399
// seconds give an empty cell, 86400 gives "1970-01-02T00:00:00Z". Anything below the second is
// dropped.
std::string nullableFormattedTime(const utctime::Time& t) {
  constexpr std::int64_t kSecondsPerDay = 86400;
  if (t.seconds >= 0 && t.seconds < kSecondsPerDay) return "";
  return utctime::rfc3339(utctime::Time{t.seconds, 0});
}

// JSON gets the time whole, with no blank for an unset one.
std::string jsonTime(const utctime::Time& t) { return utctime::rfc3339(t); }

std::string memoryLimitText(const std::optional<std::int64_t>& limit) {
  return limit ? std::to_string(*limit) : std::string();
}

std::optional<std::int64_t> memoryLimitArgument(const std::string& flag) {
  const std::string value(text::trim(configString(argsKey(flag))));
  std::int64_t limit = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), limit);
  // The number must fill the whole trimmed value and be above zero: "512" gives 512, while
  // "512MB", "0", "-5" and an empty value give nullopt. A caller cannot tell a missing flag from a
  // malformed one by the result.
  if (ec != std::errc() || end != value.data() + value.size() || limit <= 0) return std::nullopt;
  return limit;
}

std::string tabbedFields(const std::vector<std::string>& values) {
  std::string line;
  for (const auto& v : values) {
    line += console::sanitize(v);
    // Each value is followed by a tab, the last one included.
    line += '\t';
  }
  return line;
}

TableLayout ruledTable(std::vector<std::string> headers) {
  TableLayout t;
  t.headers = std::move(headers);
  t.rowLines = true;
  return t;
}

void checkAutomationID(const std::string& id) {
  if (!isValidUUID(id)) rejectArgument(naming("Invalid automation ID", id));
}

std::string automationIDArgument(cli::Command& command, const cli::Args& args) {
  std::string id = idArgument(args, "automation");
  // This command form has no flags to check, hence the empty specs. The ID's form is checked last.
  checkUsageFormat(command, args, {});
  checkAutomationID(id);
  return id;
}

// The flags have to be in the configuration before the lines below read them back by key.
void populateAutomationChanges(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = automationsArgs();
  a.name = configString(argsKey("name"));
  a.description = configString(argsKey("description"));
  a.secretSettings = configString(argsKey("secret-settings"));
  a.billingGroup = configString(argsKey("billing-group"));
  a.memoryLimit = memoryLimitArgument("memory-limit");
}

void checkBillingGroup(const std::string& billingGroup) {
  // Empty means no billing group was given and passes.
  if (!billingGroup.empty() && !isValidUUID(billingGroup)) rejectArgument("Invalid 'billing-group' argument value.");
}

// Wraps step so that only its own run is measured, and marks the record untimed because main now
// does the timing. The time is reported for a failed step too. The given record is moved from, so
// use the returned one.
CommandRecord timedAs(CommandRecord& record, std::string name, std::function<errors::Error()> step) {
  record.untimed = true;
  record.main = [name = std::move(name), step = std::move(step)] {
    auto start = std::chrono::steady_clock::now();
    errors::Error err = step();
    timeTrack(start, name);
    return err;
  };
  return std::move(record);
}

namespace {

std::string boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

Record automationsInfoMessage::record() const {
  Record r;
  // Each form keeps its own copy of the message, so the record stays valid after the message is
  // gone.
  r.jsonText = [m = *this] {
    json::ObjectWriter j(marshalIndent());
    j.text("id", m.ID).text("name", m.Name);
    // Only the description is left out when empty; the other texts are written even as "".
    if (!m.Description.empty()) j.text("description", m.Description);
    j.text("owner", m.Owner).text("created_by", m.CreatedBy).text("created_on", jsonTime(m.CreatedOn));
    j.text("modified_by", m.ModifiedBy).text("modified_on", jsonTime(m.ModifiedOn)).boolean("archived", m.Archived);
    j.text("billing_group", m.BillingGroup);
    tarnvale::writeMemoryLimit(j, "memory_limit", m.MemoryLimit);
    j.boolean("project_based", m.ProjectBased);
    return j.finish();
  };
  // Text and table put the billing group before the archived mark.
  auto cells = [](const automationsInfoMessage& m) {
    // The twelve cells must stay in the order of the table headers below, as nothing else ties
    // them together.
    return std::vector<std::string>{m.ID,
                                    m.Name,
                                    m.Description,
                                    m.Owner,
                                    m.CreatedBy,
                                    nullableFormattedTime(m.CreatedOn),
                                    m.ModifiedBy,
                                    nullableFormattedTime(m.ModifiedOn),
                                    m.BillingGroup,
                                    boolText(m.Archived),
                                    memoryLimitText(m.MemoryLimit),
                                    boolText(m.ProjectBased)};
  };
  r.text = [m = *this, cells] { return tabbedFields(cells(m)); };
  r.table = [m = *this, cells] {
    TableLayout t = ruledTable({"ID", "Name", "Description", "Owner", "Created by", "Created on", "Modified by",
                                "Modified on", "Billing Group", "Archived", "Memory Limit", "Project based"});
    t.rows.push_back(cells(m));
    return t;
  };
  return r;
}

automationsInfoMessage fromTarnValeAutomation(const tarnvale::Automation& a) {
  // Filled by position, so the order must follow the struct's fields: here archived comes before
  // the billing group, the reverse of the cells above.
  return {a.GetID(),         a.GetName(),       a.GetDescription(),  a.GetOwner(),
          a.GetCreatedBy(),  a.GetCreatedOn(),  a.GetModifiedBy(),   a.GetModifiedOn(),
          a.GetArchived(),   a.GetBillingGroup(), a.GetMemoryLimit(), a.GetProjectBased()};
}

namespace {

CommandRecord automationsRecord() { return groupRecord("automations", "Manage automations on the Platform."); }

// Constructed during static initialisation, which is how the command group gets registered without
// a call from elsewhere.
const Registration registration(automationsRecord);

}  // namespace

}  // namespace zv::cmd::automations
