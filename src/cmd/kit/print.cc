#include "cmd/kit/print.h"

#include <cstdio>

#include "cmd/kit/error.h"
#include "cmd/kit/globals.h"
#include "pkg/console/console.h"
#include "tarnvale/text.h"

namespace zv::cmd {

std::string renderMsg(const Message& msg) {
  switch (globals().selectedOutputFormat) {
    case OutputFormat::JSON: return msg.JSON();
    case OutputFormat::Table: return msg.Table();
    default: return msg.String();
  }
}

void printMsg(const Message& msg) { console::writeOut(renderMsg(msg), true); }

namespace {

void appendText(std::string& out, std::string_view text) { tarnvale::appendJSONString(out, text); }

void appendNewline(std::string& out, int indent, int level) {
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(indent * level), ' ');
}

// The layout of nlohmann's dump: compact, or `indent` blanks a level.
void appendJSON(std::string& out, const nlohmann::ordered_json& value, int indent, int depth) {
  const auto newline = [&](int level) { appendNewline(out, indent, level); };
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        appendText(out, key);
        out += indent < 0 ? ":" : ": ";
        appendJSON(out, member, indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    case nlohmann::ordered_json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        appendJSON(out, element, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case nlohmann::ordered_json::value_t::string:
      appendText(out, value.get_ref<const std::string&>());
      return;
    default:
      tarnvale::appendDumpedJSON(out, value);
      return;
  }
}

}  // namespace

std::string encodeJSON(const nlohmann::ordered_json& value, bool indent) {
  std::string out;
  appendJSON(out, value, indent ? 2 : -1, 0);
  return out;
}

std::string marshalMsg(const nlohmann::ordered_json& value) { return encodeJSON(value, globals().debug); }

std::string encodeStringFields(StringFields fields, bool indent) {
  if (fields.size() == 0) return "{}";
  const int width = indent ? 2 : -1;
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) out += ',';
    first = false;
    appendNewline(out, width, 1);
    appendText(out, key);
    out += indent ? ": " : ":";
    appendText(out, value);
  }
  appendNewline(out, width, 0);
  out += '}';
  return out;
}

std::string marshalStringFields(StringFields fields) { return encodeStringFields(fields, globals().debug); }

void notApplicable() {
  console::Errorln("not applicable");
  exitProcess(2);
}

}  // namespace zv::cmd
