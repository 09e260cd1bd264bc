// The download command's argument record and the per-file step that other
// commands share (the run log of an automation downloads its files with it):
// a platform file fetched by parallel ranged reads into "<target>.part.zv"
// and renamed into place once every byte has arrived.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/file.h"

namespace zv::cmd::download {

struct downloadArgsHolder {
  // As checkDestination gives it: a folder ends in "/".
  std::string destination;
  std::vector<std::string> fileIDs;
  bool overwrite = false;
};

downloadArgsHolder& downloadArgs();

inline constexpr const char* kPartFileSuffix = ".part.zv";

// The destination rule: empty gives the working folder, an existing folder
// gets a "/" at its end, an existing file or a path ending in "/" stays, and
// a path that names nothing stays for one file only.
errors::Result<std::string> checkDestination(const std::string& destination, std::size_t fileCount);

// The local path of a file: the destination, with the platform name appended
// when the destination is a folder (empty or ending in "/"). A name that
// would leave that folder (empty, ".", "..", holding "/") or that holds a
// control character (below 0x20, or 0x7F) is refused.
errors::Result<std::string> targetPath(const std::string& destination, const std::string& platformName);

// Downloads one file to the place downloadArgs() names, printing only in
// text output with quiet off. errCanceled() when a signal cancelled it; no
// partial file survives a return, and a file already at the target (with
// overwrite) is replaced only by the whole new one.
errors::Error downloadFile(tarnvale::File& file);

// Flushes the partial file behind fd to disk, then renames it over the
// target; a failed flush leaves the target as it was.
errors::Error publishPartFile(int fd, const std::string& partial, const std::string& target);

// Makes the missing parent folders, then creates the file exclusively for
// reading and writing with mode 0600; gives the descriptor.
errors::Result<int> createFile(const std::string& path);

}  // namespace zv::cmd::download
