// The byte progress bar of file downloads: a pbar::Bar with the program's
// settings, whose lines go through the console in the theme "Bar".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/pbar/pbar.h"

namespace zv::cmd {

class progressBar : public pbar::Bar {
 public:
  using pbar::Bar::Bar;

  // Fits the caption to 18 % of the bar width and shows it in front.
  progressBar& SetCaption(const std::string& caption);
  // One atomic store: downloading threads call it while the refresher reads.
  progressBar& Set64(std::int64_t bytes);
  progressBar& SetTotal(std::int64_t bytes);
};

// A bar over total bytes, as wide as the terminal when its width is known;
// started at once when total is above 0, else left for its user to start.
std::unique_ptr<progressBar> newProgressBar(std::int64_t total);

// The caption cut from the front ("..." and its last width-3 bytes) or padded
// with blanks to width bytes; a width of 3 or less leaves a long text as it is.
std::string fixateBarCaption(const std::string& caption, int width);

// Prints "\r" and the line in the theme "Bar" on standard output.
void defaultBarPrint(const std::string& line);

}  // namespace zv::cmd
