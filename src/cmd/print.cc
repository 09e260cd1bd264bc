#include "cmd/print.h"

#include "cmd/error.h"
#include "cmd/globals.h"
#include "pkg/console/console.h"

namespace zv::cmd {

void printMsg(const Message& msg) {
  switch (globals().selectedOutputFormat) {
    case OutputFormat::JSON: console::Println(msg.JSON()); break;
    case OutputFormat::Table: console::Println(msg.Table()); break;
    default: console::Println(msg.String()); break;
  }
}

std::string encodeJSON(const nlohmann::ordered_json& value, bool indent) {
  std::string raw = value.dump(indent ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // These characters only occur inside strings, so replacing them keeps the document valid.
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < raw.size() && raw[i + 1] == '\x80' && (raw[i + 2] == '\xa8' || raw[i + 2] == '\xa9')) {
      out += raw[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string marshalMsg(const nlohmann::ordered_json& value) { return encodeJSON(value, globals().debug); }

void notApplicable() {
  console::Errorln("not applicable");
  exitProcess(2);
}

}  // namespace zv::cmd
