#include "lib/config/configfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include <fmt/core.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include "lib/config/hcl.h"
#include "lib/fsutil/fsutil.h"
#include "lib/nesting/nesting.h"
#include "lib/config/properties.h"
#include "lib/config/toml_safe.h"
#include "lib/config/tree.h"
#include "lib/config/value_json.h"
#include "lib/json/jsondoc.h"
#include "lib/text/text.h"

namespace zv::config {

const errors::Error errNoConfigFile = errors::NewPlain("config file not found");

namespace {

constexpr std::array<std::pair<std::string_view, Syntax>, 8> kExtensions{{
    {"json", Syntax::Json},
    {"toml", Syntax::Toml},
    {"yaml", Syntax::Yaml},
    {"yml", Syntax::Yaml},
    {"properties", Syntax::Properties},
    {"props", Syntax::Properties},
    {"prop", Syntax::Properties},
    {"hcl", Syntax::Hcl},
}};

errors::Result<Value> parseJson(std::string_view text) {
  if (auto err = nesting::checkJSONText(text)) return err;
  // The reader's "EOF" for a blank text says less than its words for a file:
  // where the text ends.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return errors::New(json::whyRefused(text));
  auto doc = json::JSONDocument::parse(text);
  if (!doc) return doc.error();
  return valueOf(doc->root());
}

// The TOML text of a date, a time and a date-time: the fraction of a second
// without its trailing zeros, an offset of zero as "Z".
std::string tomlText(const toml::date& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

std::string tomlText(const toml::time& t) {
  std::string text = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
  if (t.nanosecond != 0 && t.nanosecond <= 999999999u) {
    std::string fraction = fmt::format("{:09}", t.nanosecond);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

std::string tomlText(const toml::date_time& dt) {
  std::string text = tomlText(dt.date) + "T" + tomlText(dt.time);
  if (!dt.offset) return text;
  const int minutes = dt.offset->minutes;
  if (minutes == 0) return text + "Z";
  const int magnitude = minutes < 0 ? -minutes : minutes;
  return text + fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// Table headers such as [a.b.c] nest without the parser's own bound on
// nested values, so the copy keeps one of its own.
errors::Result<Value> fromToml(const toml::node& node, std::size_t depth = 0) {
  if (node.is_table() || node.is_array()) {
    if (depth >= nesting::kMaxDepth) return nesting::tooDeep();
  }
  if (auto* table = node.as_table()) {
    Value out = Value::object();
    for (const auto& [key, member] : *table) {
      auto v = fromToml(member, depth + 1);
      if (!v) return v;
      out[std::string(key.str())] = std::move(*v);
    }
    return out;
  }
  if (auto* array = node.as_array()) {
    Value out = Value::array();
    for (const auto& member : *array) {
      auto v = fromToml(member, depth + 1);
      if (!v) return v;
      out.push_back(std::move(*v));
    }
    return out;
  }
  if (auto* s = node.as_string()) return Value(s->get());
  if (auto* i = node.as_integer()) return Value(i->get());
  if (auto* d = node.as_floating_point()) return Value(d->get());
  if (auto* b = node.as_boolean()) return Value(b->get());
  // Dates and times are kept in their TOML text form.
  if (auto* d = node.as_date()) return Value(tomlText(d->get()));
  if (auto* t = node.as_time()) return Value(tomlText(t->get()));
  if (auto* dt = node.as_date_time()) return Value(tomlText(dt->get()));
  return Value(std::string());
}

// Dotted keys nest one table per dot, and toml++ builds and frees those
// tables recursively: a line with more dots than the bound allows (outside
// its quoted texts) is refused before toml++ sees it.
bool tomlLineTooDeep(std::string_view text) {
  std::size_t dots = 0;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      dots = 0;
      quote = 0;
    } else if (quote != 0) {
      if (c == '\\' && quote == '"') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '.' && ++dots > nesting::kMaxDepth) {
      return true;
    }
  }
  return false;
}

errors::Result<Value> parseToml(std::string_view text) {
  if (tomlLineTooDeep(text)) return nesting::tooDeep();
  try {
    return fromToml(toml::parse(text));
  } catch (const toml::parse_error& e) {
    return errors::New(fmt::format("line {}: {}", e.source().begin.line, e.description()));
  }
}

bool isYamlBool(const std::string& s, bool& out) {
  if (s == "true" || s == "True" || s == "TRUE") return out = true, true;
  if (s == "false" || s == "False" || s == "FALSE") return out = false, true;
  return false;
}

// yaml-cpp writes the escapes \N and \_ as the single bytes 0x85 and 0xA0
// rather than as UTF-8: those become U+0085 and U+00A0 again. Any other text
// that is not UTF-8 is refused, since every value may go out as JSON.
errors::Result<std::string> yamlText(const YAML::Node& node) {
  const std::string& s = node.Scalar();
  if (text::validUtf8(s)) return s;
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t length = c < 0x80 ? 1 : text::utf8SequenceLength(s, i);
    if (length == 0 && (c == 0x85 || c == 0xA0)) {
      out += '\xC2';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (length == 0) return errors::New(fmt::format("line {}: text that is not UTF-8", node.Mark().line + 1));
    out.append(s, i, length);
    i += length;
  }
  return out;
}

// Plain scalars are typed the YAML 1.2 way: booleans, integers, floats, else text.
errors::Result<Value> yamlScalar(const YAML::Node& node) {
  auto scalar = yamlText(node);
  if (!scalar) return scalar.error();
  const std::string& s = *scalar;
  if (node.Tag() != "?") return Value(s);  // quoted or explicitly tagged: text
  bool b = false;
  if (isYamlBool(s, b)) return Value(b);
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const char* end = digits.data() + digits.size();
  std::int64_t i = 0;
  if (digits.starts_with("0x") || digits.starts_with("0o")) {
    auto res = std::from_chars(digits.data() + 2, end, i, digits[1] == 'x' ? 16 : 8);
    if (res.ec == std::errc() && res.ptr == end && digits.size() > 2) return Value(i);
    return Value(s);
  }
  if (auto res = std::from_chars(digits.data(), end, i); res.ec == std::errc() && res.ptr == end && !digits.empty()) {
    return Value(i);
  }
  bool numeric = !digits.empty() && digits.find_first_not_of("0123456789.eE+-") == std::string_view::npos &&
                 digits.find_first_of("0123456789") != std::string_view::npos;
  double d = 0;
  if (auto res = std::from_chars(digits.data(), end, d); numeric && res.ec == std::errc() && res.ptr == end) return Value(d);
  return Value(s);
}

// Aliases make a document a graph: one that refers to itself never ends, and
// aliases of aliases grow without bound. Both the depth and the count of
// values copied are bounded.
constexpr std::size_t kMaxYamlValues = 1 << 20;

errors::Result<Value> fromYaml(const YAML::Node& node, std::size_t depth, std::size_t& budget) {
  if (budget == 0) return errors::New(fmt::format("more than {} values", kMaxYamlValues));
  --budget;
  if ((node.IsMap() || node.IsSequence()) && depth >= nesting::kMaxDepth) return nesting::tooDeep();
  switch (node.Type()) {
    case YAML::NodeType::Map: {
      Value out = Value::object();
      for (const auto& member : node) {
        if (!member.first.IsScalar()) {
          return errors::New(fmt::format("line {}: a key must be a plain value", member.first.Mark().line + 1));
        }
        auto key = yamlText(member.first);
        if (!key) return key.error();
        auto v = fromYaml(member.second, depth + 1, budget);
        if (!v) return v;
        out[*key] = std::move(*v);
      }
      return out;
    }
    case YAML::NodeType::Sequence: {
      Value out = Value::array();
      for (const auto& member : node) {
        auto v = fromYaml(member, depth + 1, budget);
        if (!v) return v;
        out.push_back(std::move(*v));
      }
      return out;
    }
    case YAML::NodeType::Scalar: return yamlScalar(node);
    default: return Value();
  }
}

errors::Result<Value> yamlDocument(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    if (root.IsNull()) return Value();
    std::size_t budget = kMaxYamlValues;
    return fromYaml(root, 0, budget);
  } catch (const YAML::DeepRecursion&) {
    return nesting::tooDeep();
  } catch (const YAML::Exception& e) {
    return errors::New(fmt::format("line {}: {}", e.mark.line + 1, e.msg));
  }
}

errors::Result<Value> parseYaml(std::string_view text) {
  auto doc = yamlDocument(text);
  if (doc && doc->is_null()) return Value::object();
  return doc;
}

}  // namespace

errors::Result<Value> parseYamlDocument(std::string_view text) { return yamlDocument(text); }

std::optional<std::filesystem::path> findConfigFile(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  for (const auto& [ext, syntax] : kExtensions) {
    std::filesystem::path candidate = folder / ("config." + std::string(ext));
    if (std::filesystem::exists(candidate, ec) && !std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<Syntax> syntaxOf(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  if (ext.empty()) return std::nullopt;
  ext.erase(0, 1);
  for (const auto& [known, syntax] : kExtensions) {
    if (ext == known) return syntax;
  }
  return std::nullopt;
}

errors::Result<Value> parseConfig(std::string_view text, Syntax syntax) {
  errors::Result<Value> tree = Value();
  switch (syntax) {
    case Syntax::Json: tree = parseJson(text); break;
    case Syntax::Toml: tree = parseToml(text); break;
    case Syntax::Yaml: tree = parseYaml(text); break;
    case Syntax::Properties: tree = parseProperties(text); break;
    case Syntax::Hcl: tree = parseHcl(text); break;
  }
  if (!tree) return tree;
  if (!tree->is_object()) return errors::New("the file does not hold a table of keys");
  // Dotted keys nest further once made into tables.
  if (dottedDepth(*tree) > nesting::kMaxDepth) return nesting::tooDeep();
  return normalizeTree(*tree);
}

errors::Result<Value> loadConfigFile(const std::filesystem::path& file) {
  auto syntax = syntaxOf(file);
  if (!syntax) return errors::New(fmt::format("unsupported config type \"{}\"", file.extension().string()));
  auto text = fsutil::readFile(file.string());
  if (!text) return text.error();
  return parseConfig(*text, *syntax);
}

}  // namespace zv::config
