/*
 * Renders a message in the selected output format and writes it to the console. The JSON helpers
 * serialize a value and then escape characters that are special in HTML or JavaScript, so decoding
 * gives the same strings.
 */
#include "cmd/print.h"

#include "cmd/error.h"
#include "cmd/globals.h"
#include "pkg/console/console.h"

namespace zv::cmd {

std::string renderMsg(const Message& msg) {
  switch (globals().selectedOutputFormat) {
    case OutputFormat::JSON: return msg.JSON();
    case OutputFormat::Table: return msg.Table();
    default: return msg.String();
  }
}

void printMsg(const Message& msg) { console::writeOut(renderMsg(msg), true); }

std::string encodeJSON(const nlohmann::ordered_json& value, bool indent) {
  // An indent of -1 gives one compact line. The replace handler substitutes invalid UTF-8, where
  // the default would throw.
  std::string raw = value.dump(indent ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // These characters only occur inside strings, so replacing them keeps the document valid.
  std::string out;
  out.reserve(raw.size());
  std::size_t run = 0;  // start of the bytes copied as they are
  for (std::size_t i = raw.find_first_of("<>&\xe2"); i != std::string::npos; i = raw.find_first_of("<>&\xe2", i)) {
    const char c = raw[i];
    const char* replacement = nullptr;
    std::size_t length = 1;
    if (c == '<') {
      replacement = "\\u003c";
    } else if (c == '>') {
      replacement = "\\u003e";
    } else if (c == '&') {
      // The byte e2 starts many characters; only e2 80 a8 and e2 80 a9 are escaped, and the length
      // test keeps the reads inside the text.
      replacement = "\\u0026";
    } else if (i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xa8' || raw[i + 2] == '\xa9')) {
      replacement = raw[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      length = 3;
    }
    // run stays put, so the skipped byte is copied with the next stretch.
    if (!replacement) {
      ++i;
      continue;
    }
    // For "a<b" in its quotes, i is 2: the quote and a are copied, the escape follows, and run
    // becomes 3.
    out.append(raw, run, i - run);
    out += replacement;
    i += length;
    run = i;
  }
  out.append(raw, run, std::string::npos);
  return out;
}

std::string marshalMsg(const nlohmann::ordered_json& value) { return encodeJSON(value, globals().debug); }

void notApplicable() {
  console::Errorln("not applicable");
  exitProcess(2);
}

}  // namespace zv::cmd
