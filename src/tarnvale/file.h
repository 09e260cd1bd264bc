// Files and folders of a project: the file-system entry record the REST API
// returns, the File and Folder objects over it with their common view
// FileSystemEntity, and the read-only views of a file's origin and storage.
// A file's content is read through its download handle (download_info.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/utctime/utctime.h"
#include "tarnvale/decode.h"
#include "tarnvale/download_info.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

class Project;

struct originInfo {
  std::string Task;

  bool operator==(const originInfo&) const = default;
};

struct storageInfo {
  std::string Type;
  std::string Location;
  std::string Volume;

  bool operator==(const storageInfo&) const = default;
};

// The origin and storage objects as the platform writes them, the empty
// fields left out (a storage's type always written).
RawJSON originJSON(const originInfo& origin);
RawJSON storageJSON(const storageInfo& storage);

enum class StorageType : int { PLATFORM = 0, VOLUME = 1 };
// "PLATFORM", "VOLUME", and "Unknown storage type." for any other value.
std::string toString(StorageType type);

struct fileSystemEntityInfo {
  std::string Href;
  std::string ID;
  std::string Name;
  std::string ProjectID;
  std::string CreationTime;
  std::string ModificationTime;
  std::string Type;
  std::string Parent;
  std::int64_t Size = 0;
  // Absent when the answer carried none; numbers as written.
  RawJSON Metadata;
  // Absent when the answer carried none.
  std::optional<std::vector<std::string>> Tags;
  originInfo Origin;
  storageInfo Storage;

  bool operator==(const fileSystemEntityInfo&) const = default;
};

void decodeRecord(CaseBlindObjectReader& in, originInfo& r);
void decodeRecord(CaseBlindObjectReader& in, storageInfo& r);
void decodeRecord(CaseBlindObjectReader& in, fileSystemEntityInfo& r);
// The record's values become those of a fresh record; its texts keep their
// room, for a listing that reads every entry into one record.
void clearRecord(fileSystemEntityInfo& r);
// The record in the record keys, the values as the platform sent them (keys
// it did not send with empty values), as a run's execution details hold it.
RawJSON fileRecordJSON(const fileSystemEntityInfo& f);

// A file's origin, seen through the file's own record.
class FileOrigin {
 public:
  virtual ~FileOrigin() = default;
  virtual const std::string& GetTask() const = 0;
};

// Where a file's content is kept, seen through the file's own record.
class FileStorage {
 public:
  virtual ~FileStorage() = default;
  virtual const std::string& GetLocation() const = 0;
  // "VOLUME" in any case gives VOLUME; any other text PLATFORM.
  virtual StorageType GetType() const = 0;
  virtual const std::string& GetVolume() const = 0;
};

// What files and folders share; a listing hands its entries out as these.
class FileSystemEntity {
 public:
  virtual ~FileSystemEntity() = default;
  // created_on and modified_on; a text that does not parse gives the zero time.
  virtual utctime::Time GetCreationTime() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetID() const = 0;
  virtual utctime::Time GetModificationTime() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual const std::string& GetParentID() const = 0;
  virtual const std::string& GetProjectID() const = 0;
  virtual const std::string& GetType() const = 0;
  // GET files/{id}; the whole record is replaced on success.
  virtual errors::Error Reload() = 0;
};

class Folder;

class File : public virtual FileSystemEntity {
 public:
  // Copy and move give the new file beside the request's failure.
  virtual errors::Result<std::shared_ptr<File>> Copy(const Project& project) = 0;
  virtual errors::Result<std::shared_ptr<File>> CopyIntoFolder(const Folder& folder, const std::string& name) = 0;
  virtual errors::Result<std::shared_ptr<File>> CopyToFile(const Project& project, const std::string& name) = 0;
  // DELETE files/{id}.
  virtual errors::Error Delete() = 0;
  // The cached handle, made on first use with a reload of the file and a GET
  // of files/{id}/download_info.
  virtual errors::Result<std::shared_ptr<DownloadInfo>> GetDownloadInfo() = 0;
  virtual const FileOrigin& GetFileOrigin() const = 0;
  virtual const FileStorage& GetFileStorage() const = 0;
  // The object's own metadata: absent when the file has none.
  virtual const RawJSON& GetMetadata() const = 0;
  // GET projects/{project}, on the file's transport.
  virtual errors::Result<std::shared_ptr<Project>> GetProject() = 0;
  virtual std::int64_t GetSize() const = 0;
  // Absent when the file has no tag list.
  virtual const std::optional<std::vector<std::string>>& GetTags() const = 0;
  virtual errors::Result<std::shared_ptr<File>> Move(const Project& project) = 0;
  virtual errors::Result<std::shared_ptr<File>> MoveIntoFolder(const Folder& folder, const std::string& name) = 0;
  virtual errors::Result<std::shared_ptr<File>> MoveToFile(const Project& project, const std::string& name) = 0;
  // Sets every pair (an object) into the local metadata, other keys stay; no request.
  virtual File& PatchMetadata(const RawJSON& pairs) = 0;
  // Sequential reading through the handle's ring.
  virtual ReadResult Read(std::span<char> buffer) = 0;
  // One ranged GET of the content; safe from several threads once the
  // handle exists (see GetDownloadInfo).
  virtual ReadResult ReadAt(std::span<char> buffer, std::int64_t offset) = 0;
  virtual errors::Result<std::shared_ptr<File>> Rename(const std::string& name) = 0;
  virtual errors::Error Save() = 0;
  // The setters change the local record only; nothing is sent until Update.
  virtual File& SetMetadata(RawJSON metadata) = 0;
  virtual File& SetName(std::string name) = 0;
  virtual File& SetTags(std::vector<std::string> tags) = 0;
  // PATCH files/{id} with name, metadata and tags, each left out when empty;
  // the local record is not refreshed from the answer.
  virtual errors::Error Update() = 0;
};

class Folder : public virtual FileSystemEntity {
 public:
  // POST files with {name, type "folder", parent: this folder}.
  virtual errors::Result<std::shared_ptr<Folder>> CreateFolder(const std::string& name) = 0;
  virtual errors::Error Delete() = 0;
  // GET files/{id}/list/ and every next page.
  virtual errors::Result<std::vector<std::shared_ptr<FileSystemEntity>>> List() = 0;
};

// The getters both objects take from the record.
template <class Interface>
class entity : public Interface, public Resource<fileSystemEntityInfo> {
 public:
  utctime::Time GetCreationTime() const override { return utctime::parse(info_.CreationTime); }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetID() const override { return info_.ID; }
  utctime::Time GetModificationTime() const override { return utctime::parse(info_.ModificationTime); }
  const std::string& GetName() const override { return info_.Name; }
  const std::string& GetParentID() const override { return info_.Parent; }
  const std::string& GetProjectID() const override { return info_.ProjectID; }
  const std::string& GetType() const override { return info_.Type; }

 protected:
  entity(fileSystemEntityInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}
  // files/{id} and the further parts.
  errors::Result<std::string> url(const std::vector<std::string>& after = {}) const;
};

// The views of a file's origin and storage read the file's record itself.
class originView final : public FileOrigin {
 public:
  explicit originView(const fileSystemEntityInfo& info) : info_(info) {}
  const std::string& GetTask() const override { return info_.Origin.Task; }

 private:
  const fileSystemEntityInfo& info_;
};

class storageView final : public FileStorage {
 public:
  explicit storageView(const fileSystemEntityInfo& info) : info_(info) {}
  const std::string& GetLocation() const override { return info_.Storage.Location; }
  StorageType GetType() const override;
  const std::string& GetVolume() const override { return info_.Storage.Volume; }

 private:
  const fileSystemEntityInfo& info_;
};

class restFile final : public entity<File> {
 public:
  restFile(fileSystemEntityInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : entity(std::move(info), std::move(transport)), origin_(info_), storage_(info_) {}
  // The views refer to this object's record.
  restFile(const restFile&) = delete;
  restFile& operator=(const restFile&) = delete;

  // The object's own record, for a listing that reads each entry straight
  // into it; forgetDownload drops the handle of the former file.
  fileSystemEntityInfo& record() { return info_; }
  void forgetDownload() { download_.reset(); }

  errors::Result<std::shared_ptr<File>> Copy(const Project& project) override;
  errors::Result<std::shared_ptr<File>> CopyIntoFolder(const Folder& folder, const std::string& name) override;
  errors::Result<std::shared_ptr<File>> CopyToFile(const Project& project, const std::string& name) override;
  errors::Error Delete() override;
  errors::Result<std::shared_ptr<DownloadInfo>> GetDownloadInfo() override;
  const FileOrigin& GetFileOrigin() const override { return origin_; }
  const FileStorage& GetFileStorage() const override { return storage_; }
  const RawJSON& GetMetadata() const override { return info_.Metadata; }
  errors::Result<std::shared_ptr<Project>> GetProject() override;
  std::int64_t GetSize() const override { return info_.Size; }
  const std::optional<std::vector<std::string>>& GetTags() const override { return info_.Tags; }
  errors::Result<std::shared_ptr<File>> Move(const Project& project) override;
  errors::Result<std::shared_ptr<File>> MoveIntoFolder(const Folder& folder, const std::string& name) override;
  errors::Result<std::shared_ptr<File>> MoveToFile(const Project& project, const std::string& name) override;
  File& PatchMetadata(const RawJSON& pairs) override;
  ReadResult Read(std::span<char> buffer) override;
  ReadResult ReadAt(std::span<char> buffer, std::int64_t offset) override;
  errors::Error Reload() override;
  errors::Result<std::shared_ptr<File>> Rename(const std::string& name) override;
  errors::Error Save() override { return Update(); }
  File& SetMetadata(RawJSON metadata) override;
  File& SetName(std::string name) override;
  File& SetTags(std::vector<std::string> tags) override;
  errors::Error Update() override;

 private:
  // The one step of copy and move: POST files/{id}/actions/{action}.
  errors::Result<std::shared_ptr<File>> relocate(const std::string& action, const std::string& project,
                                                 const std::string& parent, const std::string& name);

  originView origin_;
  storageView storage_;
  std::shared_ptr<restDownloadInfo> download_;
};

class restFolder final : public entity<Folder> {
 public:
  restFolder(fileSystemEntityInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : entity(std::move(info), std::move(transport)) {}

  // The object becomes the folder of another record, on the same transport,
  // and info the record it held.
  void swapRecord(fileSystemEntityInfo& info) { std::swap(info_, info); }

  errors::Result<std::shared_ptr<Folder>> CreateFolder(const std::string& name) override;
  errors::Error Delete() override;
  errors::Result<std::vector<std::shared_ptr<FileSystemEntity>>> List() override;
  errors::Error Reload() override;
};

// A folder for an entry whose type is exactly "folder", else a file.
std::shared_ptr<FileSystemEntity> makeEntity(fileSystemEntityInfo&& info,
                                             const std::shared_ptr<apiServerEndpoint>& transport);
// The entries of a listing at url, every page; a failing page fails the listing.
errors::Result<std::vector<std::shared_ptr<FileSystemEntity>>> listEntities(
    const std::shared_ptr<apiServerEndpoint>& transport, const std::string& url);
// What a listing of files reads of each entry beyond its id, name, project
// and type, which every form shows or needs: a listing leaves out what its
// form does not show.
struct FileListFields {
  // The entry's other values: without them a listed entry holds only its
  // id, name, project and type, and the rest is checked for its type all the same.
  bool details = true;
};

// The same listing handing each entry over as its page is decoded, with
// what fields asks for; the entry handed over is valid for the call only.
errors::Error eachEntity(const std::shared_ptr<apiServerEndpoint>& transport, const std::string& url,
                         const Listed<FileSystemEntity>& each, FileListFields fields = {});
// GET files/{id}: a file on the transport.
errors::Result<std::shared_ptr<File>> getFileByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                  const std::string& id);
// GET files/{id}: a folder on the transport.
errors::Result<std::shared_ptr<Folder>> getFolderByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                      const std::string& id);

}  // namespace zv::tarnvale
