// The head of an answer as libcurl hands it over, one line at a time, for
// every block of the answer: 1xx answers, the final one, then trailers. A
// status line begins a block and drops what the block before held, so only
// the last block's status and fields are kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/http/http.h"

namespace zv::http {

struct ResponseHead {
  int status = 0;  // 0 when the status line has no three-digit code
  std::string statusLine;  // as received, without its line end
  // The current block's fields as received, without the blanks around names
  // and values; lines after the block's blank line are none of them.
  std::vector<Header> fields;
  bool ended = false;

  // Takes one line, with or without its line end; true when it was a status
  // line, which began a new block.
  bool take(std::string_view line);
};

}  // namespace zv::http
