// Credentials profiles: one INI section per profile in the credentials file,
// loaded through a process-wide cache and validated before a command runs.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/ini/ini.h"

namespace zv::cmd {

inline constexpr const char* kDefaultAPIEndpoint = "https://api.tarnvale.com/v2/";
inline constexpr const char* kTokenPlaceholder = "YOUR-AUTH-TOKEN-HERE";

struct ProfileConfigV1 {
  std::string ProfileName;
  std::string APIEndpoint;
  std::string AuthToken;
  bool AdvanceAccess = false;

  // The record's JSON encoding.
  std::string String() const;
};

bool isValidProfileName(const std::string& name);
std::string validateAPIEndpointValue(const std::string& endpoint);
bool isValidAPIEndpointURL(const std::string& endpoint);
// ok, and at most two messages.
std::pair<bool, std::vector<std::string>> validateProfileConfig(const ProfileConfigV1& profile);
// 16 "*" and the last 4 bytes; "*****" for 4 bytes or fewer.
std::string maskToken(const std::string& token);

errors::Result<ProfileConfigV1> loadProfileConfigV1(const std::string& name);
using ProfileFactory = std::function<errors::Result<ProfileConfigV1>()>;
ProfileFactory loadCredentialsProfileFactory(const std::string& name);
errors::Result<ProfileConfigV1> loadProfileConfigV1FromFile(const std::string& path, const std::string& name);
errors::Result<ProfileConfigV1> iniSectionToProfileConfigV1(const ini::Section& section);

errors::Error saveProfileConfigV1(const ProfileConfigV1& profile);
errors::Error saveTarnValeCredentialsProfile(const ProfileConfigV1& profile);

// The credentials step before every command that needs them.
void checkCredentialsConfig();
// The starter credentials file of configure.
void initConfigure();
errors::Error mainConfigure();

// 32-bit FNV-1a of the bytes.
std::uint32_t fnv1a32(std::string_view bytes);

}  // namespace zv::cmd
