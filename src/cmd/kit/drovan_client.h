// What the commands that talk to the upload service share (the upload
// commands and troubleshoot): the service's client built from a credentials
// profile, the lookup of an upload destination, and byte counts as text.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "client/drovan/drovan.h"
#include "cmd/kit/profile_v1.h"
#include "lib/errors/errors.h"

namespace zv::cmd {

// The profile read afresh from the credentials file, then as below.
errors::Result<std::shared_ptr<client::drovan::Client>> newDrovanClientFromProfile(const std::string& name);
// A short-lived API client of the profile learns the service's address; the
// service's client carries the profile's token.
errors::Result<std::shared_ptr<client::drovan::Client>> newDrovanClientFromProfileConfigV1(
    const ProfileConfigV1& profile);

struct uploadDestination {
  std::string projectID;
  std::string folderPath;
};
// A platform path or a folder id, resolved at the upload service.
errors::Result<uploadDestination> fetchProjectIDAndDestination(std::stop_token ctx, const std::string& destination,
                                                               client::drovan::Client& drovan);

// Every value in the binary unit of the largest ("B", "KiB", ... "EiB").
std::pair<std::vector<double>, std::string> alignUnits(const std::vector<std::int64_t>& values);
// "%.2f %s": 0 gives "0.00 B", 1536 gives "1.50 KiB".
std::string humanizeBytes(std::int64_t bytes);

}  // namespace zv::cmd
