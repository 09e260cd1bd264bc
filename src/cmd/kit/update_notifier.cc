/*
 * Shows the version notice that a response may carry in a header. The hook returns every result it
 * is given unchanged and looks at the header of the first one that holds a response. That header
 * is parsed into a text and a fatal flag, the text is framed to fit the terminal and printed, and
 * a fatal notice then ends the run.
 */
#include <mutex>

#include "cmd/kit/client.h"
#include "cmd/kit/error.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/update_notifier.h"
#include "lib/console/console.h"
#include "lib/text/text.h"

namespace zv::cmd {

namespace {

constexpr const char* kSupportText = "ZV CLI operation failed. Please contact support.";
constexpr const char* kOutOfDateText = "Your version of ZV CLI is out of date, please upgrade it.";
constexpr const char* kNewerText = "A newer version of ZV CLI is available, please consider upgrading it.";
constexpr const char* kNoticeTheme = "UpdateNotice";

std::once_flag versionNoticeOnce;

void checkNotice(const http::Response& response) {
  auto header = response.headers.get("x-tvl-zv-info");
  if (!header) return;
  auto notice = readVersionNotice(*header);
  if (!notice) return;
  const Globals& g = globals();
  // Quiet mode and the other output formats suppress only the display; a fatal notice still
  // reaches the check below.
  if (!g.quiet && g.selectedOutputFormat == OutputFormat::Text) console::Println(colorizeUpdateInfo(notice->text));
  if (notice->fatal) fatalIf(errSilent(), notice->text);
}

}  // namespace

std::optional<VersionNotice> readVersionNotice(std::string_view header) {
  if (header.empty()) return std::nullopt;
  auto fields = text::split(console::sanitize(header), '/');
  // This text stays for a header that is not understood, such as "2/error/x" or "1/other", and the
  // notice is then not fatal. "1/warning" has no message of its own and gets kNewerText.
  VersionNotice notice{kSupportText};
  if (fields.size() >= 2 && fields[0] == "1") {
    std::string level = text::upper(fields[1]);
    std::string message = fields.size() >= 3 ? fields[2] : "";
    if (level == "ERROR") {
      notice.text = message.empty() ? kOutOfDateText : message;
      notice.fatal = true;
    } else if (level == "WARNING") {
      notice.text = message.empty() ? kNewerText : message;
    }
  }
  return notice;
}

tarnvale::InterceptResponse versionNoticeHook = [](const http::Request&, errors::Result<http::Response> result) {
  if (!result) return result;
  // A failed request has returned above and leaves the flag unused, so the next response is still
  // examined. A response without the header uses it up.
  std::call_once(versionNoticeOnce, [&] { checkNotice(*result); });
  return result;
};

std::string colorizeUpdateInfo(const std::string& text) {
  console::SetColor(kNoticeTheme, {33, 1});
  std::string line = " " + text + " ";
  return frameMessages(kNoticeTheme, {frameMsg{line, line.size()}});
}

std::string frameMessages(const std::string& theme, const std::vector<frameMsg>& lines) {
  std::size_t widest = 0;
  for (const auto& l : lines) widest = std::max(widest, l.msgLen);
  int width = globals().termWidth;
  // The test for zero or less comes first because a negative width cast to size_t would become
  // huge.
  if (width <= 0 || static_cast<std::size_t>(width) < widest) {
    std::string out;
    for (const auto& l : lines) out += "\n" + l.coloredText + "\n";
    return width <= 0 ? out : "\n" + out + "\n";
  }
  std::string bar;
  for (std::size_t i = 0; i < widest; ++i) bar += "\u2501";
  std::string out = "\n" + console::Colorize(theme, "\u250f" + bar + "\u2513");
  for (const auto& l : lines) {
    // Padding counts msgLen, not coloredText, whose colour codes take no columns: with widest 10,
    // a msgLen of 7 gets 3 spaces.
    out += "\n" + console::Colorize(theme, "\u2503") + l.coloredText + std::string(widest - l.msgLen, ' ') +
           console::Colorize(theme, "\u2503");
  }
  out += "\n" + console::Colorize(theme, "\u2517" + bar + "\u251b") + "\n";
  return out;
}

}  // namespace zv::cmd
