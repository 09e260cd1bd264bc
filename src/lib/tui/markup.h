// The colour-tag markup of the text views: "[blue]" switches the foreground,
// "[-]" sets it back, "[:blue]" and "[:-]" do the same for the background.
// Only known colour names form tags, so other bracketed text prints as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv::tui {

// An SGR colour number; 0 is the terminal's default.
struct Colors {
  int fg = 0;
  int bg = 0;
  bool operator==(const Colors&) const = default;
};

struct Span {
  std::string text;
  Colors colors;
  bool operator==(const Span&) const = default;
};

// The text cut into runs of one colour pair; tags are dropped.
std::vector<Span> parseTags(std::string_view text);
// The columns the text takes on the screen: its code points without tags.
int printedWidth(std::string_view text, bool dynamicColors = true);
// At most width columns of the text with its colours as SGR sequences,
// ending with the colours reset.
std::string renderLine(std::string_view text, int width, bool dynamicColors = true);

}  // namespace zv::tui
