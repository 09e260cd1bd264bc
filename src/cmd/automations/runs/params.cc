/*
 * Turns a run parameter file into argument values in two steps: the file is read under a size
 * limit, then its text is parsed as YAML, with JSON as the second attempt. The parsed mapping is
 * checked for unknown keys before a single value is taken from it. Every failure comes back as an
 * error that starts with the path, so the caller can return it unchanged.
 */
#include "cmd/automations/runs/params.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/config/configfile.h"
#include "lib/config/value_json.h"
#include "lib/console/console.h"
#include "lib/fsutil/fsutil.h"
#include "lib/nesting/nesting.h"
#include "lib/text/text.h"

namespace zv::cmd::automations::runs {

namespace {

// A key outside this list fails the whole file, so a new parameter needs an entry here as well as
// a take step in parseRunParameters.
constexpr std::array<std::string_view, 9> kKeys = {"name",         "package-id",      "inputs",
                                                   "settings",     "resume-from",     "automation-id",
                                                   "automation-name", "secret-settings", "memory-limit"};

bool known(const std::string& key) {
  for (auto k : kKeys) {
    if (k == key) return true;
  }
  return false;
}

// A missing key or a value that is not a string leaves the field at its default, without an error.
void takeText(const config::Value& doc, const char* key, std::string& field) {
  auto it = doc.find(key);
  if (it != doc.end() && it->is_string()) field = it->get<std::string>();
}

// An object as compact JSON, its markup kept as the request has always
// carried it; a value of another kind is not taken.
void takeObject(const config::Value& doc, const char* key, std::string& field) {
  auto it = doc.find(key);
  if (it == doc.end()) return;
  // A null is taken as well and goes through the same compactJSON call, so it replaces the "{}"
  // default.
  if (it->is_object() || it->is_null()) field = config::compactJSON(*it, json::Markup::Kept);
}

// Whether a YAML failure is one of the reader's limits, which the JSON
// reading would only meet again.
bool pastALimit(const std::string& message) {
  return message == nesting::tooDeepText() || message.starts_with("more than ") ||
         message.find("depth") != std::string::npos;
}

}  // namespace

errors::Result<automationsRunsStartFileArgs> readRunParameterFile(const std::string& path) {
  auto content = fsutil::readFile(path, kMaxParameterFileBytes);
  if (!content) {
    const std::string why = errors::message(content.error());
    // The size failure is recognised by its wording alone, so this test depends on the text
    // fsutil::readFile produces. Any other failure gets the general message below.
    if (why.ends_with("bytes") && why.find("larger than") != std::string::npos) {
      return errors::New(path + ": larger than " + std::to_string(kMaxParameterFileBytes) + " bytes");
    }
    return errors::New(path + ": file not found or cannot be opened");
  }
  return parseRunParameters(*content, path);
}

errors::Result<automationsRunsStartFileArgs> parseRunParameters(std::string_view content, const std::string& path) {
  // Its values go out as JSON, which holds UTF-8 only.
  if (!text::validUtf8(content)) return errors::New(path + ": not a valid YML or JSON file.");
  auto doc = config::parseYamlDocument(content);
  if (!doc) {
    const std::string why = errors::message(doc.error());
    if (pastALimit(why)) return errors::New(path + ": " + why);
    // The nesting check comes before the JSON parse, so text that is too deep is reported as such
    // and not as an invalid file.
    if (nesting::checkJSONText(content)) return errors::New(path + ": " + nesting::tooDeepText());
    auto parsed = json::JSONDocument::parse(content);
    if (!parsed) return errors::New(path + ": not a valid YML or JSON file.");
    doc = config::valueOf(parsed->root());
  }
  // A document that is null counts as a mapping without keys, which gives the defaults for all
  // fields.
  if (doc->is_null()) *doc = config::Value::object();
  if (!doc->is_object()) return errors::New(path + ": not a valid YML or JSON file.");
  for (const auto& [key, value] : doc->items()) {
    if (!known(key)) return errors::New(path + ": " + console::sanitize(key) + ": invalid argument");
  }
  automationsRunsStartFileArgs out;
  takeText(*doc, "name", out.Name);
  takeText(*doc, "package-id", out.PackageId);
  takeObject(*doc, "inputs", out.Inputs);
  takeObject(*doc, "settings", out.Settings);
  takeText(*doc, "resume-from", out.ResumeFrom);
  takeText(*doc, "automation-id", out.AutomationId);
  takeText(*doc, "automation-name", out.AutomationName);
  takeObject(*doc, "secret-settings", out.SecretSettings);
  // Zero, a negative number or a value that is not an integer leaves the limit unset: 512 is kept,
  // while 0 and -5 are dropped silently.
  if (auto it = doc->find("memory-limit"); it != doc->end() && it->is_number_integer()) {
    if (const auto limit = it->get<std::int64_t>(); limit > 0) out.MemoryLimit = limit;
  }
  return out;
}

}  // namespace zv::cmd::automations::runs
