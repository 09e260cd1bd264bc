// A temporary folder that lives as long as the object: made under base (the
// system's temporary folder unless given), named prefix and a random tail,
// and removed with all it holds when the object goes.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zv::testing {

class TempDir {
 public:
  // Throws when the folder cannot be made, so no test runs against an empty path.
  explicit TempDir(std::string_view prefix = "zv-test",
                   const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    // The canonical form, as the code under test sees the folder once it resolves links.
    std::error_code ec;
    const auto canonical = std::filesystem::canonical(pattern, ec);
    path_ = ec ? pattern : canonical.string();
  }
  ~TempDir() { remove(); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes path()/name, making its folders; returns the file's path.
  std::string write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = std::filesystem::path(path_) / name;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  // Folders a test locked would stop the removal, so the owner gets them
  // back first; each is opened up before the walk goes into it.
  void remove() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto open = [](const fs::path& folder) {
      std::error_code ignored;
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    };
    open(path_);
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Never through a link: its target is not the test's to change.
      std::error_code statusError;
      if (it->symlink_status(statusError).type() == fs::file_type::directory) open(it->path());
    }
    fs::remove_all(path_, ec);
  }

  std::string path_;
};

}  // namespace zv::testing
