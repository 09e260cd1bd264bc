/*
 * Turns results into the text of the run's output form. renderMsg picks the form from the globals,
 * and the marshal helpers take their JSON layout from the debug switch. For the text form,
 * defaultTextForm and printInnerObject both rest on appendTextForm, which walks a JSON value
 * recursively and leaves its numbers to formatNumber.
 */
#include "cmd/kit/print.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "cmd/kit/error.h"
#include "cmd/kit/globals.h"
#include "lib/console/console.h"
#include "lib/json/jsondoc.h"

namespace zv::cmd {
namespace {

std::string formatNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // as "-1.25e+06"
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  // Collects the digits without their point: "1.25e+06" gives "125". In "5e+00" the e is at index
  // 1, so there is no fraction to take.
  std::string digits(1, sci.front());
  if (e > 1) digits.append(sci.substr(2, e - 2));
  int exp = 0;
  std::string_view expText = sci.substr(e + 1);
  // from_chars accepts a leading minus but not a plus.
  if (expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exp);

  if (exp < -4 || exp >= 6) {
    out += digits.front();
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}{:02}", exp < 0 ? '-' : '+', std::abs(exp));
  } else if (exp >= 0) {
    // The point goes after exp + 1 digits: "12345" with exponent 3 gives 1234.5, while "12" with
    // exponent 3 is filled up with zeros to 1200.
    const std::size_t intLen = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  } else {
    // "125" with exponent -3 needs 3 - 1 = 2 zeros after the point, which gives 0.00125.
    out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  }
  return out;
}

void appendTextForm(std::string& out, const json::JSONValue& value) {
  switch (value.kind()) {
    case json::JSONValue::Kind::Null:
      out += "<nil>";
      break;
    case json::JSONValue::Kind::String:
      out += value.text();
      break;
    case json::JSONValue::Kind::Boolean:
      out += value.boolean() ? "true" : "false";
      break;
    case json::JSONValue::Kind::Number: {
      // An integer as its value, as a tree holds it: -0 is 0.
      std::int64_t i;
      std::uint64_t u;
      // Signed first, then unsigned for integers above the int64 range, and the rest as floating
      // point. Integers pass through formatNumber too, so 1234567 prints as 1.234567e+06.
      if (value.toInt64(i)) {
        out += formatNumber(static_cast<double>(i));
      } else if (value.toUint64(u)) {
        out += formatNumber(static_cast<double>(u));
      } else {
        out += formatNumber(value.toDouble());
      }
      break;
    }
    case json::JSONValue::Kind::Array: {
      out += '[';
      bool first = true;
      value.forEachElement([&](json::JSONValue item) {
        if (!first) out += ' ';
        first = false;
        appendTextForm(out, item);
      });
      out += ']';
      break;
    }
    case json::JSONValue::Kind::Object: {
      // A value kept as text has its keys sorted, each once.
      out += "map[";
      bool first = true;
      value.forEachMember([&](std::string_view key, json::JSONValue item) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendTextForm(out, item);
      });
      out += ']';
      break;
    }
  }
}

}  // namespace

std::string renderMsg(const Message& msg) {
  switch (globals().selectedOutputFormat) {
    case OutputFormat::JSON: return msg.JSON();
    case OutputFormat::Table: return msg.Table();
    default: return msg.String();
  }
}

void printMsg(const Message& msg) { console::writeOut(renderMsg(msg), true); }

int marshalIndent() { return globals().debug ? 2 : -1; }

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

std::string defaultTextForm(const json::JSONValue& value) {
  std::string out;
  appendTextForm(out, value);
  return out;
}

std::string printInnerObject(const tarnvale::RawJSON& object) {
  if (!object.isObject()) return "";
  auto doc = json::JSONDocument::parse(object.text());
  if (!doc) return "";
  std::string out;
  doc->root().forEachMember([&out](std::string_view key, json::JSONValue value) {
    // Only null members of the object itself are left out; a null deeper down still prints, so
    // {"a":null,"b":[null]} gives b=[<nil>].
    if (value.isNull()) return;
    if (!out.empty()) out += ',';
    out += key;
    out += '=';
    appendTextForm(out, value);
  });
  return out;
}

std::string permissionsToString(const std::map<std::string, bool>& permissions) {
  std::string out;
  // The map runs in name order, so the same permissions give the same text in each run.
  for (const auto& [name, granted] : permissions) {
    if (!granted) continue;
    if (!out.empty()) out += ',';
    out += name;
  }
  return out;
}

void writePermissions(json::ObjectWriter& out, std::string_view key, const std::map<std::string, bool>* permissions) {
  // Null is kept for permissions that are not known; a map that is present but empty still becomes
  // an object.
  if (!permissions) {
    out.null(key);
    return;
  }
  auto object = out.object(key);
  for (const auto& [name, granted] : *permissions) object.boolean(name, granted);
  object.close();
}

}  // namespace zv::cmd
