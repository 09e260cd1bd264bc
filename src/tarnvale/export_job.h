// An export job: the platform moves one project file into a volume. The
// client starts jobs, lists them and reads one; a job is never edited.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

struct exportJobInfo {
  std::string Href;
  std::string ID;
  std::string State;
  // The platform answers with {"file": id}.
  RawJSON Source;
  std::string File;
  // {"volume": id, "location": where in the volume}.
  RawJSON Destination;
  std::string Volume;
  std::string Location;
  std::string StartedOn;
  std::string FinishedOn;
  // Volume-specific properties of the exported object, any JSON values.
  RawJSON Properties;
  bool Overwrite = false;
};

void decodeRecord(CaseBlindObjectReader& in, exportJobInfo& r);

class ExportJob {
 public:
  virtual ~ExportJob() = default;
  virtual const RawJSON& GetDestination() const = 0;
  virtual const std::string& GetFile() const = 0;
  virtual const std::string& GetFinishedOn() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetID() const = 0;
  virtual const std::string& GetLocation() const = 0;
  virtual bool GetOverwrite() const = 0;
  virtual const RawJSON& GetProperties() const = 0;
  virtual const RawJSON& GetSource() const = 0;
  virtual const std::string& GetStartedOn() const = 0;
  virtual const std::string& GetState() const = 0;
  virtual const std::string& GetVolume() const = 0;
  // GET storage/exports/{id}; the answer replaces the record.
  virtual errors::Error Reload() = 0;
};

class restExportJob final : public ExportJob, public Resource<exportJobInfo> {
 public:
  restExportJob(exportJobInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  const RawJSON& GetDestination() const override { return info_.Destination; }
  const std::string& GetFile() const override { return info_.File; }
  const std::string& GetFinishedOn() const override { return info_.FinishedOn; }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetID() const override { return info_.ID; }
  const std::string& GetLocation() const override { return info_.Location; }
  bool GetOverwrite() const override { return info_.Overwrite; }
  const RawJSON& GetProperties() const override { return info_.Properties; }
  const RawJSON& GetSource() const override { return info_.Source; }
  const std::string& GetStartedOn() const override { return info_.StartedOn; }
  const std::string& GetState() const override { return info_.State; }
  const std::string& GetVolume() const override { return info_.Volume; }
  errors::Error Reload() override;
};

// storage/exports/{id} under the API root, the id as one escaped segment.
errors::Result<std::string> exportJobURL(const apiServerEndpoint& transport, const std::string& id);

}  // namespace zv::tarnvale
