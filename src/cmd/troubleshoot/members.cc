/*
 * Makes the texts that go into the troubleshooting archive. tailLog joins the end of the current
 * log with that of the newest rotated copy, systemInformation lists facts about the machine and
 * the program, and platformsReachability probes the storage links of each readable profile. Broken
 * profiles and links mostly become lines of the report or warnings, while an unreadable log or
 * credentials file is returned as an error. addArchiveSecrets has to run before the caller masks
 * these texts, because it registers what the masking looks for.
 */
#include "cmd/troubleshoot/members.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include <fmt/core.h>

#include "client/drovan/drovan.h"
#include "cmd/kit/config.h"
#include "cmd/kit/drovan_client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/known_secrets.h"
#include "lib/base64/base64.h"
#include "lib/fsutil/fsutil.h"
#include "lib/http/http.h"
#include "lib/ini/ini.h"
#include "lib/logging/logging.h"
#include "lib/sysinfo/sysinfo.h"

namespace zv::cmd::troubleshoot {

namespace {

namespace fs = std::filesystem;

// The last `count` bytes of the file (all of it when shorter).
errors::Result<std::string> readEnd(const std::string& path, std::int64_t count, const char* seekFailure) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fsutil::systemError("open", path, errno);
  in.seekg(0, std::ios::end);
  const std::int64_t size = in.tellg();
  // For a file of 100 bytes and a count of 30 reading starts at 70; for one of 20 bytes the
  // difference is negative and reading starts at 0.
  const std::int64_t from = std::max<std::int64_t>(0, size - count);
  in.seekg(from);
  if (!in) return errors::Wrap(fsutil::systemError("seek", path, EINVAL), seekFailure);
  std::string bytes(static_cast<std::size_t>(size - from), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A short read, for example when the file shrank after its size was taken, is an error rather
  // than a text padded with zero bytes.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
    return errors::Wrap(fsutil::systemError("read", path, EIO), "could not read log content to memory");
  }
  return bytes;
}

}  // namespace

std::optional<std::int64_t> parseTimeFromLogName(std::string_view name) {
  static const std::regex pattern(R"(^zv-(\d{4})-(\d{2})-(\d{2})T(\d{2})-(\d{2})-(\d{2})\.(\d{3})\.log$)");
  std::cmatch m;
  // The whole name must match, so the current "zv.log" and foreign files give no time. The digit
  // groups also keep the conversions below from failing on bad input.
  if (!std::regex_match(name.begin(), name.end(), m, pattern)) return std::nullopt;
  std::tm t{};
  // tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
  t.tm_year = std::stoi(m[1]) - 1900;
  t.tm_mon = std::stoi(m[2]) - 1;
  t.tm_mday = std::stoi(m[3]);
  t.tm_hour = std::stoi(m[4]);
  t.tm_min = std::stoi(m[5]);
  t.tm_sec = std::stoi(m[6]);
  // timegm reads the fields as UTC and normalizes them in place, so it works on a copy that can be
  // compared with the original. 30 February 2024 comes back as 1 March, and the month differs.
  std::tm check = t;
  const std::time_t seconds = ::timegm(&check);
  // A date that the calendar would have to carry over (a 13th month, a 30 February) is not a time.
  if (check.tm_year != t.tm_year || check.tm_mon != t.tm_mon || check.tm_mday != t.tm_mday ||
      check.tm_hour != t.tm_hour || check.tm_min != t.tm_min || check.tm_sec != t.tm_sec) {
    return std::nullopt;
  }
  // The name zv-2024-03-13T14-54-03.123.log gives 1710341643 seconds and thus 1710341643123.
  return static_cast<std::int64_t>(seconds) * 1000 + std::stoi(m[7]);
}

errors::Result<std::string> tailLog(std::int64_t maxBytes) {
  // The writer's thread may still hold this run's lines, the file itself too.
  logging::flushFileOutput();
  auto dir = getZVLogsDir();
  if (!dir) return errors::Wrap(dir.error(), "cannot get ZV log dir");
  const std::string logPath = (fs::path(*dir) / "zv.log").string();
  struct stat st{};
  if (::stat(logPath.c_str(), &st) != 0) {
    return errors::Wrap(fsutil::systemError("open", logPath, errno), "failed to open log file");
  }
  // The current log alone fills the limit, so the folder need not be searched.
  if (st.st_size > maxBytes) return readEnd(logPath, maxBytes, "tail failed");

  std::error_code ec;
  std::vector<std::string> names;
  // The error code overloads do not throw on file system errors: a failed step sets ec, which ends
  // the loop and is reported after it.
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return errors::Wrap(fsutil::systemError("open", *dir, ec.value()), "listing log dir failed");
  std::sort(names.begin(), names.end());
  std::optional<std::int64_t> newest;
  std::string rotated;
  for (const auto& name : names) {
    auto at = parseTimeFromLogName(name);
    // Age is taken from the time in the name, not from the file's own timestamps.
    if (at && (!newest || *at > *newest)) {
      newest = at;
      rotated = name;
    }
  }
  auto log = readEnd(logPath, maxBytes, "tail failed");
  if (!log) return log.error();
  if (!newest) return log;
  // The copy gets only what the current log left over. With a limit of 10485760 and a log of
  // 4000000 bytes, its last 6485760 bytes are read. The difference cannot fall below zero, as
  // readEnd returned at most maxBytes.
  auto copy = readEnd((fs::path(*dir) / rotated).string(), maxBytes - static_cast<std::int64_t>(log->size()),
                      "tail rotated log file failed");
  if (!copy) return errors::Wrap(copy.error(), "cannot open rotated log");
  // The rotated copy is older and goes first, which keeps the lines in order of time.
  return *copy + *log;
}

errors::Result<std::string> systemInformation() {
  auto dir = getZVConfigDir();
  if (!dir) return errors::Wrap(dir.error(), "failed to get zv config dir path");
  struct stat st{};
  if (::stat(dir->c_str(), &st) != 0) {
    return errors::Wrap(fsutil::systemError("stat", *dir, errno), "reading zv config dir file info failed");
  }
  // The permission bits, with the folder flag where the mode puts it: bit 31.
  std::uint64_t mode = st.st_mode & 0777;
  if (S_ISDIR(st.st_mode)) mode |= std::uint64_t{1} << 31;
  const auto info = sysinfo::GetSysInfo();
  // A key the system information lacks gives an empty value, so its line still appears in the
  // report.
  const auto value = [&info](const char* key) {
    auto it = info.find(key);
    return it == info.end() ? std::string() : it->second;
  };
  const char* proxy = std::getenv("HTTP_PROXY");
  std::string text;
  text += "OS:" + value("host.os") + "\n";
  text += "Arch:" + value("host.arch") + "\n";
  text += "Lang:" + value("host.lang") + "\n";
  text += "CPU:" + value("host.cpus") + "\n";
  text += "Heap:" + value("mem.heap.total") + "\n";
  text += "Host:" + value("host.name") + "\n";
  // getenv gives null for an unset variable, which must not be turned into a string; the user part
  // of the address is masked before it enters the text.
  text += "Proxy:" + http::maskUserInfo(proxy ? proxy : "") + "\n";
  // Printed in octal after a literal 0: a folder with mode 0700 shows as 020000000700.
  text += fmt::format("ConfigAccess:0{:o}\n", mode);
  text += "Executable:" + (globals().commandLine.empty() ? std::string() : globals().commandLine.front()) + "\n";
  text += std::string("ZV:") + kVersion + "\n";
  return text;
}

// Failures are returned as lines, not as an error, so one profile that cannot be reached does not
// stop the report on the others.
std::vector<std::string> platformReachabilityEntry(const ProfileConfigV1& profile) {
  std::vector<std::string> lines{"[API endpoint: " + http::maskUserInfo(profile.APIEndpoint) + "]"};
  auto drovan = newDrovanClientFromProfileConfigV1(profile);
  if (!drovan) {
    lines.push_back("Error: failed to retrieve Drovan Client: " + errors::message(drovan.error()));
    return lines;
  }
  auto links = (*drovan)->UploadService->Check(std::stop_token{});
  if (!links) {
    lines.push_back("Error: failed to get access file links: " + errors::message(links.error()));
    return lines;
  }
  http::Client probe(http::newCurlTransport());
  for (std::size_t i = 0; i < links->size(); ++i) {
    const auto& link = (*links)[i];
    lines.push_back("Provider: " + link.Provider);
    lines.push_back("Region: " + link.Region);
    lines.push_back("Bucket: " + link.BucketName);
    lines.push_back("URL: " + link.URL);
    // A link that does not parse gets its own error line, and the loop goes on with the next one.
    if (!http::URL::parse(link.URL)) {
      lines.push_back("Error: failed to create http request: " + errors::message(http::URL::parse(link.URL).error()));
      continue;
    }
    http::Request request;
    request.url = link.URL;
    request.timeout = std::chrono::seconds(10);
    // An error body is kept only up to its cap; the rest is not read.
    int status = 0;
    std::string body;
    bool cut = false;
    // Notes the status apart from the answer, because send gives no answer when the sink breaks
    // off the body. The sink also needs it to tell an error body from a good one.
    request.bodySinkFilter = [&status](int s, const http::Headers&) {
      status = s;
      return true;
    };
    request.bodySink = [&](std::string_view piece) {
      // The body of a successful answer is dropped; only its status matters here.
      if (status == 200) return true;
      // The body never exceeds the cap, so this cannot wrap around. With 60000 bytes kept and a
      // piece of 10000, the room is 5536: that much is appended and the transfer is cut.
      const std::size_t room = kMaxProbeBodyBytes - body.size();
      body.append(piece.substr(0, room));
      if (piece.size() > room) {
        cut = true;
        return false;
      }
      return true;
    };
    auto answer = probe.send(std::move(request));
    // A send that failed because the sink cut it off still counts as an answer, with the status
    // noted by the filter.
    if (!answer && !cut) {
      lines.push_back("Error: http request failed: " + errors::message(answer.error()));
      continue;
    }
    if (answer) status = answer->status;
    lines.push_back(fmt::format("StatusCode: {}", status));
    if (status != 200 && !body.empty()) {
      std::string encoded;
      // Base64 keeps arbitrary bytes of the body from breaking the line format of the report.
      base64::appendBase64(encoded, body);
      lines.push_back("Body: " + encoded);
    }
    if (i + 1 < links->size()) lines.emplace_back();
  }
  return lines;
}

errors::Result<std::string> platformsReachability() {
  const std::string path = mustGetTarnValeCredentialsPath();
  auto data = fsutil::readFile(path);
  if (!data) return errors::Wrap(data.error(), "failed to load credentials file");
  auto doc = ini::parse(*data, ini::Options{.foldNames = true});
  if (!doc) return errors::Wrap(doc.error(), "failed to load credentials file");

  // The keys before the first header and those of [default] make one profile, listed first.
  ini::Section fallback("default");
  // The unnamed section is visited before [default]. When neither exists the profile is still
  // listed, with no keys set.
  for (const char* name : {"", "default"}) {
    if (const ini::Section* s = doc->find(name)) {
      for (const auto& key : s->keys()) (void)fallback.set(key.name, key.value);
    }
  }
  std::vector<const ini::Section*> sections{&fallback};
  for (const auto& s : doc->sections()) {
    // Both names were merged into the first entry above; listing them again would probe the same
    // profile twice.
    if (s.name() != "" && s.name() != "default") sections.push_back(&s);
  }
  std::string report;
  bool first = true;
  for (const ini::Section* s : sections) {
    auto profile = iniSectionToProfileConfigV1(*s);
    // A section that cannot be turned into a profile is logged and skipped. As the flag below
    // changes only for usable profiles, a skipped first section leaves no blank line at the top.
    if (!profile) {
      logging::warnf("could not read credentials section: {}", errors::message(profile.error()));
      continue;
    }
    if (!first) report += "\n";
    first = false;
    for (const auto& line : platformReachabilityEntry(*profile)) report += line + "\n";
  }
  return report;
}

void addArchiveSecrets() {
  addTokenSecret(configString("auth_token"));
  addURLSecrets(configString("api_endpoint"), URLUser::Secret);
  if (const char* env = std::getenv("ZV_AUTH_TOKEN")) addTokenSecret(env);
  if (const char* env = std::getenv("ZV_API_ENDPOINT")) addURLSecrets(env, URLUser::Secret);
  // Failures are passed over here: without a readable credentials file the secrets of the
  // configuration and the environment are still registered.
  if (auto path = getTarnValeCredentialsPath()) {
    if (auto data = fsutil::readFile(*path)) {
      if (auto doc = ini::parse(*data, ini::Options{.foldNames = true})) {
        // Goes through each section, not just the active profile, since the reachability report
        // covers them all.
        for (const auto& s : doc->sections()) {
          addTokenSecret(s.value("auth_token"));
          addURLSecrets(s.value("api_endpoint"), URLUser::Secret);
        }
      }
    }
  }
  for (const char* name : kEnvProxies) {
    if (const char* proxy = std::getenv(name)) addURLSecrets(proxy, URLUser::Secret);
  }
}

}  // namespace zv::cmd::troubleshoot
