/*
 * Drives a full-screen view from one thread that waits in poll on the terminal's input and on a
 * wake pipe. Other threads queue a function under mx_, write a byte to the pipe and sleep on cv_
 * until the loop has run it and drawn, or has ended. The root and the drawing flags have no lock,
 * so they may be touched only before Run or on the loop's thread.
 */
#include "lib/tui/app.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "lib/tui/markup.h"

namespace zv::tui {

void Rows::layOut(int columns) const {
  const int inner = columns > 2 ? columns - 2 : 0;
  for (TextView* v : rows) v->setInnerWidth(inner);
}

std::string Rows::draw(int columns, int lines) const {
  std::string out;
  // Must be the width layOut hands out, as texts are fitted to that one: 80 columns leave 78.
  const int inner = columns > 2 ? columns - 2 : 0;
  for (int i = 0; i < static_cast<int>(rows.size()) && i < lines; ++i) {
    out += "\x1b[" + std::to_string(i + 1) + ";1H\x1b[2K ";
    out += renderLine(rows[i]->Text(), inner, rows[i]->DynamicColors());
  }
  return out;
}

Application::Application(std::unique_ptr<Screen> screen) : screen_(std::move(screen)) {
  int fds[2];
  // Non-blocking, so that draining ends when the pipe is empty and a full pipe holds up no waker.
  // If the pipe cannot be made, both ends stay -1, poll ignores that entry and its timeout picks
  // up the queue.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = fds[0];
    wakeWrite_ = fds[1];
  }
}

void Application::SetInputCapture(std::function<bool(unsigned char)> capture) { capture_ = std::move(capture); }

void Application::SetRoot(const Rows* root) {
  root_ = root;
  root_->layOut(screen_->Size().first);
  dirty_ = true;
  clear_ = true;
}

void Application::wake() {
  if (wakeWrite_ < 0) return;
  const char byte = 1;
  (void)!::write(wakeWrite_, &byte, 1);
}

void Application::QueueUpdateDraw(std::function<void()> fn) {
  auto h = std::make_shared<Handover>();
  h->fn = std::move(fn);
  std::unique_lock lock(mx_);
  // Tested under the lock that guards the push, so nothing enters the queue after Run has emptied
  // it for good.
  if (ended_) return;
  pending_.push_back(h);
  wake();
  // A function running on the loop must not call this: it would wait for the very thread it is on.
  cv_.wait(lock, [&] { return h->finished || ended_; });
}

void Application::Stop() {
  std::lock_guard lock(mx_);
  stopRequested_ = true;
  wake();
}

bool Application::runPending() {
  while (true) {
    std::shared_ptr<Handover> h;
    {
      std::lock_guard lock(mx_);
      if (stopRequested_) return false;
      if (pending_.empty()) return true;
      h = pending_.front();
      pending_.pop_front();
    }
    // Run without mx_, so that it may call Stop. The caller is released only after the draw, with
    // its change already written to the screen.
    h->fn();
    dirty_ = true;
    drawIfNeeded(false);
    {
      std::lock_guard lock(mx_);
      h->finished = true;
    }
    cv_.notify_all();
  }
}

void Application::drawIfNeeded(bool force) {
  if (!root_) return;
  const auto size = screen_->Size();
  const bool resized = size != drawnSize_;
  if (!dirty_ && !resized && !force && !clear_) return;
  std::string out;
  if (resized || force || clear_) out += "\x1b[0m\x1b[2J";
  clear_ = false;
  root_->layOut(size.first);
  out += root_->draw(size.first, size.second);
  screen_->Write(out);
  drawnSize_ = size;
  dirty_ = false;
}

errors::Error Application::Run() {
  errors::Error err = screen_->Init();
  if (!err) {
    drawIfNeeded(true);
    while (runPending()) {
      struct pollfd fds[2] = {{screen_->InputFD(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      // The timeout notices a resized terminal.
      int n = ::poll(fds, 2, 250);
      if (n < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        char drain[64];
        while (::read(wakeRead_, drain, sizeof drain) > 0) {
        }
      }
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) break;
      if (fds[0].revents & POLLIN) {
        unsigned char keys[64];
        ssize_t got = ::read(screen_->InputFD(), keys, sizeof keys);
        if (got <= 0 && !(got < 0 && errno == EINTR)) break;
        for (ssize_t i = 0; i < got; ++i) {
          if (capture_) capture_(keys[i]);
        }
      }
      drawIfNeeded(false);
    }
    screen_->Fini();
  }
  {
    std::lock_guard lock(mx_);
    // Set also when the screen failed to start, so that waiting callers are freed and later ones
    // return at once.
    ended_ = true;
    pending_.clear();
  }
  cv_.notify_all();
  return err;
}

}  // namespace zv::tui
