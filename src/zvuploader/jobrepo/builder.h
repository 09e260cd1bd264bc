// Builds a new job: one task per file to upload and one per folder that has
// to be created empty, from local paths or the rows of a manifest. The job
// stays "init" and locked until Build makes it "pending".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <memory_resource>
#include <unordered_set>
#include <vector>

#include "zvuploader/jobrepo/repo.h"

namespace zv::zvuploader::jobrepo {

extern const errors::Error ErrInvalidFileName;    // "file name contains invalid character"
extern const errors::Error ErrInvalidFolderName;  // "folder name contains invalid character"
extern const errors::Error ErrAlreadyAdded;       // "file or folder already added"
extern const errors::Error ErrMaxFilesLimit;      // "max files limit reached"
extern const errors::Error ErrTaskTooLarge;       // "too long to be stored as a task"

constexpr std::int64_t kMaxFiles = 250000;

// One path that was not imported.
struct ErrImportFail {
  std::string Path;
  errors::Error Err;
  std::string message() const { return Err ? errors::message(Err) : "import fail"; }
};

// The paths one import left out, in the order they were met.
class ErrImportFailures : public errors::ErrorValue {
 public:
  ErrImportFailures() : ErrorValue("import failures", nullptr, {}) {}
  void Add(std::string path, errors::Error cause) { List.push_back(ErrImportFail{std::move(path), std::move(cause)}); }
  void Merge(const std::vector<ErrImportFail>& list) { List.insert(List.end(), list.begin(), list.end()); }

  std::vector<ErrImportFail> List;
};

// The failures an import returned, or null for any other error.
const ErrImportFailures* importFailures(const errors::Error& err);

using Metadata = std::map<std::string, std::string>;

class JobBuilder {
 public:
  JobBuilder(Repo repo, std::string id, jobrepo::Info info);
  // An unbuilt job's lock is let go, so the next housekeeping removes it.
  ~JobBuilder();
  JobBuilder(const JobBuilder&) = delete;
  JobBuilder& operator=(const JobBuilder&) = delete;

  const std::string& ID() const { return id_; }
  errors::Error ImportFilepaths(const std::vector<std::string>& paths, const Metadata& metadata);
  errors::Error ImportFromManifest(const std::string& manifestPath);
  std::int64_t Files() const { return info_.Files; }
  std::int64_t Size() const { return info_.Size; }
  void SetUploadWorkers(std::int64_t n) { info_.UploadWorkers = n; }
  errors::Result<std::shared_ptr<Job>> Build();

 private:
  // One path of an import; collected failures go to failures.
  errors::Error importPath(const std::string& path, const Metadata& metadata, ErrImportFailures& failures);
  errors::Error walk(const std::string& folder, const Metadata& metadata, ErrImportFailures& failures);
  // An ErrImportFail for a file that gets no task, else null; any other
  // failure stops the import.
  errors::Result<std::optional<ErrImportFail>> addFile(const std::string& root, const std::string& rel,
                                                       std::int64_t size, const Metadata& metadata);
  errors::Result<std::optional<ErrImportFail>> addTask(const std::string& root, const std::string& rel, bool isDir,
                                                       const Metadata& metadata);
  void logSkipped(const std::string& path, bool symlink);

  Repo repo_;
  std::string id_;
  jobrepo::Info info_;
  std::int64_t index_ = 1;
  // Every path added; kept in one arena, as a build may add hundreds of
  // thousands and frees none before it ends.
  bool added(const std::string& path);
  std::pmr::monotonic_buffer_resource arena_;
  std::pmr::unordered_set<std::pmr::string> uniqf_{&arena_};
  std::unique_ptr<fsadapter::ListAppender> tasks_;
  bool built_ = false;
  Metadata metadataOf_;
  std::optional<std::string> metadataJSON_;
};

bool validFileName(std::string_view name);
bool validFolderName(std::string_view name);

}  // namespace zv::zvuploader::jobrepo
