// The terminal as the display loop sees it: a place to write sequences, a
// size and a source of key bytes. The real one drives /dev/tty with ANSI
// sequences; tests hand in a double.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "lib/errors/errors.h"

namespace zv::tui {

class Screen {
 public:
  virtual ~Screen() = default;
  // Takes over the terminal: raw keys, the alternate screen, no cursor.
  virtual errors::Error Init() = 0;
  // Gives the terminal back as it was; safe to call more than once.
  virtual void Fini() = 0;
  // Columns and rows.
  virtual std::pair<int, int> Size() = 0;
  virtual void Write(std::string_view bytes) = 0;
  // Readable when keys are pressed; read() gives their bytes.
  virtual int InputFD() = 0;
};

// The controlling terminal, opened at Init.
std::unique_ptr<Screen> newTtyScreen();

// Gives back a terminal that a screen still holds; only async-signal-safe
// calls, so a signal handler or an ending process may call it. The screen's
// descriptor then stays open until the process ends.
void restoreTerminal();

}  // namespace zv::tui
