// The Content-Range of a partial answer to a ranged read of a file's content.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zv::tarnvale {

// "bytes first-last/total"; total is -1 for "*", a length the server does not know.
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;
  bool operator==(const ContentRange&) const = default;
};

// Nothing for any other text: another unit, blanks or signs about the
// numbers, a range that ends before it starts or reaches past the total.
std::optional<ContentRange> parseContentRange(std::string_view header);

}  // namespace zv::tarnvale
