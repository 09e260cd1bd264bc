// The entry of the API client library: NewClient turns a Config into a
// ready Client that has fetched the signed-in user.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "tarnvale/config.h"
#include "tarnvale/rest_transport.h"
#include "tarnvale/user.h"

namespace zv::tarnvale {

inline constexpr std::string_view kSDKName = "tarnvale-sdk";
inline constexpr std::string_view kSDKVersion = "0.0.1";
// The build's operating system and processor as the platform names them.
extern const std::string_view kOSName;
extern const std::string_view kArchName;

// The facade the program holds. The resource operations of the current user
// are repeated here as they are added.
class Client {
 public:
  virtual ~Client() = default;
  // The user fetched by NewClient; no request.
  virtual std::shared_ptr<User> GetCurrentUser() = 0;

  // Projects (client_projects.cc): the current user's operations.
  virtual errors::Result<std::shared_ptr<Project>> CreateProject(const Project& project);
  virtual errors::Result<std::shared_ptr<Project>> GetProjectByID(const std::string& id);
  // An empty project of the current user; the client NewClient makes fetches the user afresh first.
  virtual errors::Result<std::shared_ptr<Project>> InstantiateProject();

  // Files (client_files.cc): the current user's operations.
  virtual errors::Result<std::shared_ptr<File>> GetFileByID(const std::string& id);

  // Apps (client_apps.cc): the current user's operations.
  virtual errors::Result<std::shared_ptr<App>> GetAppByID(const std::string& id);
  virtual errors::Result<RawJSON> ImportApp(const std::string& id, const RawJSON& raw);

  // Tasks (client_tasks.cc): the current user's operations.
  virtual errors::Result<std::shared_ptr<Task>> GetTaskByID(const std::string& id);
  virtual errors::Result<std::shared_ptr<Task>> CreateTaskAndRun(const std::string& name, const std::string& appID,
                                                                 const std::string& projectID,
                                                                 const std::string& description, const RawJSON& inputs,
                                                                 bool run);
  virtual errors::Result<std::shared_ptr<Task>> CreateBatchTaskAndRun(
      const std::string& name, const std::string& appID, const std::string& projectID, const std::string& description,
      const RawJSON& inputs, const std::string& batchInput, const RawJSON& batchBy, bool run);

  // Billing (client_billing.cc): the current user's operations.
  virtual errors::Result<std::shared_ptr<BillingGroup>> GetBillingGroupByID(const std::string& id);
  virtual errors::Result<std::vector<Invoice>> GetInvoices();

  // Volumes (client_volumes.cc, with the import and export jobs): the current user's operations.
  virtual errors::Result<std::shared_ptr<Volume>> CreateVolume(const std::string& name, const std::string& description,
                                                               const std::string& accessMode, const RawJSON& service);
  virtual errors::Result<std::shared_ptr<Volume>> GetVolumeByID(const std::string& id);
  // An empty volume of the current user; the client NewClient makes fetches the user afresh first.
  virtual errors::Result<std::shared_ptr<Volume>> InstantiateVolume();

  // Import jobs (client_volumes.cc): the current user's operations.
  virtual errors::Result<std::shared_ptr<ImportJob>> GetImportJobDetails(const std::string& id);
  // An empty import job of the current user; the client NewClient makes fetches the user afresh first.
  virtual errors::Result<std::shared_ptr<ImportJob>> InstantiateImportJob();
  virtual errors::Result<std::shared_ptr<ImportJob>> StartImportJob(const std::string& volume,
                                                                    const std::string& location,
                                                                    const std::string& project,
                                                                    const std::string& name, bool overwrite);

  // Export jobs (client_volumes.cc): the current user's operations.
  virtual errors::Result<std::shared_ptr<ExportJob>> GetExportJobByID(const std::string& id);
  // An empty export job of the current user; the client NewClient makes fetches the user afresh first.
  virtual errors::Result<std::shared_ptr<ExportJob>> InstantiateExportJob();
  virtual errors::Result<std::shared_ptr<ExportJob>> StartExportJob(const std::string& file, const std::string& volume,
                                                                    const std::string& location,
                                                                    const RawJSON& properties, bool overwrite);

  // Automations (client_automations.cc): the current user's operations.
  virtual errors::Result<std::shared_ptr<Automation>> CreateAutomation(
      const std::string& name, const std::string& description, const std::string& billingGroup,
      const RawJSON& secretSettings, const std::optional<std::int64_t>& memoryLimit, bool projectBased);
  virtual errors::Result<std::shared_ptr<Automation>> UpdateAutomation(
      const std::string& id, const std::string& name, const std::string& description, const std::string& billingGroup,
      const RawJSON& secretSettings, const std::optional<std::int64_t>& memoryLimit, bool projectBased);
  virtual errors::Result<std::vector<std::shared_ptr<Automation>>> GetAutomations(const std::string& name,
                                                                                  const std::string& includeArchived);
  virtual errors::Result<std::shared_ptr<Automation>> GetAutomationByID(const std::string& id);
  virtual errors::Result<std::shared_ptr<Automation>> ArchiveAutomationByID(const std::string& id);
  virtual errors::Result<std::shared_ptr<Automation>> RestoreAutomationByID(const std::string& id);
  virtual errors::Result<std::shared_ptr<AutomationPackage>> GetAutomationPackageByID(const std::string& id);
  virtual errors::Result<std::shared_ptr<AutomationPackage>> UpdateAutomationPackage(
      const std::string& id, const std::string& customURL, const std::optional<std::int64_t>& memoryLimit);
  // An empty automation of the current user; the client NewClient makes fetches the user afresh first.
  virtual errors::Result<std::shared_ptr<Automation>> InstantiateAutomation();

  // Multipart uploads (multipart_upload.cc): the current user's operations.
  virtual errors::Result<std::shared_ptr<Upload>> GetUploadByID(const std::string& id);
  virtual errors::Result<std::vector<std::shared_ptr<Upload>>> GetCurrentlyActiveUploads();
  virtual CreateUploadRequestBuilder GetUploadRequestBuilder();
  virtual errors::Result<std::shared_ptr<Upload>> InitUpload(const CreateUploadRequest& request);
};

// The discovery record of the upload service.
struct DrovanInfo {
  std::string URL;
  std::string Version;
  std::string Status;
  std::string Message;
};
void decodeRecord(CaseBlindObjectReader& in, DrovanInfo& r);

struct Session {
  std::string ID;
  std::string Username;
};
void decodeRecord(CaseBlindObjectReader& in, Session& r);

// The client NewClient makes. Its requests go through its restTransport, which
// the current user and every object it makes hold as their transport.
class restClient final : public Client {
 public:
  explicit restClient(std::shared_ptr<Config> config);

  std::shared_ptr<User> GetCurrentUser() override { return currentUser_; }

  // GET user, then an empty project on the fresh user's transport; the current user stays.
  errors::Result<std::shared_ptr<Project>> InstantiateProject() override;
  // The same for a volume, an import job and an export job.
  errors::Result<std::shared_ptr<Volume>> InstantiateVolume() override;
  errors::Result<std::shared_ptr<ImportJob>> InstantiateImportJob() override;
  errors::Result<std::shared_ptr<ExportJob>> InstantiateExportJob() override;
  errors::Result<std::shared_ptr<Automation>> InstantiateAutomation() override;

  // With a session id: that session, without a request; else GET session.
  errors::Result<Session> GetSession();
  // POST login/?password=..&username=.. with the body "{}".
  errors::Result<Session> Login(const std::string& username, const std::string& password);

  // Set-up steps, in the order NewClient runs them.
  void setUserAgent(std::string_view name, std::string_view version, const std::vector<std::string>& comments);
  void clearUserAgentMark() { isUserAgentSet_ = false; }
  void buildEndpoint();
  void buildAuthenticator();
  errors::Result<userInfo> getUser();
  void setCurrentUser(std::shared_ptr<User> user) { currentUser_ = std::move(user); }
  // The user fetched afresh (GET user) on a transport like the current user's:
  // retrying when MaxRetries is above 1.
  errors::Result<std::shared_ptr<User>> freshUser();

  const std::string& userAgent() const { return settings_->userAgent; }
  const std::shared_ptr<const auth::Authenticator>& authenticator() const { return settings_->authenticator; }
  const std::shared_ptr<requestSettings>& settings() const { return settings_; }
  // The transport of the client's own requests (never retried).
  const std::shared_ptr<restTransport>& transport() const { return transport_; }

 private:
  std::shared_ptr<Config> config_;
  std::shared_ptr<requestSettings> settings_;
  std::shared_ptr<restTransport> transport_;
  std::shared_ptr<User> currentUser_;
  bool isUserAgentSet_ = false;
};

// The transport an HTTP client is made over; tests hand in their own.
using TransportFactory = std::function<std::shared_ptr<http::RoundTripper>()>;

// A fresh transport (libcurl, unless newTransport is given) with proxies from
// the environment and no compression, the Config's interceptors around it,
// and the redirect policy.
std::shared_ptr<http::Client> newDefaultHTTPClient(const Config& config, std::shared_ptr<const requestSettings> settings,
                                                   const TransportFactory& newTransport = {});

// Completes config in place (HTTP client, sleep function, retry count,
// endpoint) and fetches the current user; that request's error is the only
// failure.
errors::Result<std::shared_ptr<Client>> NewClient(std::shared_ptr<Config> config,
                                                  const TransportFactory& newTransport = {});

// Scheme, "://", host and port, and path of the endpoint; a text that does
// not parse as a URL as it is.
std::string buildEndpoint(std::string_view endpoint);

// GET action/internal/drovan through a client made by NewClient, never
// retried; "not internal client" for any other Client.
errors::Result<DrovanInfo> GetDrovanInfo(Client& c);

// "not internal client".
extern const errors::Error errNotInternalClient;

}  // namespace zv::tarnvale
