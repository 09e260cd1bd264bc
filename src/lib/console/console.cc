#include "lib/console/console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "lib/fsutil/fsutil.h"
#include "lib/secrets/secrets.h"
#include "lib/text/text.h"

namespace zv::console {

namespace {

struct State {
  std::mutex lock;
  std::string program = "zv";
  bool outTerminal = false;
  bool errTerminal = false;
  bool dumbTerm = false;
  bool colorOff = false;
  std::map<std::string, std::vector<int>> themes{
      {"Print", {}},           {"Error", {33, 3}},    {"Fatal", {31, 3, 1}},
      {"Debug", {37, 2, 3}},   {"Info", {32, 1}},     {"PrintC", {32, 1}},
  };
  std::function<void(int)> exitHandler;
};

State& state() {
  static State* s = new State();  // never destroyed: printing may happen during exit
  return *s;
}

// The first failure to write to standard output, kept for the exit status.
std::atomic<int> outputErrno{0};

// Writes the bytes as they are. The rest of a failed write is dropped; a
// failed write of the result is reported on exit.
void writeBytes(int fd, std::string_view text) {
  errno = 0;
  if (fsutil::writeAll(fd, text) || fd != STDOUT_FILENO) return;
  int expected = 0;
  outputErrno.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
}

// Every write of the console: no known secret reaches either stream,
// whatever text carried it.
void writeAll(int fd, std::string_view text) {
  std::string storage;
  writeBytes(fd, secrets::masked(text, storage));
}

bool allowedLocked(const State& s) { return !s.dumbTerm && s.outTerminal && !s.colorOff; }

std::string wrap(const State& s, const std::string& theme, std::string_view value) {
  auto it = s.themes.find(theme);
  if (it == s.themes.end() || !allowedLocked(s)) return std::string(value);
  std::string codes;
  for (std::size_t i = 0; i < it->second.size(); ++i) {
    if (i) codes += ';';
    codes += std::to_string(it->second[i]);
  }
  return "\x1b[" + codes + "m" + std::string(value) + "\x1b[0m";
}

void writeError(State& s, const std::string& theme, const std::vector<std::string>& values) {
  std::string prefix = s.program + ": <ERROR> ";
  std::string text = text::join(values, " ");
  if (s.errTerminal) {
    writeAll(2, wrap(s, theme, prefix) + wrap(s, theme, text) + "\n");
  } else {
    writeAll(2, prefix + text + "\n");
  }
}

}  // namespace

void init(const char* argv0) {
  State& s = state();
  std::lock_guard guard(s.lock);
  if (argv0 && *argv0) {
    const char* slash = std::strrchr(argv0, '/');
    s.program = slash ? slash + 1 : argv0;
  }
  s.outTerminal = ::isatty(1) == 1;
  s.errTerminal = ::isatty(2) == 1;
  const char* term = std::getenv("TERM");
  s.dumbTerm = term != nullptr && std::strcmp(term, "dumb") == 0;
}

const std::string& programName() { return state().program; }
bool stdoutIsTerminal() { return state().outTerminal; }
bool stderrIsTerminal() { return state().errTerminal; }

bool colorAllowed() {
  State& s = state();
  std::lock_guard guard(s.lock);
  return allowedLocked(s);
}

void SetColor(const std::string& theme, std::vector<int> attributes) {
  State& s = state();
  std::lock_guard guard(s.lock);
  s.themes[theme] = std::move(attributes);
}

void SetColorOff() {
  State& s = state();
  std::lock_guard guard(s.lock);
  s.colorOff = true;
}

std::string Colorize(const std::string& theme, std::string_view value) {
  // Themes are registered before output starts, so no lock is taken here.
  const State& s = state();
  if (!s.outTerminal) return std::string(value);
  return wrap(s, theme, value);
}

void setExitHandler(std::function<void(int)> handler) {
  State& s = state();
  std::lock_guard guard(s.lock);
  s.exitHandler = std::move(handler);
}

void writeOut(std::string_view text, bool newline) {
  State& s = state();
  std::lock_guard guard(s.lock);
  if (!s.outTerminal) {
    // A long text (a whole table) is not copied just to add its newline.
    if (newline && text.size() >= 4096) {
      writeAll(1, text);
      writeAll(1, "\n");
      return;
    }
    std::string out(text);
    if (newline) out += '\n';
    writeAll(1, out);
    return;
  }
  std::string out = wrap(s, "Print", text);
  if (newline) out += '\n';
  writeAll(1, out);
}

void PrintlnPieces(const std::function<void(const std::function<void(std::string_view)>&)>& make) {
  State& s = state();
  std::lock_guard guard(s.lock);
  // wrap() of the whole text: the theme's codes around it.
  const std::string ends = s.outTerminal ? wrap(s, "Print", "") : std::string();
  const std::size_t open = ends.empty() ? 0 : ends.find('m') + 1;
  writeAll(1, std::string_view(ends).substr(0, open));
  // A piece may end inside a secret.
  secrets::PieceMasker masker([](std::string_view piece) { writeBytes(1, piece); });
  make([&masker](std::string_view piece) { masker.put(piece); });
  masker.finish();
  writeAll(1, std::string(std::string_view(ends).substr(open)) + '\n');
}

void appendPrintln(std::string& out, std::string_view line) {
  const State& s = state();
  if (s.outTerminal) {
    out += wrap(s, "Print", line);
  } else {
    out += line;
  }
  out += '\n';
}

void rawOutEach(const std::vector<std::string>& texts) {
  std::lock_guard guard(state().lock);
  for (const auto& text : texts) writeAll(1, text);
}

void rawOut(std::string_view text) {
  std::lock_guard guard(state().lock);
  writeAll(1, text);
}

void rawErr(std::string_view text) {
  std::lock_guard guard(state().lock);
  writeAll(2, text);
}

void errorLine(const std::vector<std::string>& values) {
  if (values.empty()) return;
  State& s = state();
  std::lock_guard guard(s.lock);
  writeError(s, "Error", values);
}

void fatalLine(const std::vector<std::string>& values) {
  State& s = state();
  std::function<void(int)> handler;
  {
    std::lock_guard guard(s.lock);
    if (!values.empty()) writeError(s, "Fatal", values);
    handler = s.exitHandler;
  }
  if (handler) handler(1);
  std::_Exit(1);
}

namespace {

bool removed(char byte) {
  const auto c = static_cast<unsigned char>(byte);
  return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f;
}

// What goes at text[i], and what stays: an ASCII control or DEL goes, and so
// does a C1 control, U+0080..U+009F, both as its UTF-8 form C2 80..C2 9F and
// as a lone byte 0x80..0x9F that no well-formed character holds (the 8-bit
// CSI 0x9B among them). A well-formed character stays whole, and so does any
// other byte.
struct Step {
  std::size_t drop = 0;
  std::size_t keep = 0;
};

Step stepAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return removed(text[i]) ? Step{1, 0} : Step{0, 1};
  if (const std::size_t n = text::utf8SequenceLength(text, i)) {
    const bool c1 = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    return c1 ? Step{2, 0} : Step{0, n};
  }
  return c <= 0x9F ? Step{1, 0} : Step{0, 1};
}

// The first byte at or after i that may have to go: every control, DEL and
// every byte from 0x80 up.
std::size_t nextSuspect(std::string_view text, std::size_t i) {
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7f) return i;
  }
  return text.size();
}

}  // namespace

void appendSanitized(std::string& out, std::string_view text) {
  std::size_t run = 0;  // start of the run of kept bytes
  for (std::size_t i = nextSuspect(text, 0); i < text.size(); i = nextSuspect(text, i)) {
    const Step step = stepAt(text, i);
    if (step.drop == 0) {
      i += step.keep;
      continue;
    }
    out.append(text.substr(run, i - run));
    i += step.drop;
    run = i;
  }
  out.append(text.substr(run));
}

int outputFailure() { return outputErrno.load(); }

std::string sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendSanitized(out, text);
  return out;
}

void sanitizeInPlace(std::string& text) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Step step = stepAt(text, i);
    i += step.drop;
    for (std::size_t end = i + step.keep; i < end; ++i) text[kept++] = text[i];
  }
  text.resize(kept);
}

void appendCleanColorized(std::string& out, std::string_view theme, std::string_view value) {
  const State& s = state();
  if (!s.outTerminal) {
    appendSanitized(out, value);
    return;
  }
  out += wrap(s, std::string(theme), sanitize(value));
}

}  // namespace zv::console
