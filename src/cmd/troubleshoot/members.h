// The contents of the troubleshooting archive's members, each made in
// memory: the log's tail, the description of the machine and the program,
// the reachability of every profile's storage, and the masking of every
// secret the program knows of before anything enters the archive.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/kit/profile_v1.h"
#include "lib/errors/errors.h"

namespace zv::cmd::troubleshoot {

inline constexpr std::int64_t kMaxLogBytes = 10485760;
// The most of a probed link's answer body that the report keeps.
inline constexpr std::size_t kMaxProbeBodyBytes = 64 * 1024;

// The last maxBytes of the log file, preceded when it is shorter by the end
// of the newest rotated copy.
errors::Result<std::string> tailLog(std::int64_t maxBytes);

// The moment in the name of a rotated copy (zv-2024-03-13T14-54-03.123.log), in milliseconds since the epoch.
std::optional<std::int64_t> parseTimeFromLogName(std::string_view name);

errors::Result<std::string> systemInformation();

// One block per profile of the credentials file, "default" first.
errors::Result<std::string> platformsReachability();
std::vector<std::string> platformReachabilityEntry(const ProfileConfigV1& profile);

// Makes known what must never reach the archive, beside the secrets of the
// configuration: the tokens of every profile and of the environment, and the
// user and password of every API endpoint and every proxy of the environment.
void addArchiveSecrets();

}  // namespace zv::cmd::troubleshoot
