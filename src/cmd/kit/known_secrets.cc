/*
 * Hands tokens and URL passwords to lib/secrets, each with the text to show in its place.
 * addConfiguredSecrets sends the configured token, the endpoint and the proxy variables through
 * addTokenSecret and addURLSecrets; the profile loader uses the same two for what it reads from
 * the credentials file.
 */
#include "cmd/kit/known_secrets.h"

#include <cstdlib>
#include <string>

#include "cmd/kit/config.h"
#include "cmd/kit/profile_v1.h"
#include "lib/http/http.h"
#include "lib/secrets/secrets.h"
#include "tarnvale/urls.h"

namespace zv::cmd {

namespace {

// Output may carry a password percent-encoded or decoded, so p%40ss is added as itself and as
// p@ss. The second add is skipped when decoding changes nothing.
void addPassword(const std::string& value) {
  secrets::add(value, std::string(tarnvale::kMask));
  if (std::string decoded = http::queryUnescape(value); decoded != value) {
    secrets::add(std::move(decoded), std::string(tarnvale::kMask));
  }
}

}  // namespace

void addTokenSecret(std::string_view token) {
  // The starter file's placeholder is no secret.
  if (token == kTokenPlaceholder) return;
  const std::string value(token);
  secrets::add(value, maskToken(value));
}

void addURLSecrets(std::string_view text, URLUser user) {
  if (text.empty()) return;
  const std::string absolute = text.find("://") == std::string_view::npos ? "http://" + std::string(text)
                                                                          : std::string(text);
  for (const std::string& value : tarnvale::passwordQueryValues(absolute)) addPassword(value);
  auto url = http::URL::parse(absolute);
  if (!url || url->userInfo.empty()) return;
  const std::string& info = url->userInfo;
  // Only the first colon splits, so "u:a:b" has the password a:b. Without a colon the whole text
  // is the user.
  const auto colon = info.find(':');
  if (user == URLUser::Secret) addPassword(info.substr(0, colon));
  if (colon != std::string::npos) addPassword(info.substr(colon + 1));
}

void addConfiguredSecrets() {
  addTokenSecret(configString("auth_token"));
  addURLSecrets(configString("api_endpoint"));
  for (const char* name : kEnvProxies) {
    if (const char* proxy = std::getenv(name)) addURLSecrets(proxy);
  }
}

}  // namespace zv::cmd
