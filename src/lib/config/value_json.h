// A configuration value to and from JSON text, through the program's own
// reader and writer.
#pragma once

#include <string>

#include "lib/config/value.h"
#include "lib/json/jsondoc.h"
#include "lib/json/writer.h"

namespace zv::config {

// The tree of a value read: a number is unsigned when it fits, else signed,
// else a double; of a key written twice the last value counts. The reader
// bounds the nesting.
Value valueOf(json::JSONValue value);

// The compact text of a value, keys in the tree's order. Texts that are not
// UTF-8 have U+FFFD for their broken bytes.
std::string compactJSON(const Value& value, json::Markup markup);

}  // namespace zv::config
