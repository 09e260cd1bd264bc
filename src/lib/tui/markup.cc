/*
 * Turns text with colour tags into coloured runs, and those into terminal sequences cut to a
 * width. Parsing scans once, carrying the current colours along, and closes a run at each tag.
 * Measuring and drawing use the same parser and the same character lengths, so a width computed
 * here matches what is drawn.
 */
#include "lib/tui/markup.h"

#include <array>
#include <utility>

#include "lib/text/text.h"

namespace zv::tui {

namespace {

struct Named {
  std::string_view name;
  int fg;
};

// Background codes are the foreground's plus 10.
constexpr std::array<Named, 11> kColors{{
    {"black", 30},
    {"red", 31},
    {"green", 32},
    {"yellow", 33},
    {"blue", 34},
    {"magenta", 35},
    {"purple", 35},
    {"cyan", 36},
    {"white", 37},
    {"gray", 90},
    {"grey", 90},
}};

// -1: not a colour; 0: back to the default.
int colourCode(std::string_view name) {
  if (name == "-") return 0;
  for (const auto& c : kColors) {
    if (c.name == name) return c.fg;
  }
  return -1;
}

// Applies the tag at text[i] (a "[") to colors; the tag's length, 0 when
// the brackets hold no tag.
std::size_t readTag(std::string_view text, std::size_t i, Colors& colors) {
  const std::size_t close = text.find(']', i + 1);
  if (close == std::string_view::npos) return 0;
  // For "[:blue]" the body is ":blue", the background becomes 34 + 10 = 44 and the length returned
  // is 7.
  std::string_view body = text.substr(i + 1, close - i - 1);
  const bool background = !body.empty() && body.front() == ':';
  if (background) body.remove_prefix(1);
  const int code = colourCode(body);
  // Leaves before colors is touched; the caller then prints the "[" as text. An empty "[]" ends
  // here too.
  if (code < 0) return 0;
  if (background) {
    // The default stays 0, because sgr leaves out a 0 but would print a 10.
    colors.bg = code == 0 ? 0 : code + 10;
  } else {
    colors.fg = code;
  }
  return close - i + 1;
}

// One character's bytes; a byte that starts no well-formed character counts alone.
std::size_t charLength(std::string_view text, std::size_t i) {
  if (static_cast<unsigned char>(text[i]) < 0x80) return 1;
  const std::size_t n = text::utf8SequenceLength(text, i);
  return n == 0 ? 1 : n;
}

std::size_t codePoints(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += charLength(text, i)) ++n;
  return n;
}

std::string sgr(const Colors& c) {
  // The leading 0 resets first, so each run states its colours in full and inherits none.
  std::string out = "\x1b[0";
  if (c.fg != 0) out += ";" + std::to_string(c.fg);
  if (c.bg != 0) out += ";" + std::to_string(c.bg);
  return out + "m";
}

}  // namespace

std::vector<Span> parseTags(std::string_view text) {
  std::vector<Span> spans;
  Colors colors;
  std::string run;
  auto flush = [&](Colors next) {
    // The finished run takes the colours from before the tag: "a[red]b" gives "a" with 0 and "b"
    // with 31. Tags side by side leave no empty run.
    if (!run.empty()) spans.push_back({std::exchange(run, {}), colors});
    colors = next;
  };
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '[') {
      Colors next = colors;
      if (std::size_t n = readTag(text, i, next)) {
        flush(next);
        i += n;
        continue;
      }
    }
    // Only the "[" is passed over when no tag was read, so in "[a[red]b" the inner tag still
    // counts.
    run += text[i++];
  }
  flush(colors);
  return spans;
}

int printedWidth(std::string_view text, bool dynamicColors) {
  if (!dynamicColors) return static_cast<int>(codePoints(text));
  std::size_t n = 0;
  for (const auto& span : parseTags(text)) n += codePoints(span.text);
  return static_cast<int>(n);
}

std::string renderLine(std::string_view text, int width, bool dynamicColors) {
  std::vector<Span> spans = dynamicColors ? parseTags(text) : std::vector<Span>{{std::string(text), {}}};
  std::string out;
  int left = width;
  for (const auto& span : spans) {
    if (left <= 0) break;
    out += sgr(span.colors);
    // left counts characters, not bytes, so the cut never falls inside a well-formed one.
    for (std::size_t i = 0; i < span.text.size() && left > 0; --left) {
      const std::size_t len = charLength(span.text, i);
      out.append(span.text, i, len);
      i += len;
    }
  }
  return out + "\x1b[0m";
}

}  // namespace zv::tui
