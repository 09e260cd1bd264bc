/*
 * Holds what the automation run commands have in common: the argument holder, the conversion of a
 * service run into a printable message, and the helpers that check ids, decode objects and write
 * diagnostics. A run is first copied into a message, and the message then yields a record whose
 * JSON, text, table and list row forms are built only when one is asked for. The full and the
 * listed forms share the same message type and differ in which fields are filled and which columns
 * are shown.
 */
#include "cmd/automations/runs/runs.h"

#include "cmd/automations/automations.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/group.h"
#include "cmd/kit/print.h"
#include "cmd/kit/validation.h"
#include "lib/console/console.h"
#include "lib/nesting/nesting.h"
#include "lib/text/text.h"

namespace zv::cmd::automations::runs {

// One holder serves the whole process. It is created on first use and keeps its values between
// calls, so what a command's check step writes is what its main step reads.
automationsRunsArgsHolder& automationsRunsArgs() {
  static automationsRunsArgsHolder holder;
  return holder;
}

namespace {

// Absent is null.
const tarnvale::RawJSON& mapValue(const tarnvale::RawJSON& map) {
  // Static because the function returns a reference, which must stay valid after the call. The
  // other branch returns the caller's own object, so that one must outlive the result.
  static const tarnvale::RawJSON null = tarnvale::RawJSON::null();
  return map.absent() ? null : map;
}

// The order must match the sixteen headings in record(), since cells and headings are paired by
// position only. A run without an automation or package gets an empty cell, so the later columns
// don't shift.
std::vector<std::string> runCells(const automationsRunsInfoMessage& m) {
  return {m.ID,
          m.Name,
          m.Automation ? m.Automation->GetName() : std::string(),
          m.Package ? m.Package->GetVersion() : std::string(),
          printInnerObject(m.Inputs),
          printInnerObject(m.Outputs),
          printInnerObject(m.Settings),
          nullableFormattedTime(m.CreatedOn),
          nullableFormattedTime(m.StartTime),
          nullableFormattedTime(m.EndTime),
          m.ResumedFrom,
          m.CreatedBy,
          m.Status,
          m.Message,
          memoryLimitText(m.MemoryLimit),
          m.ProjectID};
}

}  // namespace

Record automationsRunsInfoMessage::record() const {
  Record r;
  // Each form captures a copy of the message, not this. Callers build the record from a temporary
  // message, which is gone by the time the form is produced.
  r.jsonText = [m = *this] {
    json::ObjectWriter j(globals().debug ? 2 : -1);
    j.text("id", m.ID).text("name", m.Name);
    j.raw("automation", m.Automation ? tarnvale::automationRecordJSON(*m.Automation) : tarnvale::RawJSON::null());
    j.raw("package", m.Package ? tarnvale::packageRecordJSON(*m.Package) : tarnvale::RawJSON::null());
    j.raw("inputs", mapValue(m.Inputs)).raw("outputs", mapValue(m.Outputs)).raw("settings", mapValue(m.Settings));
    j.text("created_on", jsonTime(m.CreatedOn)).text("start_time", jsonTime(m.StartTime));
    j.text("end_time", jsonTime(m.EndTime));
    // An empty resumed_from, message or project_id is left out entirely, while a missing
    // automation or package is written as null.
    if (!m.ResumedFrom.empty()) j.text("resumed_from", m.ResumedFrom);
    j.text("created_by", m.CreatedBy).text("status", m.Status);
    if (!m.Message.empty()) j.text("message", m.Message);
    // Present but empty details still take this branch and are written as an object; only absent
    // ones become null.
    if (m.ExecutionDetails) {
      json::ObjectWriter details;
      for (const auto& [name, file] : *m.ExecutionDetails) details.raw(name, tarnvale::fileRecordJSON(file));
      j.raw("execution_details", tarnvale::RawJSON(details.finishRaw()));
    } else {
      j.raw("execution_details", tarnvale::RawJSON::null());
    }
    tarnvale::writeMemoryLimit(j, "memory_limit", m.MemoryLimit);
    if (!m.ProjectID.empty()) j.text("project_id", m.ProjectID);
    return j.finish();
  };
  r.text = [m = *this] { return tabbedFields(runCells(m)); };
  r.table = [m = *this] {
    TableLayout t = ruledTable({"Run ID", "Name", "Automation", "Version", "Inputs", "Outputs", "Settings",
                                "Created on", "StartTime", "EndTime", "Resumed from", "Created by", "Status",
                                "Message", "Memory limit", "Project ID"});
    t.rows.push_back(runCells(m));
    return t;
  };
  // The row uses the nine columns of the listing, not the sixteen of the table above, so it
  // belongs under the headings of automationsRunsInfoMessageList.
  r.row = [m = *this] { return listedRunRow(m); };
  return r;
}

// Starts from the listed form and adds the three fields that form leaves empty, so a field common
// to both needs adding only in listedAutomationRun.
automationsRunsInfoMessage fromTarnValeAutomationRun(const tarnvale::AutomationRun& run) {
  automationsRunsInfoMessage m = listedAutomationRun(run);
  m.Message = run.GetMessage();
  m.ExecutionDetails = run.GetExecutionDetails();
  m.MemoryLimit = run.GetMemoryLimit();
  return m;
}

automationsRunsInfoMessage listedAutomationRun(const tarnvale::AutomationRun& run) {
  automationsRunsInfoMessage m;
  m.ID = run.GetID();
  m.Name = run.GetName();
  m.Automation = run.GetAutomation();
  m.Package = run.GetPackage();
  m.Inputs = run.GetInputs();
  m.Outputs = run.GetOutputs();
  m.Settings = run.GetSettings();
  m.CreatedOn = run.GetCreatedOn();
  m.StartTime = run.GetStartTime();
  m.EndTime = run.GetEndTime();
  m.ResumedFrom = run.GetResumedFrom();
  m.CreatedBy = run.GetCreatedBy();
  m.Status = run.GetStatus();
  m.ProjectID = run.GetProjectID();
  return m;
}

// These nine headings pair by position with the cells of listedRunRow; change both together.
TableLayout automationsRunsInfoMessageList() {
  return ruledTable(
      {"Run ID", "Name", "Automation", "Version", "Created by", "Created on", "End time", "Status", "Project ID"});
}

std::vector<std::string> listedRunRow(const automationsRunsInfoMessage& m) {
  return {m.ID,
          m.Name,
          m.Automation ? m.Automation->GetName() : std::string(),
          m.Package ? m.Package->GetVersion() : std::string(),
          m.CreatedBy,
          nullableFormattedTime(m.CreatedOn),
          nullableFormattedTime(m.EndTime),
          m.Status,
          m.ProjectID};
}

std::string runIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  // The missing-argument check reads args.automation_run, named after the
  // placeholder; both keys give the run id.
  std::string id = idArgument(args, "automation-run");
  if (id.empty()) id = idArgument(args, "automation_run");
  // The usage check runs before the id is validated, so a missing id is met there first and not as
  // a malformed UUID.
  checkUsageFormat(command, args, specs);
  checkRunID(id);
  return id;
}

void checkRunID(const std::string& id) {
  if (!isValidUUID(id)) rejectArgument(naming("Invalid automation run ID", id));
}

void writeDiagnostic(std::string_view line) {
  // Control over what reaches the screen is needed only on a terminal; redirected output keeps the
  // line's bytes as they are. The newline is added afterwards, so it is not part of what gets
  // sanitized.
  std::string out(console::stderrIsTerminal() ? console::sanitize(line) : std::string(line));
  out += '\n';
  console::rawErr(out);
}

// Stops at the first text that fails, in the order inputs, settings, secret settings. If inputs
// and settings are both malformed, only inputs is reported, and no partly filled result is
// returned.
errors::Result<RunObjects> decodeRunObjects(const automationsRunsArgsHolder& a) {
  RunObjects out;
  auto inputs = tarnvale::decodeObjectText(a.inputs);
  if (!inputs) return reportFailure(inputs.error(), "Failed to unmarshal inputs:");
  out.inputs = std::move(*inputs);
  auto settings = tarnvale::decodeObjectText(a.settings);
  if (!settings) return reportFailure(settings.error(), "Failed to unmarshal settings:");
  out.settings = std::move(*settings);
  auto secrets = tarnvale::decodeObjectText(a.secretSettings);
  if (!secrets) return reportFailure(secrets.error(), "Failed to unmarshal secret_settings:");
  out.secretSettings = std::move(*secrets);
  return out;
}

namespace {

// Only the group itself is defined here, placed under "automations".
CommandRecord automationsRunsRecord() { return groupRecord("runs", "Manage automation runs on the Platform", {}, "automations"); }

const Registration registration(automationsRunsRecord);

}  // namespace

}  // namespace zv::cmd::automations::runs
