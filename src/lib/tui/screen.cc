#include "lib/tui/screen.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "lib/secrets/secrets.h"

namespace zv::tui {

namespace {

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void writeAllRaw(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The terminal a screen holds, for restoreTerminal. Plain data: a handler
// reads it while the screen's thread may be ending. Whoever takes fd gives the
// terminal back; the screen closes it only when it took it itself, so that
// bytes of a restore under way never reach a descriptor closed and reused.
struct Held {
  std::atomic<int> fd{-1};
  struct termios saved {};
};
Held held;

// Gives the terminal back when it is still held; false when another took it.
bool giveBack() {
  const int fd = held.fd.exchange(-1);
  if (fd < 0) return false;
  writeAllRaw(fd, kLeave, sizeof kLeave - 1);
  ::tcsetattr(fd, TCSAFLUSH, &held.saved);
  return true;
}

class TtyScreen final : public Screen {
 public:
  ~TtyScreen() override { Fini(); }

  errors::Error Init() override {
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return errors::New(std::string("open /dev/tty: ") + std::strerror(errno));
    struct termios mode {};
    if (::tcgetattr(fd_, &mode) != 0) {
      const int code = errno;
      ::close(fd_);
      fd_ = -1;
      return errors::New(std::string("terminal mode: ") + std::strerror(code));
    }
    held.saved = mode;
    held.fd.store(fd_);
    // Keys arrive one by one and Ctrl+C is a key, not a signal.
    ::cfmakeraw(&mode);
    mode.c_oflag |= OPOST;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSAFLUSH, &mode);
    Write(kEnter);
    return nullptr;
  }

  void Fini() override {
    if (fd_ < 0) return;
    // Taken by the way out of the process, the descriptor stays open to its end.
    if (giveBack()) ::close(fd_);
    fd_ = -1;
  }

  std::pair<int, int> Size() override {
    struct winsize ws {};
    if (fd_ >= 0 && ::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return {ws.ws_col, ws.ws_row};
    return {80, 24};
  }

  void Write(std::string_view bytes) override {
    if (fd_ < 0) return;
    std::string storage;
    const std::string_view shown = secrets::masked(bytes, storage);
    writeAllRaw(fd_, shown.data(), shown.size());
  }

  int InputFD() override { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<Screen> newTtyScreen() { return std::make_unique<TtyScreen>(); }

void restoreTerminal() { (void)giveBack(); }

}  // namespace zv::tui
