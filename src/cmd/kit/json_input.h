// A JSON object document that a command reads from a file or from standard
// input, as the commands that send such a document take it.
#pragma once

#include <string>

#include "lib/errors/errors.h"
#include "lib/json/jsondoc.h"

namespace zv::cmd {

// A JSON object document as read by readJSONObjectFromFileOrStdin. The two
// errors tell a source that could not be read from one that holds no object,
// since the commands report them differently.
struct JSONObjectInput {
  // The object, keys and numbers as written; null for the literal null.
  json::JSONDocument document;
  // The document's own text without its blanks: keys, numbers and strings
  // exactly as written.
  std::string text;
  errors::Error readError;
  errors::Error decodeError;
};
// One JSON object read from the named file, or from standard input to its end when path is empty.
JSONObjectInput readJSONObjectFromFileOrStdin(const std::string& path);

}  // namespace zv::cmd
