/*
 * Reads one JSON object, or the literal null, and returns it both parsed and as compact text. At
 * most one of the two errors is set, and then document and text keep their initial state, so
 * callers must look at both errors before using either.
 */
#include "cmd/kit/json_input.h"

#include <unistd.h>

#include <string_view>

#include "cmd/kit/utils.h"
#include "lib/fsutil/fsutil.h"
#include "lib/nesting/nesting.h"

namespace zv::cmd {

namespace {

// The blanks between the tokens of a JSON document dropped; what is inside
// its strings stays byte for byte.
std::string withoutBlanks(std::string_view document) {
  std::string out;
  out.reserve(document.size());
  bool inString = false;
  for (std::size_t i = 0; i < document.size(); ++i) {
    const char c = document[i];
    if (inString) {
      out += c;
      // The byte after a backslash is copied along with it, so the escaped quote in "a\" b" does
      // not end the string and the blank after it is kept.
      if (c == '\\' && i + 1 < document.size()) {
        out += document[++i];
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

}  // namespace

JSONObjectInput readJSONObjectFromFileOrStdin(const std::string& path) {
  JSONObjectInput in;
  auto text = path.empty() ? fsutil::readAll(STDIN_FILENO, "standard input", kMaxJSONFileBytes)
                           : fsutil::readFile(path, kMaxJSONFileBytes);
  if (!text) {
    in.readError = text.error();
    return in;
  }
  if (auto err = nesting::checkJSONText(*text)) {
    in.decodeError = errors::New("invalid JSON: " + errors::message(err));
    return in;
  }
  auto parsed = json::JSONDocument::parse(*text);
  if (!parsed) {
    in.decodeError = errors::New("invalid JSON: the input is not one JSON document");
  } else if (const json::JSONValue root = parsed->root(); !root.isObject() && !root.isNull()) {
    in.decodeError = errors::New(std::string("invalid JSON: cannot decode ") + root.typeName() + " into an object");
  } else {
    in.document = std::move(*parsed);
    std::string_view document = *text;
    if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);  // a byte order mark the reader skips too
    // Taken from the input rather than from the parsed document, and only after parsing succeeded,
    // so each string is known to have its closing quote.
    in.text = withoutBlanks(document);
  }
  return in;
}

}  // namespace zv::cmd
