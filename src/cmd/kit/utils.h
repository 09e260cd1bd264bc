// Small helpers the commands share: the timing log line, file checks and the
// texts that API values take in the text output form.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/errors/errors.h"
#include "tarnvale/rawjson.h"

namespace zv::cmd {

// A duration with its unit, as "800ns", "12µs", "350.25ms", "1.5s" or
// "1h2m3.5s"; zero is "0s".
std::string formatDuration(std::chrono::nanoseconds duration);

// Logs at TRACE "'<name>' took <time since start>".
void timeTrack(std::chrono::steady_clock::time_point start, std::string_view name);

// True when the entry exists, false when it does not; an error when it cannot
// be examined for another reason.
errors::Result<bool> pathExists(const std::string& path);

// Decodes the whole file as one JSON object, every number made a double. A
// file holding null gives no object and no error; anything else that is not
// an object is an error.
errors::Result<std::optional<nlohmann::json>> readJSONObjectFromFile(const std::string& path);
// readJSONObjectFromFile with every number kept exactly as written; a file
// holding null gives the null value.
errors::Result<tarnvale::RawJSON> readRawJSONObjectFromFile(const std::string& path);
// What the readers above take at most.
inline constexpr std::size_t kMaxJSONFileBytes = 64 << 20;

// Every "\r\n" and "\n" becomes one blank.
std::string toSingleLineString(std::string_view text);

// "key=value" for every non-null entry, joined by ","; empty for null, a
// non-object or an object without non-null values.
std::string printInnerObject(const nlohmann::json& object);
// The same of a value kept as text.
std::string printInnerObject(const tarnvale::RawJSON& object);

// The default text form of a JSON value: texts as they are, numbers in their
// shortest form ("1e+06"), lists "[a b]", objects "map[k:v]", null "<nil>".
std::string defaultTextForm(const nlohmann::json& value);

// The names granted true, joined by ",".
std::string permissionsToString(const std::map<std::string, bool>& permissions);

// Turns a name into an identifier part: accented Latin-1 letters become plain
// ones, white space runs become "-", anything but ASCII letters, digits and
// "-" is dropped and runs of "-" are collapsed.
std::string slugifySimple(std::string_view text, bool lowerCase = false);

}  // namespace zv::cmd
