// Themed console printing. All user-facing output passes through here, one
// lock serialises it, and colour is used only on a terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace zv::console {

// Notes the program name (the part of argv0 after its last "/") and the terminals.
void init(const char* argv0);
const std::string& programName();

bool stdoutIsTerminal();
bool stderrIsTerminal();
// Colour allowed: TERM is not "dumb", standard output is a terminal, SetColorOff not called.
bool colorAllowed();

void SetColor(const std::string& theme, std::vector<int> attributes);
void SetColorOff();
// The value wrapped in the theme's attributes when colour applies, else the plain text.
std::string Colorize(const std::string& theme, std::string_view value);
// Appends sanitize(value), coloured as Colorize would colour it.
void appendCleanColorized(std::string& out, std::string_view theme, std::string_view value);

// Runs before Fatalln ends the process with the given status (closes the log).
void setExitHandler(std::function<void(int)> handler);

void writeOut(std::string_view text, bool newline = false);
// The same bytes as writeOut(text, true) for a long text that `make` hands
// over in pieces to the function it is given; each piece is written as it
// comes. Nothing else is printed meanwhile.
void PrintlnPieces(const std::function<void(const std::function<void(std::string_view)>&)>& make);
// Appends what Println(line) writes: the line, in the Print theme on a
// terminal, and its newline; rawOutEach writes such texts later.
void appendPrintln(std::string& out, std::string_view line);
void rawOutEach(const std::vector<std::string>& texts);
// Unthemed writes, still serialised with all other printing.
void rawOut(std::string_view text);
void rawErr(std::string_view text);
void errorLine(const std::vector<std::string>& values);
[[noreturn]] void fatalLine(const std::vector<std::string>& values);

template <typename... Args>
std::vector<std::string> texts(const Args&... values) {
  return {fmt::format("{}", values)...};
}

template <typename... Args>
void Print(const Args&... values) {
  std::string out;
  (out += ... += fmt::format("{}", values));
  writeOut(out);
}

template <typename... Args>
void Printf(fmt::format_string<Args...> format, Args&&... values) {
  writeOut(fmt::format(format, std::forward<Args>(values)...));
}

template <typename... Args>
void Println(const Args&... values) {
  std::string out;
  bool first = true;
  ((out += (first ? "" : " ") + fmt::format("{}", values), first = false), ...);
  writeOut(out, true);
}

template <typename... Args>
void Errorln(const Args&... values) {
  errorLine(texts(values...));
}

template <typename... Args>
[[noreturn]] void Fatalln(const Args&... values) {
  fatalLine(texts(values...));
}

// The errno of the first write to standard output that failed, 0 when none
// did: output to a full disk or a closed pipe must not end with status 0.
int outputFailure();

// Removes control characters other than newline and tab (C0, DEL and the C1
// code points U+0080..U+009F, such as the one-character CSI U+009B, also as a
// lone byte 0x80..0x9F outside any well-formed UTF-8 character), so that text
// from the server or from files cannot send escape sequences to a terminal.
// Well-formed UTF-8 characters and other bytes stay as they are.
std::string sanitize(std::string_view text);
// Appends sanitize(text).
void appendSanitized(std::string& out, std::string_view text);
// sanitize in place: a clean text is left as it is.
void sanitizeInPlace(std::string& text);

}  // namespace zv::console
