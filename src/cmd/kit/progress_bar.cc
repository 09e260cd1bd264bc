/*
 * Builds the download bar on top of pbar::Bar: the factory fills in the options and hands the
 * caller an owned bar, and the chainable setters then update its caption and byte counts. Each
 * line is printed after a carriage return, so it overwrites the one before.
 */
#include "cmd/kit/progress_bar.h"

#include "cmd/kit/globals.h"
#include "lib/console/console.h"

namespace zv::cmd {

progressBar& progressBar::SetCaption(const std::string& caption) {
  // The share is in whole bytes, rounded down: a width of 100 gives 18, so a 30-byte caption
  // becomes "..." and its last 15 bytes.
  setPrefix(fixateBarCaption(caption, width() * 18 / 100));
  return *this;
}

progressBar& progressBar::Set64(std::int64_t bytes) {
  set(bytes);
  return *this;
}

progressBar& progressBar::SetTotal(std::int64_t bytes) {
  setTotal(bytes);
  return *this;
}

std::unique_ptr<progressBar> newProgressBar(std::int64_t total) {
  console::SetColor("Bar", {32, 1});
  pbar::Options options;
  options.total = total;
  options.refreshInterval = std::chrono::milliseconds(125);
  if (globals().termWidth > 0) options.width = globals().termWidth;
  options.barFormat = "[=> ]";
  options.showSpeed = true;
  options.print = defaultBarPrint;
  auto bar = std::make_unique<progressBar>(std::move(options));
  if (total > 0) bar->start();
  return bar;
}

std::string fixateBarCaption(const std::string& caption, int width) {
  const auto size = static_cast<int>(caption.size());
  if (size > width) {
    if (width <= 3) return caption;
    return "..." + caption.substr(caption.size() - static_cast<std::size_t>(width - 3));
  }
  return caption + std::string(static_cast<std::size_t>(width - size), ' ');
}

void defaultBarPrint(const std::string& line) { console::Print("\r", console::Colorize("Bar", line)); }

}  // namespace zv::cmd
