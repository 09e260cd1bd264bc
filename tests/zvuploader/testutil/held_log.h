// A log file whose lines reach the disk only when the log is closed, as the
// lines queued for the background writer do: it shows whether a process
// that ends drained its log first.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "lib/logging/logging.h"
#include "zvuploader/testutil/testutil.h"

namespace zv::zvuploader::testutil {

class LogWrittenAtClose final : public logging::Writer {
 public:
  explicit LogWrittenAtClose(std::string path) : path_(std::move(path)) {}
  bool write(std::string_view bytes) override {
    std::lock_guard lock(mx_);
    held_ += bytes;
    return true;
  }
  void close() override {
    std::lock_guard lock(mx_);
    writeFile(path_, held_);
  }

 private:
  std::mutex mx_;
  std::string path_;
  std::string held_;
};

}  // namespace zv::zvuploader::testutil
