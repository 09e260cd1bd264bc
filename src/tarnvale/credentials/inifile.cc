/*
 * Parses INI text line by line into a map of sections. Each line is trimmed, then tested as blank
 * or comment, as a setting and last as a header; the first line that fits none of these ends the
 * parse with an error. A header sets the section that the following settings go to.
 */
#include "tarnvale/credentials/inifile.h"

#include <fmt/format.h>

#include "lib/fsutil/fsutil.h"

namespace zv::tarnvale::credentials {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

}  // namespace

errors::Result<INIFile> parseINI(std::string_view text) {
  INIFile file;
  std::string section;
  int lineNumber = 0;
  std::size_t pos = 0;
  // The <= gives empty text one pass; text ending in a newline gets one more, blank line, which is
  // skipped.
  while (pos <= text.size()) {
    const auto end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = trim(text.substr(pos, end - pos));
    ++lineNumber;
    pos = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    // A setting is recognised before a header, so "[a=b]" is a setting.
    if (const auto eq = line.find('='); eq != std::string_view::npos && eq > 0) {
      // Splits at the first '=': "a = b=c" stores "b=c" under "a". A repeated key overwrites the
      // earlier value.
      file[section][std::string(trim(line.substr(0, eq)))] = std::string(trim(line.substr(eq + 1)));
      continue;
    }
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      section = std::string(trim(line.substr(1, line.size() - 2)));
      // Enters the section in the map even if no setting follows.
      file[section];
      continue;
    }
    return errors::New(fmt::format("invalid INI syntax on line {}: {}", lineNumber, line));
  }
  return file;
}

errors::Result<INIFile> loadINIFile(const std::string& path) {
  auto text = fsutil::readFile(path);
  if (!text) return text.error();
  return parseINI(*text);
}

}  // namespace zv::tarnvale::credentials
