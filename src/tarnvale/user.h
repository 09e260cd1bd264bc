// The signed-in user, the root of every API operation: the resources hang
// off it, and every object it makes gets its transport.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/app.h"
#include "tarnvale/billing.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/file.h"
#include "tarnvale/multipart_upload.h"
#include "tarnvale/project.h"
#include "tarnvale/resource.h"
#include "tarnvale/task.h"

namespace zv::tarnvale {

// Records declared in their own headers (automation.h, automation_run.h,
// volume.h, import_job.h, export_job.h) for the commands that use them.
class Automation;
class AutomationPackage;
class AutomationRun;
struct AutomationRunFilters;
struct AutomationRunStart;
class Volume;
class ImportJob;
class ExportJob;

struct userInfo {
  std::string Href;
  std::string Username;
  std::string Email;
  std::string FirstName;
  std::string LastName;
  std::string Affiliation;
  std::string Phone;
  std::string Address;
  std::string City;
  std::string State;
  std::string Country;
  std::string ZipCode;
};

void decodeRecord(CaseBlindObjectReader& in, userInfo& r);

class User {
 public:
  virtual ~User() = default;

  virtual const std::string& GetAddress() const = 0;
  virtual const std::string& GetAffiliation() const = 0;
  virtual const std::string& GetCity() const = 0;
  virtual const std::string& GetCountry() const = 0;
  virtual const std::string& GetEmail() const = 0;
  virtual const std::string& GetFirstName() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetLastName() const = 0;
  virtual const std::string& GetPhone() const = 0;
  virtual const std::string& GetState() const = 0;
  virtual const std::string& GetUsername() const = 0;
  virtual const std::string& GetZipCode() const = 0;

  // GET users/{username}; the record is replaced on success.
  virtual errors::Error Reload() = 0;

  // The local record only; nothing is sent back to the platform.
  virtual User& SetAddress(std::string value) = 0;
  // The user and the text stored.
  virtual std::pair<User&, std::string> SetAffiliation(std::string value) = 0;
  virtual User& SetCity(std::string value) = 0;
  virtual User& SetCountry(std::string value) = 0;
  virtual User& SetEmail(std::string value) = 0;
  virtual User& SetFirstName(std::string value) = 0;
  virtual User& SetLastName(std::string value) = 0;
  virtual User& SetPhone(std::string value) = 0;
  virtual User& SetState(std::string value) = 0;
  virtual User& SetUsername(std::string value) = 0;
  virtual User& SetZipCode(std::string value) = 0;

  // Projects (user_projects.cc). Each project made holds the user's transport.
  // POST projects with the project's name, description, billing group, type and lock.
  virtual errors::Result<std::shared_ptr<Project>> CreateProject(const Project& project) = 0;
  virtual errors::Result<std::shared_ptr<Project>> GetProjectByID(const std::string& id) = 0;
  // The listings hand each item over as its page is decoded (see forEachListed).
  // GET projects and every next page.
  virtual errors::Error GetProjects(const Listed<Project>& each) = 0;
  // GET projects/{owner}; name and tags (joined by ",") filter when not empty.
  virtual errors::Error GetProjectsByUser(const std::string& owner, const std::string& name, const std::string& tags,
                                          const Listed<Project>& each) = 0;
  // GET projects with name and tags as the query when not empty.
  virtual errors::Error QueryProjects(const std::string& name, const std::string& tags,
                                      const Listed<Project>& each) = 0;
  // An empty project; no request.
  virtual std::shared_ptr<Project> InstantiateProject() = 0;

  // GET files/{id}; the file holds the user's transport.
  virtual errors::Result<std::shared_ptr<File>> GetFileByID(const std::string& id) = 0;

  // Apps (user_apps.cc). Each app made holds the user's transport.
  // GET apps/{id}, the id's pieces as escaped path segments.
  virtual errors::Result<std::shared_ptr<App>> GetAppByID(const std::string& id) = 0;
  // GET apps and every next page, handing each app over as its page comes.
  virtual errors::Error GetAvailableApps(const Listed<App>& each) = 0;
  // GET apps?project_owner={owner} and every next page.
  virtual errors::Error GetAvailableAppsByUser(const std::string& owner, const Listed<App>& each) = 0;
  // GET apps?visibility=public and every next page.
  virtual errors::Error GetPublicApps(const Listed<App>& each) = 0;
  // POST apps/{id}/raw with the description as it is; the answer, an empty
  // object when it has no JSON object.
  virtual errors::Result<RawJSON> ImportApp(const std::string& id, const RawJSON& raw) = 0;

  // Tasks (user_tasks.cc). Each task made holds the user's transport.
  virtual errors::Result<std::shared_ptr<Task>> GetTaskByID(const std::string& id) = 0;
  // Without filters GET tasks, else tasks/ and the filters as the query;
  // every page, each task handed over as its page is decoded, without its
  // free-form values, reading what fields asks for (see eachTask).
  virtual errors::Error GetTasks(const std::optional<TaskFilters>& filters, const Listed<Task>& each,
                                 TaskListFields fields) = 0;
  errors::Error GetTasks(const std::optional<TaskFilters>& filters, const Listed<Task>& each) {
    return GetTasks(filters, each, TaskListFields{});
  }
  // POST tasks, or tasks?action=run when run is set.
  virtual errors::Result<std::shared_ptr<Task>> CreateTaskAndRun(const std::string& name, const std::string& appID,
                                                                 const std::string& projectID,
                                                                 const std::string& description, const RawJSON& inputs,
                                                                 bool run) = 0;
  // As CreateTaskAndRun, with batch_input unless empty and batch_by unless absent.
  virtual errors::Result<std::shared_ptr<Task>> CreateBatchTaskAndRun(
      const std::string& name, const std::string& appID, const std::string& projectID, const std::string& description,
      const RawJSON& inputs, const std::string& batchInput, const RawJSON& batchBy, bool run) = 0;

  // Billing (user_billing.cc). Billing groups hold the user's transport.
  virtual errors::Error GetBillingGroups(const Listed<BillingGroup>& each) = 0;
  virtual errors::Result<std::shared_ptr<BillingGroup>> GetBillingGroupByID(const std::string& id) = 0;
  virtual errors::Result<std::vector<Invoice>> GetInvoices() = 0;

  // Volumes (user_volumes.cc). Each volume made holds the user's transport.
  // POST storage/volumes: name and service always, description and access mode when not empty.
  virtual errors::Result<std::shared_ptr<Volume>> CreateVolume(const std::string& name, const std::string& description,
                                                               const std::string& accessMode,
                                                               const RawJSON& service) = 0;
  // GET storage/volumes/{id}, the id's pieces as escaped path segments.
  virtual errors::Result<std::shared_ptr<Volume>> GetVolumeByID(const std::string& id) = 0;
  // GET storage/volumes and every next page.
  virtual errors::Error GetVolumes(const Listed<Volume>& each) = 0;
  // An empty volume; no request.
  virtual std::shared_ptr<Volume> InstantiateVolume() = 0;

  // Import jobs (user_imports.cc). Each job made holds the user's transport.
  virtual errors::Result<std::shared_ptr<ImportJob>> GetImportJobDetails(const std::string& id) = 0;
  // GET storage/imports/ with the filters as the query, and every next page.
  virtual errors::Error GetImportJobs(const std::map<std::string, std::string>& filters,
                                      const Listed<ImportJob>& each) = 0;
  // An empty import job; no request.
  virtual std::shared_ptr<ImportJob> InstantiateImportJob() = 0;
  // POST storage/imports; the name travels when not empty, overwrite only as true.
  virtual errors::Result<std::shared_ptr<ImportJob>> StartImportJob(const std::string& volume,
                                                                    const std::string& location,
                                                                    const std::string& project,
                                                                    const std::string& name, bool overwrite) = 0;

  // Export jobs (user_exports.cc). Each job made holds the user's transport.
  virtual errors::Result<std::shared_ptr<ExportJob>> GetExportJobByID(const std::string& id) = 0;
  // GET storage/exports and every next page.
  virtual errors::Error GetExportJobs(const Listed<ExportJob>& each) = 0;
  // An empty export job; no request.
  virtual std::shared_ptr<ExportJob> InstantiateExportJob() = 0;
  // POST storage/exports; properties travel only when given (null leaves them out).
  virtual errors::Result<std::shared_ptr<ExportJob>> StartExportJob(const std::string& file, const std::string& volume,
                                                                    const std::string& location,
                                                                    const RawJSON& properties, bool overwrite) = 0;

  // Automations (user_automations.cc). Each automation and package made holds the user's transport.
  // POST automation/automations.
  virtual errors::Result<std::shared_ptr<Automation>> CreateAutomation(
      const std::string& name, const std::string& description, const std::string& billingGroup,
      const RawJSON& secretSettings, const std::optional<std::int64_t>& memoryLimit, bool projectBased) = 0;
  // PATCH automation/automations/{id}; memory_limit and project_based always travel.
  virtual errors::Result<std::shared_ptr<Automation>> UpdateAutomation(
      const std::string& id, const std::string& name, const std::string& description, const std::string& billingGroup,
      const RawJSON& secretSettings, const std::optional<std::int64_t>& memoryLimit, bool projectBased) = 0;
  // GET automation/automations, name and include_archived as the query when not empty; every page.
  virtual errors::Result<std::vector<std::shared_ptr<Automation>>> GetAutomations(
      const std::string& name, const std::string& includeArchived) = 0;
  // The same, handing each automation over as its page is decoded.
  virtual errors::Error GetAutomations(const std::string& name, const std::string& includeArchived,
                                       const Listed<Automation>& each) = 0;
  virtual errors::Result<std::shared_ptr<Automation>> GetAutomationByID(const std::string& id) = 0;
  // POST automation/automations/{id}/actions/archive (restore), body null.
  virtual errors::Result<std::shared_ptr<Automation>> ArchiveAutomationByID(const std::string& id) = 0;
  virtual errors::Result<std::shared_ptr<Automation>> RestoreAutomationByID(const std::string& id) = 0;
  virtual errors::Result<std::shared_ptr<AutomationPackage>> GetAutomationPackageByID(const std::string& id) = 0;
  // PATCH automation/packages/{id} with custom_url and memory_limit.
  virtual errors::Result<std::shared_ptr<AutomationPackage>> UpdateAutomationPackage(
      const std::string& id, const std::string& customURL, const std::optional<std::int64_t>& memoryLimit) = 0;
  // An empty automation; no request.
  virtual std::shared_ptr<Automation> InstantiateAutomation() = 0;

  // Automation runs (automation_run.cc). Each run made holds the user's transport.
  // GET automation/runs with the filters, page after page until limit runs are held.
  virtual errors::Error GetAutomationRuns(const AutomationRunFilters& filters, const Listed<AutomationRun>& each) = 0;
  virtual errors::Result<std::shared_ptr<AutomationRun>> GetAutomationRunByID(const std::string& id) = 0;
  // POST automation/runs.
  virtual errors::Result<std::shared_ptr<AutomationRun>> StartAutomationRun(const AutomationRunStart& start) = 0;
  // POST automation/runs/{runID}/actions/rerun.
  virtual errors::Result<std::shared_ptr<AutomationRun>> RerunAutomation(const std::string& runID,
                                                                         const AutomationRunStart& start,
                                                                         bool merge) = 0;
  // PATCH automation/runs/{runID}.
  virtual errors::Result<std::shared_ptr<AutomationRun>> UpdateAutomationRun(const std::string& runID,
                                                                             const std::string& name) = 0;
  virtual errors::Result<std::string> GetAutomationRunLog(const std::string& runID) = 0;

  // Multipart uploads (multipart_upload.cc). Each upload made holds the user's transport.
  virtual errors::Result<std::shared_ptr<Upload>> GetUploadByID(const std::string& id) = 0;
  virtual errors::Result<std::vector<std::shared_ptr<Upload>>> GetCurrentlyActiveUploads() = 0;
  virtual CreateUploadRequestBuilder GetUploadRequestBuilder() = 0;
  virtual errors::Result<std::shared_ptr<Upload>> InitUpload(const CreateUploadRequest& request) = 0;
};

class restUser final : public User, public Resource<userInfo> {
 public:
  restUser(userInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  const std::string& GetAddress() const override { return info_.Address; }
  const std::string& GetAffiliation() const override { return info_.Affiliation; }
  const std::string& GetCity() const override { return info_.City; }
  const std::string& GetCountry() const override { return info_.Country; }
  const std::string& GetEmail() const override { return info_.Email; }
  const std::string& GetFirstName() const override { return info_.FirstName; }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetLastName() const override { return info_.LastName; }
  const std::string& GetPhone() const override { return info_.Phone; }
  const std::string& GetState() const override { return info_.State; }
  const std::string& GetUsername() const override { return info_.Username; }
  const std::string& GetZipCode() const override { return info_.ZipCode; }

  errors::Error Reload() override;

  User& SetAddress(std::string value) override { return set(info_.Address, std::move(value)); }
  std::pair<User&, std::string> SetAffiliation(std::string value) override;
  User& SetCity(std::string value) override { return set(info_.City, std::move(value)); }
  User& SetCountry(std::string value) override { return set(info_.Country, std::move(value)); }
  User& SetEmail(std::string value) override { return set(info_.Email, std::move(value)); }
  User& SetFirstName(std::string value) override { return set(info_.FirstName, std::move(value)); }
  User& SetLastName(std::string value) override { return set(info_.LastName, std::move(value)); }
  User& SetPhone(std::string value) override { return set(info_.Phone, std::move(value)); }
  User& SetState(std::string value) override { return set(info_.State, std::move(value)); }
  User& SetUsername(std::string value) override { return set(info_.Username, std::move(value)); }
  User& SetZipCode(std::string value) override { return set(info_.ZipCode, std::move(value)); }

  // Projects (user_projects.cc).
  errors::Result<std::shared_ptr<Project>> CreateProject(const Project& project) override;
  errors::Result<std::shared_ptr<Project>> GetProjectByID(const std::string& id) override;
  std::shared_ptr<Project> InstantiateProject() override;
  errors::Error GetProjects(const Listed<Project>& each) override;
  errors::Error GetProjectsByUser(const std::string& owner, const std::string& name, const std::string& tags,
                                  const Listed<Project>& each) override;
  errors::Error QueryProjects(const std::string& name, const std::string& tags, const Listed<Project>& each) override;

  errors::Result<std::shared_ptr<File>> GetFileByID(const std::string& id) override {
    return getFileByID(transport_, id);
  }

  // Apps (user_apps.cc).
  errors::Result<std::shared_ptr<App>> GetAppByID(const std::string& id) override;
  errors::Error GetAvailableApps(const Listed<App>& each) override;
  errors::Error GetAvailableAppsByUser(const std::string& owner, const Listed<App>& each) override;
  errors::Error GetPublicApps(const Listed<App>& each) override;
  errors::Result<RawJSON> ImportApp(const std::string& id, const RawJSON& raw) override;

  // Tasks (user_tasks.cc).
  errors::Result<std::shared_ptr<Task>> GetTaskByID(const std::string& id) override;
  using User::GetTasks;
  errors::Error GetTasks(const std::optional<TaskFilters>& filters, const Listed<Task>& each,
                         TaskListFields fields) override;
  errors::Result<std::shared_ptr<Task>> CreateTaskAndRun(const std::string& name, const std::string& appID,
                                                         const std::string& projectID, const std::string& description,
                                                         const RawJSON& inputs, bool run) override;
  errors::Result<std::shared_ptr<Task>> CreateBatchTaskAndRun(const std::string& name, const std::string& appID,
                                                              const std::string& projectID,
                                                              const std::string& description, const RawJSON& inputs,
                                                              const std::string& batchInput, const RawJSON& batchBy,
                                                              bool run) override;

  // Billing (user_billing.cc).
  errors::Error GetBillingGroups(const Listed<BillingGroup>& each) override;
  errors::Result<std::shared_ptr<BillingGroup>> GetBillingGroupByID(const std::string& id) override;
  errors::Result<std::vector<Invoice>> GetInvoices() override;

  // Volumes (user_volumes.cc).
  errors::Result<std::shared_ptr<Volume>> CreateVolume(const std::string& name, const std::string& description,
                                                       const std::string& accessMode, const RawJSON& service) override;
  errors::Result<std::shared_ptr<Volume>> GetVolumeByID(const std::string& id) override;
  errors::Error GetVolumes(const Listed<Volume>& each) override;
  std::shared_ptr<Volume> InstantiateVolume() override;

  // Import jobs (user_imports.cc).
  errors::Result<std::shared_ptr<ImportJob>> GetImportJobDetails(const std::string& id) override;
  errors::Error GetImportJobs(const std::map<std::string, std::string>& filters, const Listed<ImportJob>& each) override;
  std::shared_ptr<ImportJob> InstantiateImportJob() override;
  errors::Result<std::shared_ptr<ImportJob>> StartImportJob(const std::string& volume, const std::string& location,
                                                            const std::string& project, const std::string& name,
                                                            bool overwrite) override;

  // Export jobs (user_exports.cc).
  errors::Result<std::shared_ptr<ExportJob>> GetExportJobByID(const std::string& id) override;
  errors::Error GetExportJobs(const Listed<ExportJob>& each) override;
  std::shared_ptr<ExportJob> InstantiateExportJob() override;
  errors::Result<std::shared_ptr<ExportJob>> StartExportJob(const std::string& file, const std::string& volume,
                                                            const std::string& location, const RawJSON& properties,
                                                            bool overwrite) override;

  // Automations (user_automations.cc).
  errors::Result<std::shared_ptr<Automation>> CreateAutomation(const std::string& name, const std::string& description,
                                                               const std::string& billingGroup,
                                                               const RawJSON& secretSettings,
                                                               const std::optional<std::int64_t>& memoryLimit,
                                                               bool projectBased) override;
  errors::Result<std::shared_ptr<Automation>> UpdateAutomation(const std::string& id, const std::string& name,
                                                               const std::string& description,
                                                               const std::string& billingGroup,
                                                               const RawJSON& secretSettings,
                                                               const std::optional<std::int64_t>& memoryLimit,
                                                               bool projectBased) override;
  errors::Result<std::vector<std::shared_ptr<Automation>>> GetAutomations(const std::string& name,
                                                                          const std::string& includeArchived) override;
  errors::Error GetAutomations(const std::string& name, const std::string& includeArchived,
                               const Listed<Automation>& each) override;
  errors::Result<std::shared_ptr<Automation>> GetAutomationByID(const std::string& id) override;
  errors::Result<std::shared_ptr<Automation>> ArchiveAutomationByID(const std::string& id) override;
  errors::Result<std::shared_ptr<Automation>> RestoreAutomationByID(const std::string& id) override;
  errors::Result<std::shared_ptr<AutomationPackage>> GetAutomationPackageByID(const std::string& id) override;
  errors::Result<std::shared_ptr<AutomationPackage>> UpdateAutomationPackage(
      const std::string& id, const std::string& customURL, const std::optional<std::int64_t>& memoryLimit) override;
  std::shared_ptr<Automation> InstantiateAutomation() override;

  // Automation runs (automation_run.cc).
  errors::Error GetAutomationRuns(const AutomationRunFilters& filters, const Listed<AutomationRun>& each) override;
  errors::Result<std::shared_ptr<AutomationRun>> GetAutomationRunByID(const std::string& id) override;
  errors::Result<std::shared_ptr<AutomationRun>> StartAutomationRun(const AutomationRunStart& start) override;
  errors::Result<std::shared_ptr<AutomationRun>> RerunAutomation(const std::string& runID,
                                                                 const AutomationRunStart& start, bool merge) override;
  errors::Result<std::shared_ptr<AutomationRun>> UpdateAutomationRun(const std::string& runID,
                                                                     const std::string& name) override;
  errors::Result<std::string> GetAutomationRunLog(const std::string& runID) override;

  // Multipart uploads (multipart_upload.cc).
  errors::Result<std::shared_ptr<Upload>> GetUploadByID(const std::string& id) override {
    return getUploadByID(transport_, id);
  }
  errors::Result<std::vector<std::shared_ptr<Upload>>> GetCurrentlyActiveUploads() override {
    return getCurrentlyActiveUploads(transport_);
  }
  CreateUploadRequestBuilder GetUploadRequestBuilder() override { return {}; }
  errors::Result<std::shared_ptr<Upload>> InitUpload(const CreateUploadRequest& request) override {
    return initUpload(transport_, request);
  }

 private:
  User& set(std::string& field, std::string value) {
    field = std::move(value);
    return *this;
  }
};

}  // namespace zv::tarnvale
