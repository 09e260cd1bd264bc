#include "lib/fsutil/fsutil.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zv::fsutil {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

errors::Result<std::string> readAll(int fd, std::string_view name) {
  std::string data;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::New("read " + std::string(name) + ": " + std::strerror(errno));
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
}

errors::Result<std::string> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::New("open " + path + ": " + std::strerror(errno));
  auto data = readAll(fd, path);
  ::close(fd);
  return data;
}

errors::Result<std::string> homeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return errors::New("$HOME is not defined");
}

}  // namespace zv::fsutil
