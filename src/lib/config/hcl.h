// A reader of the HCL syntax of the configuration file: nested keys with
// scalar or list values.
#pragma once

#include <string_view>

#include "lib/config/value.h"
#include "lib/errors/errors.h"

namespace zv::config {

// Assignments "key = value" where a key is a name or a quoted text and a
// value is a quoted text (escapes \" \\ \n \r \t \uXXXX), a number, true,
// false, a list "[a, b]" or a table "{ ... }"; blocks "name { ... }" and
// "name "label" { ... }" (each label one more nesting level); comments "#",
// "//" and "/* */". Blocks with the same name merge; a repeated key keeps the
// last value.
errors::Result<Value> parseHcl(std::string_view text);

}  // namespace zv::config
