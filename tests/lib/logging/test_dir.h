// The logging tests' temporary folder and file helpers.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "harness/temp_dir.h"

namespace zv::logging::logtest {

using zv::testing::TempDir;

// A missing file reads as empty text, so a test that must tell the two apart has to check that it
// exists.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline mode_t modeOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  // Drops the file type bits; a path that cannot be read gives 0.
  return st.st_mode & 07777;
}

}  // namespace zv::logging::logtest
