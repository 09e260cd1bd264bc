// The library's plain logger on standard error, apart from the program's
// levelled log: each entry is led by the local date and time, as
// "2021/07/20 10:00:00 ", and ends with a newline.
#pragma once

#include <functional>
#include <string_view>

namespace zv::tarnvale {

void stderrLogPrint(std::string_view text);

// Where whole entries go; empty means standard error. Returns the previous
// sink, so that a test can put it back.
using StderrLogSink = std::function<void(std::string_view entry)>;
StderrLogSink setStderrLogSink(StderrLogSink sink);

}  // namespace zv::tarnvale
