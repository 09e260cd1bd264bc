// A strict CSV reader: fields separated by ",", quoted fields may hold
// commas, line breaks and doubled quotes, a quote elsewhere is an error,
// empty lines are skipped and every record has as many fields as the first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::zvuploader::manifest {

class CsvReader {
 public:
  // Reads fd from its current position; fd stays the caller's.
  explicit CsvReader(int fd) : fd_(fd) {}

  // The next record, or the end-of-input condition.
  errors::Result<std::vector<std::string>> read();
  // The line on which the last record returned began.
  std::int64_t recordLine() const { return recordLine_; }

 private:
  // The next line with its LF ("\r\n" read as "\n"); false at the end.
  errors::Result<bool> readLine(std::string& line);
  errors::Error fill();
  errors::Error failure(std::int64_t line, const std::string& what) const;

  int fd_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  std::int64_t line_ = 0;
  std::int64_t recordLine_ = 0;
  std::size_t fields_ = 0;  // fields per record, set by the first
};

}  // namespace zv::zvuploader::manifest
