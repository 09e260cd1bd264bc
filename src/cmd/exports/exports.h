// What the exports commands share: their argument holder and the export job
// record they print.
#pragma once

#include <string>


#include "cmd/kit/records.h"
#include "tarnvale/export_job.h"

namespace zv::cmd::exports {

struct exportsArgsHolder {
  std::string exportID;
  std::string file;
  std::string destinationVolume;
  std::string location;
  // Null when no properties were given.
  tarnvale::RawJSON properties;
  bool overwrite = false;
};

exportsArgsHolder& exportsArgs();

struct exportJobInfoMessage {
  std::string ID;
  std::string State;
  tarnvale::RawJSON Source;
  tarnvale::RawJSON Destination;
  std::string StartedOn;
  std::string FinishedOn;
  tarnvale::RawJSON Properties;
  bool Overwrite = false;

  Record record() const;
};

exportJobInfoMessage fromTarnValeExportJob(const tarnvale::ExportJob& job);

}  // namespace zv::cmd::exports
