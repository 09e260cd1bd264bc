// A volume: a cloud storage bucket (S3 or Google Cloud Storage) connected to
// the platform, so that it can be listed, imported from and exported into.
// Setters change the local record only and return nothing; Update (or Save)
// sends the access mode, description, service and active flag.
//
// The contents of a volume are listed one page per step of an iterator,
// which yields the bucket's objects and its next directory levels.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

struct volumeInfo {
  std::string Href;
  std::string ID;
  std::string Name;
  std::string Description;
  bool Active = false;
  std::string AccessMode;
  std::string CreatedOn;
  std::string UpdatedOn;
  // The service description: type, bucket settings, address and credentials;
  // absent when the record has none.
  RawJSON Service;
};

void decodeRecord(CaseBlindObjectReader& in, volumeInfo& r);

// What an object's provider metadata says of its modification time
// (milliseconds since 1970) and its size in bytes, read by the object's type:
// lastModified and size for s3, updated.value and size for gcs. 0 for what
// is missing, not a number, or of another type.
struct VolumeObjectStat {
  double ModifiedMillis = 0;
  double Size = 0;
};

// One object of a bucket, as a contents page or the single-object GET gives it.
struct volumesContentItem {
  std::string Href;
  std::string Location;
  std::string Volume;
  std::string Type;
  // The provider's object metadata, numbers as written;
  // absent when the answer had none or null.
  RawJSON Metadata;
  // Read from the metadata as it is decoded.
  VolumeObjectStat Stat;
};

// One directory level of a bucket.
struct volumesContentPrefix {
  std::string Href;
  std::string Prefix;
  std::string Volume;
};

// One page of a contents listing; the next page is always the one the Link
// header names, so the page's own paging keys are not read.
struct volumesContentList {
  std::vector<volumesContentItem> Items;
  std::vector<volumesContentPrefix> Prefixes;
};

void decodeRecord(CaseBlindObjectReader& in, volumesContentItem& r);
void decodeRecord(CaseBlindObjectReader& in, volumesContentPrefix& r);
void decodeRecord(CaseBlindObjectReader& in, volumesContentList& r);

class VolumeItem {
 public:
  virtual ~VolumeItem() = default;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetLocation() const = 0;
  virtual const RawJSON& GetMetadata() const = 0;
  virtual const VolumeObjectStat& GetStat() const = 0;
  virtual const std::string& GetType() const = 0;
  virtual const std::string& GetVolume() const = 0;
  // Not offered by the platform; a programming error.
  virtual errors::Error Reload() = 0;
};

class VolumePrefix {
 public:
  virtual ~VolumePrefix() = default;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetPrefix() const = 0;
  virtual const std::string& GetVolume() const = 0;
  // Not offered by the platform; a programming error.
  virtual errors::Error Reload() = 0;
};

// The bare records: they hold no transport and make no request.
class restVolumeItem final : public VolumeItem {
 public:
  explicit restVolumeItem(volumesContentItem info) : info_(std::move(info)) {}
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetLocation() const override { return info_.Location; }
  const RawJSON& GetMetadata() const override { return info_.Metadata; }
  const VolumeObjectStat& GetStat() const override { return info_.Stat; }
  const std::string& GetType() const override { return info_.Type; }
  const std::string& GetVolume() const override { return info_.Volume; }
  errors::Error Reload() override;

 private:
  volumesContentItem info_;
};

class restVolumePrefix final : public VolumePrefix {
 public:
  explicit restVolumePrefix(volumesContentPrefix info) : info_(std::move(info)) {}
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetPrefix() const override { return info_.Prefix; }
  const std::string& GetVolume() const override { return info_.Volume; }
  errors::Error Reload() override;

 private:
  volumesContentPrefix info_;
};

// What a contents listing reads of each entry beyond what every form shows
// (an object's location, volume and type, its time and size, a level's
// prefix and volume): a listing leaves out what its form does not show.
struct VolumeContentsFields {
  // GetHref of objects and levels.
  bool hrefs = true;
  // GetMetadata of objects: without it an object's metadata is absent, and
  // its time and size are read all the same.
  bool metadata = true;
};

// What one step of a contents listing gives. The entries of the last page
// come together with finished set, so a caller handles them before it looks
// at the flag.
struct VolumeContentsPage {
  std::vector<std::unique_ptr<VolumeItem>> items;
  std::vector<std::unique_ptr<VolumePrefix>> prefixes;
  bool finished = false;
  errors::Error err;
};

class VolumeContentsIterator {
 public:
  virtual ~VolumeContentsIterator() = default;
  // One page per call: GET of the next link. Once done, nothing and no request.
  virtual VolumeContentsPage Next() = 0;
};

class restVolumeContentsIterator final : public VolumeContentsIterator {
 public:
  // A first link that could not be made fails the first step, without a request.
  restVolumeContentsIterator(std::shared_ptr<apiServerEndpoint> transport, errors::Result<std::string> firstLink,
                             VolumeContentsFields fields = {});

  VolumeContentsPage Next() override;

 private:
  std::shared_ptr<apiServerEndpoint> transport_;
  VolumeContentsFields fields_;
  std::string nextLink_;
  errors::Error linkError_;
  bool isDone_ = false;
  // Every link requested so far: one seen again ends the listing.
  std::set<std::string> followed_;
};

class Volume {
 public:
  virtual ~Volume() = default;

  // PATCH storage/volumes/{id} with {"active":false}, "?force=true" when forced;
  // the answer replaces the record.
  virtual errors::Error Deactivate(bool force) = 0;
  // DELETE storage/volumes/{id}.
  virtual errors::Error Delete() = 0;
  virtual const std::string& GetAccessMode() const = 0;
  // An iterator over the contents at the prefix (the top level when empty),
  // reading what fields asks for; no request.
  virtual std::unique_ptr<VolumeContentsIterator> GetContentsIterator(const std::string& prefix,
                                                                      VolumeContentsFields fields) = 0;
  std::unique_ptr<VolumeContentsIterator> GetContentsIterator(const std::string& prefix) {
    return GetContentsIterator(prefix, VolumeContentsFields{});
  }
  virtual const std::string& GetCreationTime() const = 0;
  virtual const std::string& GetDescription() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetID() const = 0;
  // GET storage/volumes/{id}/object?location={location}&fields=_all.
  virtual errors::Result<std::unique_ptr<VolumeItem>> GetItemByID(const std::string& location) = 0;
  virtual const std::string& GetName() const = 0;
  virtual const RawJSON& GetServiceObj() const = 0;
  virtual const std::string& GetUpdateTime() const = 0;
  virtual bool IsActive() const = 0;
  // PATCH storage/volumes/{id} with {"active":true}; the answer replaces the record.
  virtual errors::Error Reactivate() = 0;
  // GET storage/volumes/{id}; the answer replaces the record.
  virtual errors::Error Reload() = 0;
  virtual errors::Error Save() = 0;
  virtual void SetAccessMode(std::string mode) = 0;
  virtual void SetActive(bool active) = 0;
  virtual void SetDescription(std::string description) = 0;
  virtual void SetServiceObj(RawJSON service) = 0;
  // PATCH storage/volumes/{id} with access mode, description, service and
  // active flag; the object keeps its local values whatever the answer.
  virtual errors::Error Update() = 0;
};

class restVolume final : public Volume, public Resource<volumeInfo> {
 public:
  restVolume(volumeInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  errors::Error Deactivate(bool force) override;
  errors::Error Delete() override;
  const std::string& GetAccessMode() const override { return info_.AccessMode; }
  using Volume::GetContentsIterator;
  std::unique_ptr<VolumeContentsIterator> GetContentsIterator(const std::string& prefix,
                                                              VolumeContentsFields fields) override;
  const std::string& GetCreationTime() const override { return info_.CreatedOn; }
  const std::string& GetDescription() const override { return info_.Description; }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetID() const override { return info_.ID; }
  errors::Result<std::unique_ptr<VolumeItem>> GetItemByID(const std::string& location) override;
  const std::string& GetName() const override { return info_.Name; }
  const RawJSON& GetServiceObj() const override { return info_.Service; }
  const std::string& GetUpdateTime() const override { return info_.UpdatedOn; }
  bool IsActive() const override { return info_.Active; }
  errors::Error Reactivate() override;
  errors::Error Reload() override;
  errors::Error Save() override { return Update(); }
  void SetAccessMode(std::string mode) override { info_.AccessMode = std::move(mode); }
  void SetActive(bool active) override { info_.Active = active; }
  void SetDescription(std::string description) override { info_.Description = std::move(description); }
  void SetServiceObj(RawJSON service) override { info_.Service = std::move(service); }
  errors::Error Update() override;

 private:
  // storage/volumes/{id} (the id's pieces as escaped segments) and the parts below.
  errors::Result<std::string> url(const std::vector<std::string>& below = {}) const;
  // PATCH of the active flag; the answer replaces the record on success.
  errors::Error setActiveOnPlatform(bool active, bool force);
};

// The volume URL under the API root for an id: storage/volumes/{id}.
errors::Result<std::string> volumeURL(const apiServerEndpoint& transport, const std::string& id,
                                      const std::vector<std::string>& below = {});

}  // namespace zv::tarnvale
