/*
 * Gives the credential code its variables and home directory through two replaceable functions,
 * and builds the path of the credentials file from the latter.
 */
#include "tarnvale/credentials/environment.h"

#include <cstdlib>

#include "lib/fsutil/fsutil.h"

namespace zv::tarnvale::credentials {

std::string Environment::get(const std::string& name) const {
  // Calling an empty std::function would throw, so an Environment without lookup reads as one with
  // no variables.
  if (!lookup) return {};
  return lookup(name).value_or(std::string());
}

std::shared_ptr<const Environment> processEnvironment() {
  // Built once and shared, but getenv runs on each lookup, so later changes of a variable are
  // seen.
  static const auto env = std::make_shared<const Environment>(Environment{
      [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
      },
      [] { return fsutil::homeDir(); },
  });
  return env;
}

errors::Result<std::string> defaultCredentialsPath(const Environment& env) {
  if (!env.homeDir) return errors::New("$HOME is not defined");
  auto home = env.homeDir();
  if (!home) return home.error();
  return *home + "/.tarnvale/credentials";
}

}  // namespace zv::tarnvale::credentials
