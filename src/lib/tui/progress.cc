/*
 * Shows a job on the terminal, first as initializing, then with an info line and a bar once a
 * source of figures is given. Start runs the display loop on its caller's thread, while a second
 * thread reads the figures at intervals and hands finished texts to the loop. mx_ guards the
 * source and the stopped flag and is held while waiting for the loop, so a step run on the loop
 * must never take it.
 */
#include "lib/tui/progress.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/core.h>

#include "lib/humanize/humanize.h"
#include "lib/tui/markup.h"

namespace zv::tui {

const errors::Error ErrInterrupted = errors::NewPlain("interrupted");

namespace {

constexpr auto kRefreshEvery = std::chrono::milliseconds(300);
constexpr unsigned char kCtrlC = 3;

}  // namespace

std::string colorizeFg(const color& c, const std::string& text) { return "[" + c + "]" + text + "[-]"; }
std::string colorizeBg(const color& c, const std::string& text) { return "[:" + c + "]" + text + "[:-]"; }

std::string infoLeft(const std::pair<std::int64_t, std::int64_t>& files,
                     const std::pair<std::int64_t, std::int64_t>& bytes) {
  const auto [scaled, unit] = humanize::alignUnits({bytes.first, bytes.second});
  const std::string bytesText = fmt::format("{:.2f}/{:.2f} {}", scaled[0], scaled[1], unit);
  // A total of 0 would divide by zero and shows 0%. The cast cuts off fractions: 1 of 3 bytes is
  // 33%.
  const std::int64_t percent =
      bytes.second == 0 ? 0
                        : static_cast<std::int64_t>(static_cast<double>(bytes.first) /
                                                    static_cast<double>(bytes.second) * 100);
  return colorizeFg("blue", "RUNNING") +
         colorizeFg("gray", fmt::format(" - {}% - {}/{} files ({})", percent, files.first, files.second, bytesText));
}

std::string infoLine(const std::string& left, const std::string& speed, int innerWidth) {
  const std::string right = colorizeFg("white", "(" + speed + ")");
  // The tags take no columns, hence printedWidth and not size(). With 60 columns, 40 on the left
  // and 12 on the right, the gap is 8. It is at least 1, so in a narrow row the line grows too
  // long and drawing cuts its right end.
  const int gap = std::max(1, innerWidth - printedWidth(left) - printedWidth(right));
  return left + std::string(static_cast<std::size_t>(gap), ' ') + right;
}

std::string barLine(const std::pair<std::int64_t, std::int64_t>& bytes, int innerWidth) {
  const auto [done, total] = bytes;
  int filled = 0;
  if (total > 0) {
    // Bytes beyond the total count as a full bar. 50 of 200 on 78 columns is 19.5, floored to 19
    // blue and 59 white blanks.
    const double part = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    filled = static_cast<int>(std::floor(part * innerWidth));
  }
  filled = std::clamp(filled, 0, std::max(innerWidth, 0));
  return colorizeBg("blue", std::string(static_cast<std::size_t>(filled), ' ')) +
         colorizeBg("white", std::string(static_cast<std::size_t>(std::max(innerWidth, 0) - filled), ' '));
}

Progress::Progress(std::string jobName, std::unique_ptr<Screen> screen, clock::Clock& clock)
    : jobName_(std::move(jobName)), clock_(clock), app_(screen ? std::move(screen) : newTtyScreen()) {
  initInfo_.SetText(colorizeFg("blue", "INITIALIZING"));
  progressView_.rows = {&header_, &spacer_, &info_, &bar_};
  initView_.rows = {&header_, &spacer_, &initInfo_};
}

std::unique_ptr<Progress> NewProgress(std::string jobName) { return std::make_unique<Progress>(std::move(jobName)); }

void Progress::setInfo() {
  const auto files = provider_->Files();
  const auto bytes = provider_->Bar();
  const std::string left = infoLeft(files, bytes);
  // Built on the loop, where the layout sets the inner width. The caller holds mx_ until the step
  // is over, so provider_ stays the same meanwhile.
  app_.QueueUpdateDraw([this, left] { info_.SetText(infoLine(left, provider_->AvgSpeed(), info_.InnerWidth())); });
}

void Progress::setProgress() {
  const auto bytes = provider_->Bar();
  app_.QueueUpdateDraw([this, bytes] { bar_.SetText(barLine(bytes, bar_.InnerWidth())); });
}

void Progress::refresher(std::stop_token ctx) {
  while (clock_.sleepFor(kRefreshEvery, ctx)) {
    std::lock_guard lock(mx_);
    // No source yet: the first screen stays and the next round looks again.
    if (!provider_) continue;
    setInfo();
    setProgress();
  }
}

errors::Error Progress::Start(std::stop_token ctx) {
  std::stop_source view;
  // Ties the caller's token to the view, which can also end by itself when the loop does.
  std::stop_callback linked(ctx, [&view] { view.request_stop(); });
  // The watcher: the view's end stops the display loop.
  std::stop_callback watcher(view.get_token(), [this] { app_.Stop(); });
  std::jthread refresh([this, token = view.get_token()] { refresher(token); });

  // Set before the loop runs, so that the first screen already names the job.
  header_.SetText(colorizeFg("gray", "upload job name: ") + jobName_);
  app_.SetRoot(&initView_);
  app_.SetInputCapture([this](unsigned char key) {
    if (key != kCtrlC) return false;
    // The loop reports no error for a stop, so the reason is kept here and returned once Run is
    // back.
    recorded_ = ErrInterrupted;
    app_.Stop();
    return true;
  });
  errors::Error err = app_.Run();

  // The loop may have ended by a key or by its input closing, with ctx still running; without this
  // request the refresher would go on and the join would not return. A hand-over it is waiting in
  // is dropped when the loop ends.
  view.request_stop();
  refresh.join();
  {
    std::lock_guard lock(mx_);
    stopped_ = true;
  }
  return err ? err : recorded_;
}

bool Progress::Shown() {
  // Handed-over steps run only on a loop that has the terminal; the step is
  // dropped when the loop ends without, and once it has ended none waits.
  app_.QueueUpdateDraw([this] { shown_ = true; });
  return shown_;
}

void Progress::ProgressView(std::shared_ptr<ProgressTracker> source) {
  std::lock_guard lock(mx_);
  if (stopped_) return;
  // Set before the switch, with mx_ held until it is done, so the refresher first fills the rows
  // when SetRoot has given them their widths.
  provider_ = std::move(source);
  app_.QueueUpdateDraw([this] { app_.SetRoot(&progressView_); });
}

}  // namespace zv::tui
