// A small full-screen display loop: text views stacked in one-line rows,
// changed only on the loop's own thread. Other threads hand changes over and
// wait until the loop has made them; once the loop has ended, hand-overs are
// dropped and their callers go on.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/tui/screen.h"

namespace zv::tui {

// One line of text; with dynamic colours its colour tags are interpreted.
class TextView {
 public:
  explicit TextView(bool dynamicColors = true) : dynamicColors_(dynamicColors) {}
  void SetText(std::string text) { text_ = std::move(text); }
  const std::string& Text() const { return text_; }
  bool DynamicColors() const { return dynamicColors_; }
  // The columns it was last drawn on (set by the layout).
  int InnerWidth() const { return innerWidth_; }
  void setInnerWidth(int width) { innerWidth_ = width; }

 private:
  std::string text_;
  bool dynamicColors_;
  int innerWidth_ = 0;
};

// Rows of one line each, top to bottom, with one blank column at each side.
struct Rows {
  std::vector<TextView*> rows;
  // Gives each row its inner width for a screen this wide.
  void layOut(int columns) const;
  // The sequences that draw the rows on a screen of this size.
  std::string draw(int columns, int lines) const;
};

class Application {
 public:
  explicit Application(std::unique_ptr<Screen> screen);

  // Sees every key byte first; true consumes it.
  void SetInputCapture(std::function<bool(unsigned char key)> capture);
  // On the loop: the new full-screen root, drawn at once.
  void SetRoot(const Rows* root);

  // Runs fn on the loop and redraws; returns when it ran or was dropped.
  void QueueUpdateDraw(std::function<void()> fn);
  // Ends the loop; safe from any thread, also before Run.
  void Stop();
  // Takes the screen, runs until stopped, gives the screen back. The
  // screen's failure to start is returned at once.
  errors::Error Run();

 private:
  struct Handover {
    std::function<void()> fn;
    bool finished = false;
  };
  void wake();
  // Runs what was handed over; false once stopped.
  bool runPending();
  void drawIfNeeded(bool force);

  std::unique_ptr<Screen> screen_;
  std::function<bool(unsigned char)> capture_;
  const Rows* root_ = nullptr;
  bool dirty_ = true;
  bool clear_ = true;  // the whole screen is wiped before the next draw
  std::pair<int, int> drawnSize_{0, 0};

  std::mutex mx_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Handover>> pending_;
  bool stopRequested_ = false;
  bool ended_ = false;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};

}  // namespace zv::tui
