// What the volumes contents commands share: their argument holder, the
// records of one object and one directory level, and the text of a listing
// page with its size column that widens and stays wide for the rest of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/kit/records.h"
#include "tarnvale/volume.h"

namespace zv::cmd::volumes::contents {

struct volumesContentsArgsHolder {
  std::string volumeID;
  std::string object;
  std::string prefix;
  bool recursive = false;
  bool humanReadable = false;
  bool summarize = false;
};

volumesContentsArgsHolder& volumesContentsArgs();

struct volumesContentItemInfoMessage {
  std::string Location;
  std::string Volume;
  std::string Type;
  nlohmann::json Metadata;

  nlohmann::ordered_json json() const;
  Record record() const;
};

struct volumesContentPrefixInfoMessage {
  std::string Prefix;
  std::string Volume;

  nlohmann::ordered_json json() const;
};

volumesContentItemInfoMessage fromTarnValeVolumesContentsItem(const tarnvale::VolumeItem& item);
volumesContentPrefixInfoMessage fromTarnValeVolumesContentsPrefix(const tarnvale::VolumePrefix& prefix);

// The modification time (milliseconds since 1970) and the size in bytes that
// the provider's metadata gives for an object of the type; 0 for what is
// missing, not a number, or of another type.
struct ObjectStat {
  double modifiedMillis = 0;
  double size = 0;
};
ObjectStat objectStat(const std::string& type, const nlohmann::json& metadata);

// The width of the size column without human-readable sizes: 10 at start,
// only ever grows, kept from page to page.
int& sizeColumnWidth();

// One line of a listing page, without its newline.
std::string itemLine(const ObjectStat& stat, const std::string& location, bool humanReadable);
std::string prefixLine(const std::string& prefix, bool humanReadable);

}  // namespace zv::cmd::volumes::contents
