#include "cmd/kit/utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/fsutil/fsutil.h"
#include "lib/json/cause.h"
#include "lib/logging/logging.h"
#include "lib/nesting/nesting.h"
#include "lib/text/text.h"

namespace zv::cmd {
namespace {

// Writes the fraction of v / 10^prec into the front of out without trailing
// zeros (and without the point when it is zero); returns v / 10^prec.
std::uint64_t appendFraction(std::string& out, std::uint64_t v, int prec) {
  std::string digits;
  bool significant = false;
  for (int i = 0; i < prec; ++i) {
    const char digit = static_cast<char>('0' + v % 10);
    significant = significant || digit != '0';
    if (significant) digits.insert(digits.begin(), digit);
    v /= 10;
  }
  if (!digits.empty()) out.insert(0, "." + digits);
  return v;
}

std::string errnoText(const char* op, const std::string& path, int err) {
  return fmt::format("{} {}: {}", op, path, std::strerror(err));
}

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
  std::string digits(1, sci.front());
  if (e > 1) digits.append(sci.substr(2, e - 2));
  int exp = 0;
  std::string_view expText = sci.substr(e + 1);
  if (expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exp);

  if (exp < -4 || exp >= 6) {
    out += digits.front();
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += fmt::format("e{}{:02}", exp < 0 ? '-' : '+', std::abs(exp));
  } else if (exp >= 0) {
    const std::size_t intLen = static_cast<std::size_t>(exp) + 1;
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  } else {
    out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  }
  return out;
}

void appendTextForm(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "<nil>";
      break;
    case nlohmann::json::value_t::string:
      out += value.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // Decoded API values hold every number as a double.
      out += formatNumber(value.get<double>());
      break;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ' ';
        first = false;
        appendTextForm(out, item);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::binary: {
      out += '[';
      bool first = true;
      for (auto byte : value.get_binary()) {
        if (!first) out += ' ';
        first = false;
        out += std::to_string(byte);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      // nlohmann::json keeps its keys sorted.
      out += "map[";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendTextForm(out, item);
      }
      out += ']';
      break;
    }
  }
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

// The plain letter for an accented Latin-1 code point, or 0.
char latin1Replacement(unsigned cp) {
  struct Span {
    unsigned first, last;
    char letter;
  };
  static constexpr Span kSpans[] = {
      {0xC0, 0xC6, 'A'}, {0xE0, 0xE6, 'a'}, {0xC8, 0xCB, 'E'}, {0xE8, 0xEB, 'e'}, {0xCC, 0xCF, 'I'},
      {0xEC, 0xEF, 'i'}, {0xD2, 0xD6, 'O'}, {0xF2, 0xF6, 'o'}, {0xD9, 0xDC, 'U'}, {0xF9, 0xFC, 'u'},
      {0xC7, 0xC7, 'c'}, {0xE7, 0xE7, 'c'}, {0xD1, 0xD1, 'N'}, {0xF1, 0xF1, 'n'},
  };
  for (const Span& span : kSpans) {
    if (cp >= span.first && cp <= span.last) return span.letter;
  }
  return 0;
}

// Replaces the accented letters and, when asked, lower-cases. Other non-ASCII
// characters are kept for now; only the two whose lower case is an ASCII
// letter (U+0130 and the Kelvin sign U+212A) can survive the later steps.
std::string plainLetters(std::string_view text, bool lowerCase) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    if (c == 0xC3 && (next(1) & 0xC0) == 0x80) {
      const unsigned cp = 0xC0 + (next(1) & 0x3F);
      if (char letter = latin1Replacement(cp)) {
        out += lowerCase ? text::lower(letter) : letter;
        ++i;
        continue;
      }
    }
    if (lowerCase) {
      if (c >= 'A' && c <= 'Z') {
        out += text::lower(static_cast<char>(c));
        continue;
      }
      if (c == 0xC4 && next(1) == 0xB0) {
        out += 'i';
        ++i;
        continue;
      }
      if (c == 0xE2 && next(1) == 0x84 && next(2) == 0xAA) {
        out += 'k';
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

bool isSlugWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isSlugChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds duration) {
  const std::int64_t ns = duration.count();
  // Negating in unsigned arithmetic keeps the most negative value exact.
  std::uint64_t u = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  std::string out;
  if (u == 0) return "0s";
  if (u < 1'000'000'000ull) {
    int prec = 0;
    if (u < 1'000ull) {
      out = "ns";
    } else if (u < 1'000'000ull) {
      out = "\xC2\xB5s";  // the micro sign U+00B5
      prec = 3;
    } else {
      out = "ms";
      prec = 6;
    }
    u = appendFraction(out, u, prec);
    out.insert(0, std::to_string(u));
  } else {
    out = "s";
    u = appendFraction(out, u, 9);
    out.insert(0, std::to_string(u % 60));
    u /= 60;
    if (u > 0) {
      out.insert(0, std::to_string(u % 60) + "m");
      u /= 60;
      if (u > 0) out.insert(0, std::to_string(u) + "h");
    }
  }
  if (ns < 0) out.insert(0, "-");
  return out;
}

void timeTrack(std::chrono::steady_clock::time_point start, std::string_view name) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  logging::tracef("'{}' took {}", name, formatDuration(elapsed));
}

errors::Result<bool> pathExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return errors::New(errnoText("stat", path, errno));
}

errors::Result<std::optional<nlohmann::json>> readJSONObjectFromFile(const std::string& path) {
  auto read = fsutil::readFile(path, kMaxJSONFileBytes);
  if (!read) return read.error();
  const std::string& content = *read;

  if (auto err = nesting::checkJSONText(content)) {
    return errors::New(fmt::format("invalid JSON in {}: {}", path, errors::message(err)));
  }
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(content, [](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
      if (event == nlohmann::json::parse_event_t::value && parsed.is_number()) parsed = parsed.get<double>();
      return true;
    });
  } catch (const nlohmann::json::exception& e) {
    return errors::New(fmt::format("invalid JSON in {}: {}", path, zv::json::plainCause(e)));
  }
  if (value.is_null()) return std::optional<nlohmann::json>();
  if (!value.is_object()) {
    return errors::New(fmt::format("invalid JSON in {}: cannot decode {} into an object", path, value.type_name()));
  }
  return std::optional<nlohmann::json>(std::move(value));
}

errors::Result<tarnvale::RawJSON> readRawJSONObjectFromFile(const std::string& path) {
  auto content = fsutil::readFile(path, kMaxJSONFileBytes);
  if (!content) return content.error();
  auto value = tarnvale::RawJSON::parse(*content);
  if (!value) {
    const std::string message = errors::message(value.error());
    std::string_view text = message;
    if (const std::size_t tag = text.find("] "); tag != std::string_view::npos) text.remove_prefix(tag + 2);
    return errors::New(fmt::format("invalid JSON in {}: {}", path, text));
  }
  if (!value->isObject() && !value->isNull()) {
    const char first = value->text().front();
    const char* type = first == '[' ? "array" : first == '"' ? "string" : first == 't' || first == 'f' ? "boolean" : "number";
    return errors::New(fmt::format("invalid JSON in {}: cannot decode {} into an object", path, type));
  }
  return value;
}

std::string toSingleLineString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else if (text[i] == '\n') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string defaultTextForm(const nlohmann::json& value) {
  std::string out;
  appendTextForm(out, value);
  return out;
}

std::string printInnerObject(const nlohmann::json& object) {
  if (!object.is_object()) return "";
  std::string out;
  for (const auto& [key, value] : object.items()) {
    if (value.is_null()) continue;
    if (!out.empty()) out += ',';
    out += key;
    out += '=';
    appendTextForm(out, value);
  }
  return out;
}

std::string printInnerObject(const tarnvale::RawJSON& object) {
  if (!object.isObject()) return "";
  auto doc = json::JSONDocument::parse(object.text());
  if (!doc) return "";
  std::string out;
  doc->root().forEachMember([&out](std::string_view key, json::JSONValue value) {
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
  for (const auto& [name, granted] : permissions) {
    if (!granted) continue;
    if (!out.empty()) out += ',';
    out += name;
  }
  return out;
}

std::string slugifySimple(std::string_view text, bool lowerCase) {
  const std::string plain = plainLetters(text, lowerCase);
  std::string dashed;
  dashed.reserve(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (!isSlugWhiteSpace(plain[i])) {
      if (isSlugChar(plain[i])) dashed += plain[i];
      continue;
    }
    while (i + 1 < plain.size() && isSlugWhiteSpace(plain[i + 1])) ++i;
    dashed += '-';
  }
  std::string out;
  out.reserve(dashed.size());
  for (char c : dashed) {
    if (c == '-' && !out.empty() && out.back() == '-') continue;
    out += c;
  }
  return out;
}

}  // namespace zv::cmd
