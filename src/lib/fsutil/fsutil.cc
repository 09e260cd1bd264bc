/*
 * Reads, writes and examines files through system calls, and takes paths apart as text. The path
 * functions work on the characters alone, except that absolutePath asks for the working directory.
 * pathExists, makeFolder and absolutePath report failures as SystemError, which keeps the errno,
 * and isNotExist and isExist look for that code along the chain of causes. readAll and readFile
 * put the reason into the text only.
 */
#include "lib/fsutil/fsutil.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zv::fsutil {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // An interrupted call wrote nothing, so the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too; retrying it could loop without progress.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

errors::Result<std::string> readAll(int fd, std::string_view name, std::size_t maxBytes) {
  std::string data;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::New("read " + std::string(name) + ": " + errors::errnoText(errno));
    }
    // data never grows past maxBytes, so the subtraction cannot wrap. With a cap of 10 and 8 bytes
    // held, a read of 2 still fits and a read of 3 fails.
    if (maxBytes > 0 && static_cast<std::size_t>(n) > maxBytes - data.size()) {
      return errors::New("read " + std::string(name) + ": larger than " + std::to_string(maxBytes) + " bytes");
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
}

errors::Result<std::string> readFile(const std::string& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errors::New("open " + path + ": " + errors::errnoText(errno));
  auto data = readAll(fd, path, maxBytes);
  ::close(fd);
  return data;
}

errors::Result<std::string> homeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return errors::New("$HOME is not defined");
}

// Keeps the elements as a stack that ".." pops. "a/../../b/./c/" pushes and pops a, keeps the
// second ".." because nothing is left to pop, and gives "../b/c"; with a "/" in front, that ".."
// is dropped and the result is "/b/c".
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t dotdots = 0;  // leading ".." of a relative path, which stay
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // The first dotdots entries are kept ".." elements, which a further ".." must not cancel:
      // "../.." stays as it is.
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  return out.empty() ? "." : out;
}

// Stripping stops at one character, so "//" ends as "/" while "/a/b//" becomes "/a/b" and gives
// "b".
std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string dirName(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept for cleanPath, so that "/a" gives "/" and not "."; "a/b" passes "a/" and
  // gives "a".
  return cleanPath(path.substr(0, slash + 1));
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!dir.empty() && dir.back() != '/') out += '/';
  out.append(name);
  return out;
}

errors::Result<std::string> absolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return cleanPath(path);
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    // Only ERANGE, a buffer too small, is worth another round. The size doubles from 4096, and the
    // last attempt is made with 2 MiB.
    if (errno != ERANGE || cwd.size() > (1u << 20)) return systemError("getwd", "", errno);
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  return cleanPath(cwd + "/" + std::string(path));
}

errors::Error systemError(std::string_view op, std::string_view path, int code) {
  std::string text(op);
  if (!path.empty()) text.append(" ").append(path);
  text.append(": ").append(errors::errnoText(code));
  return std::make_shared<SystemError>(std::move(text), code);
}

// A code outside the list, such as EINTR or ENOENT, leaves a retry open.
bool SystemError::permanent() const {
  switch (code_) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EACCES:
    case EPERM:
    case EISDIR:
    case EFBIG:
      return true;
    default:
      return false;
  }
}

// These are matched by address, so another error with the same text is not the same condition.
const errors::Error ErrNotExist = errors::NewPlain("file does not exist");
const errors::Error ErrExist = errors::NewPlain("file already exists");
const errors::Error ErrEndOfInput = errors::NewPlain("EOF");

namespace {

// True when err or one of its causes is the value itself or a system
// failure with one of the codes.
bool chainHolds(const errors::Error& err, const errors::Error& value, int code, int otherCode) {
  for (const errors::ErrorValue* cur = err.get(); cur; cur = cur->cause().get()) {
    if (cur == value.get()) return true;
    if (const auto* sys = dynamic_cast<const SystemError*>(cur)) {
      // A code of 0 switches the errno test off; isEndOfInput relies on this, as it matches the
      // shared value alone.
      if (code != 0 && (sys->code() == code || sys->code() == otherCode)) return true;
    }
  }
  return false;
}

}  // namespace

bool isNotExist(const errors::Error& err) { return chainHolds(err, ErrNotExist, ENOENT, ENOENT); }
// Systems may report a folder that is not empty as either EEXIST or ENOTEMPTY, so both count.
bool isExist(const errors::Error& err) { return chainHolds(err, ErrExist, EEXIST, ENOTEMPTY); }
bool isEndOfInput(const errors::Error& err) { return chainHolds(err, ErrEndOfInput, 0, 0); }

errors::Result<bool> pathExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link whose target is gone counts as absent.
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return systemError("stat", path, errno);
}

errors::Error makeFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return nullptr;
  // Saved first, because the stat below may overwrite errno and the error must report why mkdir
  // failed.
  const int code = errno;
  struct stat st;
  if (code == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  return systemError("mkdir", path, code);
}

}  // namespace zv::fsutil
