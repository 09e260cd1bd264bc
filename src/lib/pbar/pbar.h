// A one-line byte progress bar. It never writes to the terminal itself: each
// rendered line goes to a print callback. start() launches a refresher thread
// that renders at a fixed interval; finish() stops and joins it and renders
// the final line. The current value and the total may be set from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zv::pbar {

using Clock = std::function<std::chrono::steady_clock::time_point()>;
using PrintFunc = std::function<void(const std::string&)>;

struct Options {
  std::int64_t total = 0;  // bytes; 0 or less means unknown
  std::chrono::milliseconds refreshInterval{200};
  int width = 80;  // the whole line, in columns
  // Five characters: opening, done part, its head, rest, closing.
  std::string barFormat = "[=>-]";
  bool showSpeed = false;
  // Gets every rendered line; it must not call back into the bar. Empty prints nothing.
  PrintFunc print;
  // Empty means the steady clock.
  Clock now;
};

class Bar {
 public:
  explicit Bar(Options options);
  // Stops and joins the refresher without rendering.
  ~Bar();
  Bar(const Bar&) = delete;
  Bar& operator=(const Bar&) = delete;

  // Notes the start time, renders once and launches the refresher. Only the first call counts.
  void start();
  // Stops and joins the refresher and renders the final line once. A bar
  // that was never started prints nothing. Only the first call counts.
  void finish();
  bool isStarted() const;

  void set(std::int64_t current) { current_.store(current, std::memory_order_relaxed); }
  // Raises (or, with a negative n, lowers) the current value atomically.
  void add(std::int64_t n) { current_.fetch_add(n, std::memory_order_relaxed); }
  std::int64_t current() const { return current_.load(std::memory_order_relaxed); }
  void setTotal(std::int64_t total) { total_.store(total, std::memory_order_relaxed); }
  std::int64_t total() const { return total_.load(std::memory_order_relaxed); }

  void setPrefix(std::string prefix);
  std::string prefix() const;
  int width() const;
  void setPrint(PrintFunc print);

  // The line as it would be rendered now.
  std::string line() const;

 private:
  std::chrono::steady_clock::time_point now() const;
  std::string lineLocked() const;
  void renderLocked();
  void refresh();
  void stopRefresher();

  Options options_;
  std::atomic<std::int64_t> current_{0};
  std::atomic<std::int64_t> total_{0};

  mutable std::mutex mutex_;  // guards everything below and each render
  std::condition_variable wake_;
  std::string prefix_;
  bool started_ = false;
  bool finished_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point startTime_;
  std::chrono::steady_clock::time_point finishTime_;
  std::thread refresher_;
};

// "512 B", "1.50 KiB", ... "2.00 TiB": whole bytes below 1024, else two decimals.
std::string formatBytes(std::int64_t bytes);
// Whole seconds, as "45s", "2m05s" or "1h02m05s".
std::string formatDuration(std::chrono::nanoseconds duration);

}  // namespace zv::pbar
