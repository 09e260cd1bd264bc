#include "cmd/kit/print.h"

#include <nlohmann/json.hpp>

#include "cmd/kit/error.h"
#include "cmd/kit/globals.h"
#include "lib/console/console.h"

namespace zv::cmd {

std::string renderMsg(const Message& msg) {
  switch (globals().selectedOutputFormat) {
    case OutputFormat::JSON: return msg.JSON();
    case OutputFormat::Table: return msg.Table();
    default: return msg.String();
  }
}

void printMsg(const Message& msg) { console::writeOut(renderMsg(msg), true); }

std::string marshalMsg(const nlohmann::ordered_json& value) { return json::encodeJSON(value, globals().debug); }

std::string marshalStringFields(std::span<const json::StringField> fields) {
  return json::encodeStringFields(fields, globals().debug);
}

void appendMarshalStringFields(std::string& out, std::span<const json::StringField> fields) {
  json::appendStringFields(out, fields, globals().debug);
}

void notApplicable() {
  console::Errorln("not applicable");
  exitProcess(2);
}

}  // namespace zv::cmd
