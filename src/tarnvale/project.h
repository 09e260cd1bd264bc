// A platform project, "{project_owner}/{project}", and the members that hang
// off it. Setters change the local record only; nothing reaches the server
// until Update (or Save), Delete, AddMember or a RemoveMember runs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/app.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/file.h"
#include "tarnvale/member.h"
#include "tarnvale/urls.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

// Only the lock is modelled.
struct projectSettings {
  bool Locked = false;
  bool operator==(const projectSettings&) const = default;
};

struct projectInfo {
  std::string Href;
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Type;
  std::vector<std::string> Tags;
  std::string FundingSource;
  // Absent when the answer carried no settings object.
  std::optional<projectSettings> Settings;
  std::string RootFolderID;
  bool operator==(const projectInfo&) const = default;
};

void decodeRecord(CaseBlindObjectReader& in, projectSettings& r);
void decodeRecord(CaseBlindObjectReader& in, projectInfo& r);
// A fresh record's values, the texts' storage kept.
void clearRecord(projectInfo& r);

class Project {
 public:
  virtual ~Project() = default;

  // POST projects/{id}/members; the answer becomes a member on this project's transport.
  virtual errors::Result<std::shared_ptr<Member>> AddMember(const Member& member) = 0;
  // The project's apps, every page, each handed over as its page comes.
  virtual errors::Error GetApps(const Listed<App>& each) = 0;
  // DELETE projects/{id}.
  virtual errors::Error Delete() = 0;
  virtual const std::string& GetBillingGroupID() const = 0;
  virtual const std::string& GetDescription() const = 0;
  // The entries of one folder of the project, every page.
  virtual errors::Result<std::vector<std::shared_ptr<FileSystemEntity>>> GetFilesInFolder(
      const std::string& folderID) = 0;
  // The project's top-level files and folders, or its entries that match the
  // filters (a key given several values is sent once for each), every page,
  // each entry handed over as its page is decoded, reading what fields asks
  // for (see eachEntity).
  virtual errors::Error GetFiles(const Listed<FileSystemEntity>& each, FileListFields fields) = 0;
  virtual errors::Error GetFilesMatching(const QueryValues& filters, const Listed<FileSystemEntity>& each,
                                         FileListFields fields) = 0;
  errors::Error GetFiles(const Listed<FileSystemEntity>& each) { return GetFiles(each, FileListFields{}); }
  errors::Error GetFilesMatching(const QueryValues& filters, const Listed<FileSystemEntity>& each) {
    return GetFilesMatching(filters, each, FileListFields{});
  }
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetID() const = 0;
  // False when the project has no settings part.
  virtual bool GetLocked() const = 0;
  // The first member, in listing order, whose username is exactly this one.
  virtual errors::Result<std::shared_ptr<Member>> GetMemberByID(const std::string& username) = 0;
  // GET projects/{id}/members and every next page.
  virtual errors::Result<std::vector<std::shared_ptr<Member>>> GetMembers() = 0;
  virtual const std::string& GetName() const = 0;
  // GET files/{root_folder}.
  virtual errors::Result<std::shared_ptr<Folder>> GetRootFolder() = 0;
  virtual const std::vector<std::string>& GetTags() const = 0;
  virtual const std::string& GetType() const = 0;
  // An empty member on this project's transport; no request.
  virtual std::shared_ptr<Member> InstantiateMember() = 0;
  // GET projects/{id}; the whole record is replaced on success.
  virtual errors::Error Reload() = 0;
  // DELETE projects/{id}/members/{username}.
  virtual errors::Error RemoveMember(const Member& member) = 0;
  virtual errors::Error RemoveMemberWithUsername(const std::string& username) = 0;
  virtual errors::Error Save() = 0;
  virtual Project& SetBillingGroupID(std::string id) = 0;
  virtual Project& SetDescription(std::string description) = 0;
  // Creates the settings part when missing.
  virtual Project& SetLocked(bool locked) = 0;
  virtual Project& SetName(std::string name) = 0;
  // Type and tags are carried locally only: no request sends them.
  virtual Project& SetTags(std::vector<std::string> tags) = 0;
  virtual Project& SetType(std::string type) = 0;
  // PATCH projects/{id} with name, description, billing group and settings;
  // the object is not refreshed from the answer.
  virtual errors::Error Update() = 0;
};

class restProject final : public Project, public Resource<projectInfo> {
 public:
  restProject(projectInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  // The record itself, which a listing reads each of its projects into in turn.
  projectInfo& record() { return info_; }

  errors::Result<std::shared_ptr<Member>> AddMember(const Member& member) override;
  errors::Error Delete() override;
  errors::Error GetApps(const Listed<App>& each) override { return eachProjectApp(transport_, info_.ID, each); }
  const std::string& GetBillingGroupID() const override { return info_.FundingSource; }
  const std::string& GetDescription() const override { return info_.Description; }
  errors::Result<std::vector<std::shared_ptr<FileSystemEntity>>> GetFilesInFolder(const std::string& folderID) override;
  using Project::GetFiles;
  using Project::GetFilesMatching;
  errors::Error GetFiles(const Listed<FileSystemEntity>& each, FileListFields fields) override {
    return eachEntity(transport_, filesURL("", {}), each, fields);
  }
  errors::Error GetFilesMatching(const QueryValues& filters, const Listed<FileSystemEntity>& each,
                                 FileListFields fields) override {
    return eachEntity(transport_, filesURL("", filters), each, fields);
  }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetID() const override { return info_.ID; }
  bool GetLocked() const override { return info_.Settings && info_.Settings->Locked; }
  errors::Result<std::shared_ptr<Member>> GetMemberByID(const std::string& username) override;
  errors::Result<std::vector<std::shared_ptr<Member>>> GetMembers() override;
  const std::string& GetName() const override { return info_.Name; }
  errors::Result<std::shared_ptr<Folder>> GetRootFolder() override;
  const std::vector<std::string>& GetTags() const override { return info_.Tags; }
  const std::string& GetType() const override { return info_.Type; }
  std::shared_ptr<Member> InstantiateMember() override;
  errors::Error Reload() override;
  errors::Error RemoveMember(const Member& member) override;
  errors::Error RemoveMemberWithUsername(const std::string& username) override;
  errors::Error Save() override { return Update(); }
  Project& SetBillingGroupID(std::string id) override { return set(info_.FundingSource, std::move(id)); }
  Project& SetDescription(std::string description) override { return set(info_.Description, std::move(description)); }
  Project& SetLocked(bool locked) override;
  Project& SetName(std::string name) override { return set(info_.Name, std::move(name)); }
  Project& SetTags(std::vector<std::string> tags) override;
  Project& SetType(std::string type) override { return set(info_.Type, std::move(type)); }
  errors::Error Update() override;

 private:
  Project& set(std::string& field, std::string value) {
    field = std::move(value);
    return *this;
  }
  // files?project={id} or files?parent={folder}, then the filters.
  std::string filesURL(const std::string& folderID, const QueryValues& filters) const;
  // projects/{owner}/{name}, each piece its own escaped segment.
  errors::Result<std::string> url(const std::vector<std::string>& below = {}) const;
};

}  // namespace zv::tarnvale
