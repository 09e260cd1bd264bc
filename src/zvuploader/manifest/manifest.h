// The upload manifest: a CSV file whose header names a path column and
// metadata keys, and whose rows each bring a local path with the metadata
// for every file that path brings into the job.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "zvuploader/manifest/csv.h"

namespace zv::zvuploader::manifest {

extern const errors::Error ErrNotUTF8;  // "not UTF-8 encoding"

// True when text is well-formed UTF-8; with cutOff, a character that the end
// of text cuts short counts as well-formed.
bool validUTF8(std::string_view text, bool cutOff = false);

struct Row {
  std::string path;  // absolute
  std::map<std::string, std::string> metadata;
};

class Parser {
 public:
  static errors::Result<std::unique_ptr<Parser>> NewParser(const std::string& path);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next row; the end-of-input condition after the last.
  errors::Result<Row> Next();

 private:
  Parser(int fd, std::string folder) : file_(fd), reader_(fd), folder_(std::move(folder)) {}

  int file_;
  std::vector<std::string> mkeys_;
  CsvReader reader_;
  std::string folder_;  // where relative paths start
};

}  // namespace zv::zvuploader::manifest
