// An automation run: one execution of a code package with its inputs,
// settings, status, outputs and logs. A run reads what it wrote three ways:
// its stored log files page by page, its live log, and its state document.
// The automation and package embedded in a run record carry no transport:
// only their getters may be used.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/clock/clock.h"
#include "lib/errors/errors.h"
#include "lib/utctime/utctime.h"
#include "tarnvale/automation.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/file.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

struct automationRunInfo {
  std::string Href;
  std::string ID;
  std::string Name;
  std::optional<automationInfo> Automation;
  std::optional<automationPackageInfo> Package;
  RawJSON Inputs;
  RawJSON Outputs;
  RawJSON Settings;
  std::string CreatedOn;  // as sent; the getters parse the three times
  std::string StartTime;
  std::string EndTime;
  std::string ResumedFrom;
  std::string CreatedBy;
  std::string Status;
  std::string Message;
  std::map<std::string, fileSystemEntityInfo> ExecutionDetails;
  std::optional<std::int64_t> MemoryLimit;
  std::string ProjectID;
};

void decodeRecord(CaseBlindObjectReader& in, automationRunInfo& r);

struct automationRunLogInfo {
  std::string Href;
  std::string CreatedAt;  // kept as sent
  std::string FileID;
};

void decodeRecord(CaseBlindObjectReader& in, automationRunLogInfo& r);

// One stored log file of a run: the platform file holding one part of its log.
class AutomationRunLog {
 public:
  explicit AutomationRunLog(automationRunLogInfo info) : info_(std::move(info)) {}
  const std::string& GetCreatedAt() const { return info_.CreatedAt; }
  const std::string& GetFileID() const { return info_.FileID; }

 private:
  automationRunLogInfo info_;
};

// One page of a run's stored log files. Log once, then Next until Finished,
// taking each page's records before the next call.
class AutomationRunLogs {
 public:
  AutomationRunLogs(std::vector<AutomationRunLog> log, std::string next, const std::string& firstURL,
                    std::shared_ptr<apiServerEndpoint> transport);

  const std::vector<AutomationRunLog>& Log() const { return log_; }
  // GET of the next page, whose records and link replace this page's; on
  // failure the page stays as it was. Nothing happens after the last page.
  // A link back to a page already read fails with errPageLoop().
  errors::Error Next();
  // True once the last page is held.
  bool Finished() const { return next_ && next_->empty(); }

 private:
  std::vector<AutomationRunLog> log_;
  std::optional<std::string> next_;
  std::set<std::string> followed_;
  std::shared_ptr<apiServerEndpoint> transport_;
};

class AutomationRun {
 public:
  virtual ~AutomationRun() = default;

  // Stop for "stop" in any case; any other action fails and sends nothing.
  virtual errors::Result<std::shared_ptr<AutomationRun>> Action(const std::string& action) = 0;
  // Absent when the record has none; only its getters may be used.
  virtual std::shared_ptr<Automation> GetAutomation() const = 0;
  virtual const std::string& GetCreatedBy() const = 0;
  // "2021-07-20T10:00:00Z", a fraction allowed; anything else gives the zero time.
  virtual utctime::Time GetCreatedOn() const = 0;
  virtual utctime::Time GetEndTime() const = 0;
  virtual std::map<std::string, fileSystemEntityInfo> GetExecutionDetails() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetID() const = 0;
  // Null when the record has none.
  virtual const RawJSON& GetInputs() const = 0;
  virtual std::optional<std::int64_t> GetMemoryLimit() const = 0;
  virtual const std::string& GetMessage() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual const RawJSON& GetOutputs() const = 0;
  virtual std::shared_ptr<AutomationPackage> GetPackage() const = 0;
  virtual const std::string& GetProjectID() const = 0;
  virtual const std::string& GetResumedFrom() const = 0;
  virtual const RawJSON& GetSettings() const = 0;
  virtual utctime::Time GetStartTime() const = 0;
  virtual const std::string& GetStatus() const = 0;
  // GET automation/runs/{id}/live-logs. A limit other than 0 asks once for
  // the last lines (at most 10000); 0 follows the forward token until it
  // stops changing, one request a second at most, and gives every chunk.
  virtual errors::Result<std::vector<std::string>> LiveLog(std::int64_t limit, clock::Clock& clock) = 0;
  errors::Result<std::vector<std::string>> LiveLog(std::int64_t limit) { return LiveLog(limit, clock::system()); }
  // GET automation/runs/{id}/logs: the first page of stored log files.
  virtual errors::Result<AutomationRunLogs> Log() = 0;
  // GET automation/runs/{id}; the whole record is replaced on success.
  virtual errors::Error Reload() = 0;
  // GET automation/runs/{id}/state, written again with keys sorted and four
  // blanks of indentation a level; "null" for a body that is no object.
  virtual errors::Result<std::string> State() = 0;
  // POST automation/runs/{id}/actions/stop; the run of the answer, this one unchanged.
  virtual errors::Result<std::shared_ptr<AutomationRun>> Stop() = 0;
};

class restAutomationRun final : public AutomationRun, public Resource<automationRunInfo> {
 public:
  restAutomationRun(automationRunInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  errors::Result<std::shared_ptr<AutomationRun>> Action(const std::string& action) override;
  std::shared_ptr<Automation> GetAutomation() const override;
  const std::string& GetCreatedBy() const override { return info_.CreatedBy; }
  utctime::Time GetCreatedOn() const override { return utctime::parse(info_.CreatedOn); }
  utctime::Time GetEndTime() const override { return utctime::parse(info_.EndTime); }
  std::map<std::string, fileSystemEntityInfo> GetExecutionDetails() const override { return info_.ExecutionDetails; }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetID() const override { return info_.ID; }
  const RawJSON& GetInputs() const override { return info_.Inputs; }
  std::optional<std::int64_t> GetMemoryLimit() const override { return info_.MemoryLimit; }
  const std::string& GetMessage() const override { return info_.Message; }
  const std::string& GetName() const override { return info_.Name; }
  const RawJSON& GetOutputs() const override { return info_.Outputs; }
  std::shared_ptr<AutomationPackage> GetPackage() const override;
  const std::string& GetProjectID() const override { return info_.ProjectID; }
  const std::string& GetResumedFrom() const override { return info_.ResumedFrom; }
  const RawJSON& GetSettings() const override { return info_.Settings; }
  utctime::Time GetStartTime() const override { return utctime::parse(info_.StartTime); }
  const std::string& GetStatus() const override { return info_.Status; }
  using AutomationRun::LiveLog;
  errors::Result<std::vector<std::string>> LiveLog(std::int64_t limit, clock::Clock& clock) override;
  errors::Result<AutomationRunLogs> Log() override;
  errors::Error Reload() override;
  errors::Result<std::string> State() override;
  errors::Result<std::shared_ptr<AutomationRun>> Stop() override;

 private:
  // automation/runs/{id} and the further parts, as a URL.
  errors::Result<std::string> urlOf(const std::vector<std::string>& parts) const;
};

// The filters, order and window of the run listing. The limit is sent only
// from 1 to 99 and the offset only above 0; the listing stops once it holds
// limit runs (0 or below: every page).
struct AutomationRunFilters {
  std::string name{};
  std::string automationID{};
  std::string packageID{};
  std::string status{};
  std::string createdBy{};
  std::string createdFrom{};
  std::string createdTo{};
  std::string orderBy{};
  std::string order{};
  std::int64_t limit = 0;
  std::int64_t offset = 0;
};

// The values of a started or rerun run. The maps are objects, or absent for none.
struct AutomationRunStart {
  std::string name{};
  std::string packageID{};
  RawJSON inputs{};
  RawJSON settings{};
  RawJSON secretSettings{};
  std::string resumeFrom{};
  std::optional<std::int64_t> memoryLimit{};
};

// The bodies of a start (name, package and inputs always), a rerun (merge
// always) and a rename (name when not empty).
std::string startAutomationRunRequest(const AutomationRunStart& s);
std::string rerunAutomationRequest(const AutomationRunStart& s, bool merge);
std::string editAutomationRunRequest(const std::string& name);

// A state document as State writes it: keys sorted at every level, four
// blanks a level, numbers as written, markup escaped; "null" for a text that
// is no object.
std::string stateDocument(std::string_view state);

// The operations of the current user, on its transport.
errors::Error eachAutomationRun(const std::shared_ptr<apiServerEndpoint>& transport,
                                const AutomationRunFilters& filters, const Listed<AutomationRun>& each);
errors::Result<std::shared_ptr<AutomationRun>> getAutomationRunByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                                    const std::string& id);
errors::Result<std::shared_ptr<AutomationRun>> startAutomationRun(const std::shared_ptr<apiServerEndpoint>& transport,
                                                                  const AutomationRunStart& start);
// "automationRunID is required to rerun automation" for an empty run id, before any request.
errors::Result<std::shared_ptr<AutomationRun>> rerunAutomation(const std::shared_ptr<apiServerEndpoint>& transport,
                                                               const std::string& runID,
                                                               const AutomationRunStart& start, bool merge);
errors::Result<std::shared_ptr<AutomationRun>> updateAutomationRun(const std::shared_ptr<apiServerEndpoint>& transport,
                                                                   const std::string& runID, const std::string& name);
// GET automation/runs/{id}/log: the body as one JSON text, empty when it is none.
errors::Result<std::string> getAutomationRunLog(const std::shared_ptr<apiServerEndpoint>& transport,
                                                const std::string& runID);

}  // namespace zv::tarnvale
