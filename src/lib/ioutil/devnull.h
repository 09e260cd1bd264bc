// The log writer used when the log file is switched off.
#pragma once

#include <string_view>

#include "lib/logging/logging.h"

namespace zv::ioutil {

// Accepts every write and keeps nothing; closing does nothing and never fails.
class DevNull : public logging::Writer {
 public:
  bool write(std::string_view bytes) override;
  void close() override;
};

}  // namespace zv::ioutil
