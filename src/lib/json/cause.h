// The reason nlohmann gives for a failure, in plain words: its messages start
// with a tag of the library's own ("[json.exception.parse_error.101] "), which
// means nothing to the person who reads the message.
#pragma once

#include <exception>
#include <string>

namespace zv::json {

std::string plainCause(const std::exception& e);

}  // namespace zv::json
