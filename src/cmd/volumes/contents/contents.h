// What the volumes contents commands share: their argument holder, the
// records of one object and one directory level, and the text of a listing
// page with its size column that widens and stays wide for the rest of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/kit/records.h"
#include "tarnvale/rawjson.h"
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
  tarnvale::RawJSON Metadata;

  Record record() const;
};

volumesContentItemInfoMessage fromTarnValeVolumesContentsItem(const tarnvale::VolumeItem& item);

// The JSON forms of an object and of a directory level appended to out,
// written straight from their texts (a listing writes one for every entry):
// empty texts and empty metadata are left out.
void appendItemJSON(std::string& out, const tarnvale::VolumeItem& item);
void appendPrefixJSON(std::string& out, const tarnvale::VolumePrefix& prefix);

// The width of the size column without human-readable sizes: 10 at start,
// only ever grows, kept from page to page.
int& sizeColumnWidth();

// One line of a listing page, without its newline, appended to out.
void appendItemLine(std::string& out, const tarnvale::VolumeObjectStat& stat, const std::string& location,
                    bool humanReadable);
void appendPrefixLine(std::string& out, const std::string& prefix, bool humanReadable);

}  // namespace zv::cmd::volumes::contents
