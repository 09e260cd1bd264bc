// Environment variables a test needs unset: they are cleared while the
// object lives and put back as they were when it goes.
#pragma once

#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zv::http::testing {

class ClearedEnvironment {
 public:
  explicit ClearedEnvironment(std::span<const char* const> names) : names_(names.begin(), names.end()) {
    for (const char* name : names_) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      unsetenv(name);
    }
  }
  ~ClearedEnvironment() {
    for (const char* name : names_) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  ClearedEnvironment(const ClearedEnvironment&) = delete;
  ClearedEnvironment& operator=(const ClearedEnvironment&) = delete;

 private:
  std::vector<const char*> names_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace zv::http::testing
