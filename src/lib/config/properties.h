// A reader of Java-style properties files, the "properties" syntax of the
// configuration file.
#pragma once

#include <string_view>

#include "lib/config/value.h"
#include "lib/errors/errors.h"

namespace zv::config {

// Lines "key=value", "key: value" or "key value"; "#" and "!" start comment
// lines; a line ending in an odd number of backslashes goes on in the next
// line (whose leading blanks are dropped); escapes \t \n \r \f \uXXXX, and a
// backslash before any other character keeps that character. Every value is
// text. Dotted keys become nested tables; a repeated key keeps the last value.
errors::Result<Value> parseProperties(std::string_view text);

}  // namespace zv::config
