/*
 * Draws a progress line and reprints it at an interval from a background thread until the bar is
 * finished. start() launches that thread and finish() ends it; in between, the thread calls
 * renderLocked(), which builds the line with lineLocked() and hands it to the print callback.
 * Methods ending in Locked expect mutex_ to be held. The current value and the total are atomics
 * outside that lock, so progress updates do not wait for a render.
 */
#include "lib/pbar/pbar.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

namespace zv::pbar {

namespace {

using Seconds = std::chrono::duration<double>;

std::string repeat(char c, int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), c) : ""; }

// Needs a five-character format and a width of at least 3. The head takes the last of the done
// cells: at width 12 and 50 of 100, inner is 10 and done 5, giving [====>-----]. A full bar has no
// head.
std::string drawBar(const std::string& format, int width, std::int64_t current, std::int64_t total) {
  const int inner = width - 2;
  int done = 0;
  if (total > 0 && current > 0) {
    double share = std::min(1.0, static_cast<double>(current) / static_cast<double>(total));
    done = static_cast<int>(share * inner);
  }
  std::string out(1, format[0]);
  if (done >= inner) {
    out += repeat(format[1], inner);
  } else if (done > 0) {
    out += repeat(format[1], done - 1) + format[2] + repeat(format[3], inner - done);
  } else {
    out += repeat(format[3], inner);
  }
  return out + format[4];
}

}  // namespace

std::string formatBytes(std::int64_t bytes) {
  static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double amount = static_cast<double>(bytes);
  // Starts before the first unit because the first division already reaches KiB; sizes past the
  // TiB range stay in TiB.
  int unit = -1;
  while (unit < 3 && amount >= 1024) {
    amount /= 1024;
    ++unit;
  }
  return fmt::format("{:.2f} {}", amount, units[unit]);
}

std::string formatDuration(std::chrono::nanoseconds duration) {
  auto total = static_cast<std::int64_t>(std::llround(Seconds(duration).count()));
  if (total < 0) total = 0;
  std::int64_t hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
  if (hours > 0) return fmt::format("{}h{:02}m{:02}s", hours, minutes, seconds);
  if (minutes > 0) return fmt::format("{}m{:02}s", minutes, seconds);
  return fmt::format("{}s", seconds);
}

Bar::Bar(Options options) : options_(std::move(options)) {
  // drawBar() indexes five characters, so a format of another length is replaced.
  if (options_.barFormat.size() != 5) options_.barFormat = "[=>-]";
  total_.store(options_.total);
}

Bar::~Bar() { stopRefresher(); }

std::chrono::steady_clock::time_point Bar::now() const {
  return options_.now ? options_.now() : std::chrono::steady_clock::now();
}

void Bar::start() {
  std::lock_guard lock(mutex_);
  if (started_ || finished_) return;
  started_ = true;
  startTime_ = now();
  renderLocked();
  refresher_ = std::thread(&Bar::refresh, this);
}

void Bar::finish() {
  bool wasStarted;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    finishTime_ = now();
    wasStarted = started_;
  }
  // Joined with mutex_ released, since the refresher needs it to wake and leave, and before the
  // final render, so that no periodic line follows the final one.
  stopRefresher();
  if (wasStarted) {
    std::lock_guard lock(mutex_);
    renderLocked();
  }
}

bool Bar::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void Bar::setPrefix(std::string prefix) {
  std::lock_guard lock(mutex_);
  prefix_ = std::move(prefix);
}

std::string Bar::prefix() const {
  std::lock_guard lock(mutex_);
  return prefix_;
}

int Bar::width() const {
  std::lock_guard lock(mutex_);
  return options_.width;
}

void Bar::setPrint(PrintFunc print) {
  std::lock_guard lock(mutex_);
  options_.print = std::move(print);
}

std::string Bar::line() const {
  std::lock_guard lock(mutex_);
  return lineLocked();
}

std::string Bar::lineLocked() const {
  const std::int64_t current = this->current();
  const std::int64_t total = this->total();
  const auto elapsed = started_ ? (finished_ ? finishTime_ : now()) - startTime_ : std::chrono::nanoseconds(0);
  const double seconds = Seconds(elapsed).count();

  std::string left = prefix_ + " " + formatBytes(current) + " / " + (total > 0 ? formatBytes(total) : "?") + " ";

  const double percent = total > 0 ? static_cast<double>(current) * 100 / static_cast<double>(total) : 0;
  std::string right = fmt::format(" {:6.2f}%", percent);
  if (options_.showSpeed && current > 0 && seconds > 0) {
    right += " " + formatBytes(static_cast<std::int64_t>(static_cast<double>(current) / seconds)) + "/s";
  }
  // While running, 1024 of 4096 bytes after 2 seconds gives 3072 * 2 / 1024, an estimate of 6s;
  // one that rounds to zero is left out.
  if (finished_) {
    right += " " + formatDuration(elapsed);
  } else if (total > current && current > 0 && seconds > 0) {
    // The average speed so far, applied to what is left.
    Seconds left(static_cast<double>(total - current) * seconds / static_cast<double>(current));
    if (std::llround(left.count()) > 0) {
      right += " " + formatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
    }
  }

  // The bar gets the columns the texts leave; below 3 it is dropped, and texts longer than the
  // width are not cut.
  const int barWidth = options_.width - static_cast<int>(left.size() + right.size());
  std::string out = left;
  if (barWidth >= 3) out += drawBar(options_.barFormat, barWidth, current, total);
  out += right;
  if (static_cast<int>(out.size()) < options_.width) out.resize(static_cast<std::size_t>(options_.width), ' ');
  return out;
}

void Bar::renderLocked() {
  if (options_.print) options_.print(lineLocked());
}

void Bar::refresh() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, options_.refreshInterval, [this] { return stopping_; })) renderLocked();
}

void Bar::stopRefresher() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the refresher cannot miss it between testing stopping_ and going
    // to sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  if (refresher_.joinable()) refresher_.join();
}

}  // namespace zv::pbar
