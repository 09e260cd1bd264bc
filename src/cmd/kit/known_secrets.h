// The secrets of the configuration, made known to every output of the
// process (lib/secrets) as soon as they are read.
#pragma once

#include <string_view>

namespace zv::cmd {

// The proxy variables of the environment, which may hold a user and password.
inline constexpr const char* kEnvProxies[] = {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy"};

// An auth token or session id, to be shown in its masked form.
void addTokenSecret(std::string_view token);
// Whether the user of a URL counts as a secret beside its password.
enum class URLUser { Shown, Secret };
// The password of a URL (and its user, when asked) and the value of its
// "password" query parameters, each as written and decoded. A text without
// "://" is read as proxy variables are often written ("user:pw@proxy:3128").
void addURLSecrets(std::string_view url, URLUser user = URLUser::Shown);
// The configured token and API endpoint, and the proxies of the environment.
void addConfiguredSecrets();

}  // namespace zv::cmd
