// The fake upload service (/v1, token-checked) with its object storage, on
// listeners of their own. Uploads are keyed by job id and file tag, so a
// resumed upload gets its upload id back with the parts still missing; part
// instructions point at the storage with the part's Content-MD5; completion
// joins the parts, checks the size and makes the platform file. Every request
// is journaled, and fault rules act per endpoint and per call.
//
// Endpoint names for fault rules: "InitUpload", "ReservePart", "ReportPart",
// "CompleteUpload", "AbortUpload", "MakeDirectory", "GetDestination",
// "GetFile", "Check", "Tracking".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "fakes/faults.h"
#include "fakes/object_storage.h"
#include "fakes/raw_server.h"

namespace zv::fakes {

// A file on the platform as the service sees it.
struct PlatformFile {
  std::string id{};
  std::string project{};
  std::string parentPath{};  // "" for the project's root, else "a/b"
  std::vector<std::string> folderIds{};  // the service's ids of the folders of parentPath, outermost first
  std::string name{};
  std::string state = "AVAILABLE";
  std::string uploadJobId{};
  std::string fileTag{};
  std::string bytes{};
  std::int64_t size = 0;
};

// An upload as the service keeps it: what ties the requests of the journal
// (which name only the upload id) to their files.
struct UploadRecord {
  std::string id{};
  std::string jobId{};
  std::string fileTag{};
  std::string name{};
  bool completed = false;
};

class FakeUploadService {
 public:
  // With a platform, the token is the platform's and the platform's
  // discovery record names this service once it is started.
  explicit FakeUploadService(FakePlatform* platform = nullptr);
  ~FakeUploadService();
  FakeUploadService(const FakeUploadService&) = delete;
  FakeUploadService& operator=(const FakeUploadService&) = delete;

  void start();
  void stop();
  std::string baseUrl() const;  // "http://127.0.0.1:PORT", the address the platform announces
  ObjectStorage& storage() { return storage_; }

  void setToken(std::string token);
  // The part size the service decides; 0 (the default): the client's
  // proposal, or 5 MiB when it proposes none.
  void setPartSize(std::int64_t partSize);
  // Platform state.
  void addProject(std::string projectId);
  void addFolder(std::string projectId, std::string path, std::string folderId = {});
  void addFile(PlatformFile file);
  std::optional<PlatformFile> file(const std::string& projectId, const std::string& path) const;
  std::vector<PlatformFile> files() const;
  std::vector<UploadRecord> uploads() const;
  void setCheckLinks(nlohmann::json links);
  // Called with each file an upload completes, as stored, under the
  // service's lock (the hook must not call the service).
  void onCompleted(std::function<void(const PlatformFile&)> hook);

  // Every request to /v1, in order of arrival.
  std::vector<JournalEntry> journal() const;
  // The bodies of POST /v1/tracking, in order.
  std::vector<nlohmann::json> trackingBatches() const;
  void clearJournal();

  void addFault(std::string endpoint, int nth, Fault fault, int times = 1) {
    faults_.add(std::move(endpoint), nth, std::move(fault), times);
  }
  void refuseConnections(int n) { server_.refuseConnections(n); }
  void clearFaults();

 private:
  struct Part {
    std::string md5;       // as reserved, hexadecimal
    std::string objectKey;
    bool reported = false;
    std::string etag;
  };
  struct Upload {
    std::string id;
    std::string jobId, fileTag, conflict, project, folder, name;
    std::int64_t size = 0, partSize = 0;
    std::string fileId;
    std::map<std::int64_t, Part> parts;
    bool completed = false;
    std::vector<std::string> createdFolders;
    std::int64_t partCount() const { return partSize > 0 ? (size + partSize - 1) / partSize : 0; }
  };

  void serve(Exchange& exchange);
  Answer route(const RawRequest& req, const std::string& endpoint, const std::vector<std::string>& captures,
               const std::string& body, const std::optional<Fault>& fault);
  Answer initUpload(const std::string& body, const std::optional<Fault>& fault);
  Answer reservePart(const std::string& uploadId, const std::string& part, const RawRequest& req);
  Answer reportPart(const std::string& uploadId, const std::string& part, const std::string& body);
  Answer completeUpload(const std::string& uploadId);
  Answer abortUpload(const std::string& uploadId);
  Answer makeDirectory(const std::string& body);
  Answer getDestination(const RawRequest& req);
  Answer getFile(const RawRequest& req, const std::optional<Fault>& fault);
  Answer tracking(const std::string& body);
  // Expect the lock: creates the folders of path that are missing, returns them.
  std::vector<std::string> makeFolders(const std::string& project, const std::string& path);
  std::string newId(const char* prefix);

  FakePlatform* platform_;
  RawServer server_;
  ObjectStorage storage_;
  FaultRules faults_;
  mutable std::mutex mu_;
  std::string token_{kDefaultToken};
  std::int64_t partSize_ = 0;
  std::set<std::string> projects_;
  std::map<std::string, std::string> folders_;  // "project\npath" to folder id
  std::map<std::string, PlatformFile> files_;   // "project\npath" to file
  std::map<std::string, Upload> uploads_;       // by upload id
  std::map<std::string, std::string> byTag_;    // "job\ntag" to upload id
  nlohmann::json checkLinks_;
  std::function<void(const PlatformFile&)> completed_;
  std::vector<JournalEntry> journal_;
  std::vector<nlohmann::json> batches_;
  std::uint64_t ids_ = 0;
};

}  // namespace zv::fakes
