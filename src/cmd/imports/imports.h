// What the imports commands share: their argument holder, the job states a
// listing may filter on, and the import job record they print.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cmd/kit/records.h"
#include "tarnvale/import_job.h"

namespace zv::cmd::imports {

struct importsArgsHolder {
  std::string importID;
  std::string sourceVolume;
  std::string location;
  std::string destination;
  std::string name;
  bool overwrite = false;
  bool result = false;
  std::string offset;
  std::string limit;
  std::string volume;
  std::string project;
  std::string state;
};

importsArgsHolder& importsArgs();

// "PENDING", "RUNNING", "COMPLETED" or "FAILED", exactly so.
bool isValidJobState(std::string_view state);

struct importJobInfoMessage {
  std::string ID;
  std::string State;
  tarnvale::RawJSON Source;
  tarnvale::RawJSON Destination;
  tarnvale::RawJSON Error;
  std::shared_ptr<tarnvale::File> Result;

  Record record() const;
};

importJobInfoMessage fromTarnValeImportJob(const tarnvale::ImportJob& job);

// The note on aliases that ends the long help texts, from its first word
// "when" (in lower case, as "Note that " leads it).
extern const char* const kAliasNote;

}  // namespace zv::cmd::imports
