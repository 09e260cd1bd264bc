// The process environment as the credential providers and the client
// configuration see it: variables and the home directory. Tests hand in
// their own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/errors/errors.h"

namespace zv::tarnvale::credentials {

struct Environment {
  // The value of a variable; nullopt when it is unset.
  std::function<std::optional<std::string>(const std::string& name)> lookup;
  std::function<errors::Result<std::string>()> homeDir;

  // The value of a variable; empty when it is unset.
  std::string get(const std::string& name) const;
};

// getenv, and $HOME or else the password database.
std::shared_ptr<const Environment> processEnvironment();

// ".tarnvale/credentials" in the home directory; the home lookup's error when there is none.
errors::Result<std::string> defaultCredentialsPath(const Environment& env);

}  // namespace zv::tarnvale::credentials
