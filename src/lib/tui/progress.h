// The full-screen view of a running upload job: its name, a blank row, a
// status line (files, bytes, average speed) and a bar, refreshed every
// 300 ms from a progress source. Until a source is handed over the status
// line reads INITIALIZING.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "lib/clock/clock.h"
#include "lib/errors/errors.h"
#include "lib/tui/app.h"
#include "lib/tui/screen.h"

namespace zv::tui {

// "interrupted": the user pressed Ctrl+C in the view. Compared by identity.
extern const errors::Error ErrInterrupted;

// What the view reads; called from several threads.
class ProgressTracker {
 public:
  virtual ~ProgressTracker() = default;
  virtual std::string AvgSpeed() = 0;
  // Bytes done and bytes in all.
  virtual std::pair<std::int64_t, std::int64_t> Bar() = 0;
  // Files done and files in the job.
  virtual std::pair<std::int64_t, std::int64_t> Files() = 0;
};

using color = std::string;
// "[c]text[-]" and "[:c]text[:-]".
std::string colorizeFg(const color& c, const std::string& text);
std::string colorizeBg(const color& c, const std::string& text);

// The status line's left part and the bar's text for one refresh.
std::string infoLeft(const std::pair<std::int64_t, std::int64_t>& files,
                     const std::pair<std::int64_t, std::int64_t>& bytes);
std::string infoLine(const std::string& left, const std::string& speed, int innerWidth);
std::string barLine(const std::pair<std::int64_t, std::int64_t>& bytes, int innerWidth);

class Progress {
 public:
  // screen null: the controlling terminal; clock: the refresher's ticks.
  explicit Progress(std::string jobName, std::unique_ptr<Screen> screen = nullptr,
                    clock::Clock& clock = clock::system());
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows the view until ctx is cancelled or Ctrl+C; the screen's failure,
  // ErrInterrupted or null.
  errors::Error Start(std::stop_token ctx);
  // Shows the progress of source from now on; nothing once the view ended.
  void ProgressView(std::shared_ptr<ProgressTracker> source);
  // Waits until Start has taken the terminal (true) or has ended without
  // (false: the screen's failure, or the view ended before it showed).
  bool Shown();

 private:
  void refresher(std::stop_token ctx);
  void setInfo();
  void setProgress();

  std::string jobName_;
  clock::Clock& clock_;
  Application app_;
  TextView header_, spacer_{false}, info_, bar_, initInfo_;
  Rows progressView_, initView_;

  std::mutex mx_;  // provider_ and stopped_; held through one refresh
  std::shared_ptr<ProgressTracker> provider_;
  bool stopped_ = false;
  std::atomic<bool> shown_{false};
  errors::Error recorded_;
};

std::unique_ptr<Progress> NewProgress(std::string jobName);

}  // namespace zv::tui
