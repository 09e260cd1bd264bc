// An import job: the platform brings one object of a volume into a project
// as a file, an alias of the object. The client starts jobs, lists them
// (optionally filtered) and reads one; a job is never edited.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/file.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

struct importJobInfo {
  std::string Href;
  std::string ID;
  // "PENDING", "RUNNING", "COMPLETED" or "FAILED".
  std::string State;
  bool Overwrite = false;
  // {"volume": id, "location": where in the volume}.
  RawJSON Source;
  // {"project": id, "name": file name}.
  RawJSON Destination;
  // The file the job made, once it has completed.
  std::optional<fileSystemEntityInfo> Result;
  // The platform's description of a failed job.
  RawJSON Error;
  std::string StartedOn;
  std::string FinishedOn;
};

void decodeRecord(CaseBlindObjectReader& in, importJobInfo& r);

class ImportJob {
 public:
  virtual ~ImportJob() = default;
  virtual const RawJSON& GetDestination() const = 0;
  virtual const RawJSON& GetError() const = 0;
  virtual const std::string& GetFinishedOn() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetID() const = 0;
  virtual bool GetOverwrite() const = 0;
  // The file the job made, on the job's transport; null while there is none.
  virtual std::shared_ptr<File> GetResult() const = 0;
  virtual const RawJSON& GetSource() const = 0;
  virtual const std::string& GetStartedOn() const = 0;
  virtual const std::string& GetState() const = 0;
  // GET storage/imports/{id}; the answer replaces the record, its result included.
  virtual errors::Error Reload() = 0;
};

class restImportJob final : public ImportJob, public Resource<importJobInfo> {
 public:
  restImportJob(importJobInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {
    bindResult();
  }

  const RawJSON& GetDestination() const override { return info_.Destination; }
  const RawJSON& GetError() const override { return info_.Error; }
  const std::string& GetFinishedOn() const override { return info_.FinishedOn; }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetID() const override { return info_.ID; }
  bool GetOverwrite() const override { return info_.Overwrite; }
  std::shared_ptr<File> GetResult() const override { return result_; }
  const RawJSON& GetSource() const override { return info_.Source; }
  const std::string& GetStartedOn() const override { return info_.StartedOn; }
  const std::string& GetState() const override { return info_.State; }
  errors::Error Reload() override;

 private:
  void bindResult();

  std::shared_ptr<File> result_;
};

// storage/imports/{id} under the API root, the id as one escaped segment.
errors::Result<std::string> importJobURL(const apiServerEndpoint& transport, const std::string& id);

}  // namespace zv::tarnvale
