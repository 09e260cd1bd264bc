// File helpers shared by every package. They use plain system calls: the C++
// streams would initialise the locale machinery on every start.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "lib/errors/errors.h"

namespace zv::fsutil {

// Writes all of bytes to fd, again after an interrupted or partial write;
// false when a write fails (errno tells why).
bool writeAll(int fd, std::string_view bytes);

// Everything fd gives up to its end; the error reads "read <name>: <reason>",
// or "read <name>: larger than <maxBytes> bytes" past a cap (zero: none).
errors::Result<std::string> readAll(int fd, std::string_view name, std::size_t maxBytes = 0);

// The whole file; errors read "open <path>: <reason>" or as readAll's.
errors::Result<std::string> readFile(const std::string& path, std::size_t maxBytes = 0);

// The user's home directory: HOME, else the password entry.
errors::Result<std::string> homeDir();

// The shortest lexical equivalent of a slash-separated path: repeated
// slashes, "." elements, ".." after an element and ".." at the root go, and
// so does a trailing "/"; an empty result is ".".
std::string cleanPath(std::string_view path);
// The last element of a slash-separated path, trailing slashes ignored: "."
// for an empty path, "/" for one of slashes only.
std::string baseName(std::string_view path);
// The path less its last element, cleaned: "." when nothing is left.
std::string dirName(std::string_view path);
// name within dir, as std::filesystem::path's "/" gives it for a relative
// name: one slash between them unless dir is empty or already ends with one.
std::string joinPath(std::string_view dir, std::string_view name);
// path made absolute against the working directory, then cleaned.
errors::Result<std::string> absolutePath(std::string_view path);

// True when the entry exists, false when it does not; an error when it cannot
// be examined for another reason.
errors::Result<bool> pathExists(const std::string& path);

// Creates the folder with mode. A folder already there counts as made (also
// one that another process made a moment before); another kind of entry in
// its place fails with the exists condition.
errors::Error makeFolder(const std::string& path, mode_t mode);

// A failure the operating system reported, its errno kept so that callers
// test the condition by kind, never by text. Reads "<op> <path>: <reason>".
class SystemError : public errors::ErrorValue {
 public:
  SystemError(std::string text, int code) : ErrorValue(std::move(text), nullptr, {}), code_(code) {}
  int code() const { return code_; }
  // No space or quota left, a read-only file system, no permission, a folder
  // in a file's place: conditions another try does not change.
  bool permanent() const override;

 private:
  int code_;
};

errors::Error systemError(std::string_view op, std::string_view path, int code);

// Raised by code of our own for the same conditions as the system's.
extern const errors::Error ErrNotExist;    // "file does not exist"
extern const errors::Error ErrExist;       // "file already exists"
extern const errors::Error ErrEndOfInput;  // "EOF": a read past the end of a file or list

// Each follows the chain of causes.
bool isNotExist(const errors::Error& err);
bool isExist(const errors::Error& err);
bool isEndOfInput(const errors::Error& err);

}  // namespace zv::fsutil
