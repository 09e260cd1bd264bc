/*
 * Loads, checks, edits and saves the profiles of the INI credentials file and puts the chosen one
 * into the configuration. For loading, checkCredentialsConfig goes through the cache, then the
 * file, then the section, whose token and URL passwords are registered as secrets when the record
 * is built. For editing, mainConfigure asks on standard input and ends in saveProfileConfigV1,
 * which reads the file again under a lock so that other profiles survive. Both ways share the
 * cache, guarded by its own lock. While the token is typed, the terminal's earlier mode is kept
 * where a signal handler can restore it.
 */
#include "cmd/kit/profile_v1.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unistd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/known_secrets.h"
#include "cmd/kit/signals.h"
#include "lib/atomicfile/atomicfile.h"
#include "lib/console/console.h"
#include "lib/config/registry.h"  // the configuration values set here
#include "lib/fsutil/fsutil.h"
#include "lib/http/http.h"
#include "lib/json/writer.h"
#include "lib/logging/logging.h"

namespace zv::cmd {

namespace {

// Profiles loaded or saved in this process, keyed by the fnv1a32 hash of their name. Lookups share
// the lock; a store takes it alone.
struct ProfileCache {
  std::shared_mutex lock;
  std::map<std::uint32_t, ProfileConfigV1> entries;
};

// Made on first use and never destroyed, so it stays usable while the process ends.
ProfileCache& cache() {
  static ProfileCache* c = new ProfileCache();
  return *c;
}

// An exclusive lock on the file beside the credentials file, held from the
// read to the rename of one save: configure runs at the same time then each
// add their profile to what the run before them wrote, and none is lost.
class CredentialsLock {
 public:
  // The lock is on a file of its own because a save replaces the credentials file by a rename: a
  // lock on the old file would not hold back a run that opens the new one. Callers must check
  // failure() before they go on.
  explicit CredentialsLock(const std::string& credentialsPath) : path_(credentialsPath + ".lock") {
    // O_CLOEXEC keeps a started program from inheriting the descriptor and with it the lock;
    // O_NOFOLLOW makes the open fail when the lock path is a symbolic link.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      failure_ = fsutil::systemError("open", path_, errno);
      return;
    }
    // Waits until the other holder is done; a wait cut short by a signal is taken up again.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      failure_ = fsutil::systemError("lock", path_, errno);
      return;
    }
  }
  ~CredentialsLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  CredentialsLock(const CredentialsLock&) = delete;
  CredentialsLock& operator=(const CredentialsLock&) = delete;

  const errors::Error& failure() const { return failure_; }

 private:
  std::string path_;
  int fd_ = -1;
  errors::Error failure_;
};

// Text not in the list, the empty string included, is false without an error.
bool isTrue(const std::string& v) {
  static const char* truthy[] = {"1", "t", "T", "y", "true", "TRUE", "True", "yes", "YES", "Yes", "on", "ON", "On"};
  for (const char* t : truthy) {
    if (v == t) return true;
  }
  return false;
}

// Takes fewer spellings than isTrue and tells bad input from false: "yes" gives nullopt, which
// mainConfigure reports as not valid.
std::optional<bool> parseBool(const std::string& v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") return false;
  return std::nullopt;
}

// One answer of configure: the line without its "\n" and then without one "\r".
// Standard input is read byte by byte so that nothing past the line is consumed.
errors::Result<std::string> readAnswer() {
  std::string line;
  while (true) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errors::New(std::string("read standard input: ") + std::strerror(errno));
    // Input that ends before a newline is an error even when some bytes came, so a piped answer
    // needs its line end.
    if (n == 0) return errors::New("EOF");
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The terminal's mode before the token was asked for, given back on every
// way out of the process, signals included (async-signal-safe).
struct EchoOff {
  // True while saved holds a mode that is still to be given back.
  std::atomic<bool> held{false};
  struct termios saved {};
};
EchoOff echoOff;

void restoreEcho() {
  // The exchange lets only one caller restore, whether the destructor or a signal handler comes
  // first.
  if (echoOff.held.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &echoOff.saved);
}

// While it lives, what is typed on the terminal of standard input is not
// shown (the line end still is); input from a pipe is left as it is.
class NoEcho {
 public:
  NoEcho() {
    struct termios mode {};
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &mode) != 0) return;
    // The order matters: the mode is saved before held is set, and the restore hook is in place
    // before echo goes off. A signal in between then finds either nothing to do or a complete mode
    // to put back.
    echoOff.saved = mode;
    echoOff.held = true;
    setTerminalRestore(restoreEcho);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  ~NoEcho() {
    // Restored before the hook is removed, so there is no moment when echo is off and a signal
    // could not bring it back.
    restoreEcho();
    setTerminalRestore(nullptr);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;
};

std::string joinedMessages(const std::vector<std::string>& messages) {
  std::string text;
  for (const auto& m : messages) text += m + "\n";
  return text;
}

}  // namespace

// 32-bit FNV-1a: each byte is mixed in by xor before the multiplication, which wraps modulo 2^32
// as unsigned arithmetic does.
std::uint32_t fnv1a32(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// Writes the token and endpoint as they stand, so a caller that logs the text must mask both
// first, as checkCredentialsConfig does.
std::string ProfileConfigV1::String() const {
  json::ObjectWriter j;
  j.text("profile", ProfileName).text("api_endpoint", APIEndpoint).text("auth_token", AuthToken);
  j.boolean("advance_access", AdvanceAccess);
  return j.finish();
}

// At least two characters, a letter first, then letters, digits or hyphens: "dev-1" passes, "d"
// and "1dev" do not. Bytes above 0x7f are refused even where the locale counts them as letters.
bool isValidProfileName(const std::string& name) {
  if (name.size() < 2 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '-') || c > 0x7f) return false;
  }
  return true;
}

std::string validateAPIEndpointValue(const std::string& endpoint) {
  return endpoint.empty() ? kDefaultAPIEndpoint : endpoint;
}

// Refuses blank text, control characters and broken percent escapes, then asks for the scheme http
// or https in upper or lower case. It looks at nothing else in the URL.
bool isValidAPIEndpointURL(const std::string& endpoint) {
  bool blank = true;
  for (unsigned char c : endpoint) {
    if (!std::isspace(c)) blank = false;
    if (c < 0x20 || c == 0x7f) return false;  // not a URL
  }
  if (blank) return false;
  for (std::size_t i = 0; i < endpoint.size(); ++i) {
    if (endpoint[i] != '%') continue;
    if (i + 2 >= endpoint.size() || !std::isxdigit(static_cast<unsigned char>(endpoint[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(endpoint[i + 2]))) {
      return false;
    }
  }
  std::size_t colon = endpoint.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(endpoint[0]))) return false;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(endpoint[i]);
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return false;
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme == "https" || scheme == "http";
}

// Shows the last four characters so that a user can tell tokens apart: "abcdef" becomes sixteen
// stars and "cdef". The number of stars is fixed, so it does not give away the length. A token of
// four characters or fewer would show whole, so it gets stars alone.
std::string maskToken(const std::string& token) {
  if (token.size() <= 4) return "*****";
  return std::string(16, '*') + token.substr(token.size() - 4);
}

// Gathers the messages instead of stopping at the first, so a user sees a bad endpoint and a bad
// token at once. Both values are masked because the messages are printed. Of the token only the
// length of 32 is checked.
std::pair<bool, std::vector<std::string>> validateProfileConfig(const ProfileConfigV1& profile) {
  std::vector<std::string> messages;
  if (!isValidAPIEndpointURL(profile.APIEndpoint)) {
    messages.push_back("URL '" + http::maskUserInfo(profile.APIEndpoint) + "' for profile (" + profile.ProfileName +
                       ") is not valid. Could not parse it.");
  }
  if (profile.AuthToken.size() != 32) {
    messages.push_back("Token '" + maskToken(profile.AuthToken) + "' for profile (" + profile.ProfileName +
                       ") is not valid.");
  }
  return {messages.empty(), messages};
}

errors::Result<ProfileConfigV1> iniSectionToProfileConfigV1(const ini::Section& section) {
  if (!isValidProfileName(section.name())) return errInvalidProfile(section.name());
  ProfileConfigV1 p;
  p.ProfileName = section.name();
  // An empty endpoint is replaced by the default here, so the validation later sees the address
  // that will be used.
  p.APIEndpoint = validateAPIEndpointValue(section.value("api_endpoint"));
  p.AuthToken = section.value("auth_token");
  p.AdvanceAccess = isTrue(section.value("advance_access"));
  // Known from the moment they are read, so that no output shows them.
  addTokenSecret(p.AuthToken);
  addURLSecrets(p.APIEndpoint);
  return p;
}

errors::Result<ProfileConfigV1> loadProfileConfigV1FromFile(const std::string& path, const std::string& name) {
  auto data = fsutil::readFile(path);
  if (!data) return errCredentialsParse(data.error(), path);
  auto doc = ini::parse(*data, ini::Options{.foldNames = true});
  if (!doc) return errCredentialsParse(doc.error(), path);
  auto section = doc->section(name);
  if (!section) return errProfileNotFound(section.error(), name);
  return iniSectionToProfileConfigV1(**section);
}

// The shared lock covers only the lookup and is let go before the file is read, since a
// shared_mutex cannot be upgraded in place. Two threads may therefore both read the file, and the
// later one stores over the earlier. Failures are not cached, so the next call tries again.
errors::Result<ProfileConfigV1> loadProfileConfigV1(const std::string& name) {
  ProfileCache& c = cache();
  std::uint32_t key = fnv1a32(name);
  {
    std::shared_lock guard(c.lock);
    if (auto it = c.entries.find(key); it != c.entries.end()) return it->second;
  }
  if (!isTarnValeCredentialsExists()) return errNoCredentials();
  auto profile = loadProfileConfigV1FromFile(mustGetTarnValeCredentialsPath(), name);
  if (!profile) return profile.error();
  std::unique_lock guard(c.lock);
  c.entries[key] = *profile;
  return profile;
}

// The profile is loaded here, not when the factory is called. Copies of the factory share the one
// result and give it back each time, an error included.
ProfileFactory loadCredentialsProfileFactory(const std::string& name) {
  auto loaded = std::make_shared<errors::Result<ProfileConfigV1>>(loadProfileConfigV1(name));
  return [loaded] { return *loaded; };
}

errors::Error saveProfileConfigV1(const ProfileConfigV1& profile) {
  ProfileCache& c = cache();
  // The cache lock is taken before the file lock, and both are held until the file is written.
  // Code that needs both must keep this order, or two savers could wait for each other.
  std::unique_lock guard(c.lock);
  if (!isValidProfileName(profile.ProfileName)) return errInvalidProfile(profile.ProfileName);

  std::string path = mustGetTarnValeCredentialsPath();
  CredentialsLock held(path);
  if (held.failure()) return held.failure();
  // Stays empty when there is no credentials file yet. Otherwise the parsed file replaces it and
  // carries the other profiles along, since the whole file is written anew below.
  ini::Document doc;
  // A file that exists but cannot be read or parsed is never overwritten.
  if (isTarnValeCredentialsExists()) {
    auto data = fsutil::readFile(path);
    if (!data) return errCredentialsParse(data.error(), path);
    auto parsed = ini::parse(*data, ini::Options{.foldNames = false});
    if (!parsed) return errCredentialsParse(parsed.error(), path);
    doc = std::move(*parsed);
  }
  auto section = doc.addSection(profile.ProfileName);
  if (!section) return errCreateSection(profile.ProfileName);
  const std::pair<const char*, std::string> keys[] = {
      {"api_endpoint", profile.APIEndpoint},
      {"auth_token", profile.AuthToken},
      {"advance_access", profile.AdvanceAccess ? "true" : "false"},
  };
  for (const auto& [key, value] : keys) {
    if ((*section)->set(key, value)) fatalIf(errSilent(), std::string("Failed to set '") + key + "' key.");
  }
  c.entries[fnv1a32(profile.ProfileName)] = profile;
  if (auto err = atomicfile::writeFileAtomic(path, ini::serialize(doc), 0600)) return errors::Wrap(err, path);
  return nullptr;
}

errors::Error saveTarnValeCredentialsProfile(const ProfileConfigV1& profile) {
  if (createTarnValeConfigDir()) {
    auto dir = getTarnValeConfigDir();
    return errors::New(dir ? *dir : std::string(".tarnvale"));
  }
  return saveProfileConfigV1(profile);
}

void checkCredentialsConfig() {
  // With both values configured already, the credentials file is not read at all. With only one of
  // them, both are set from the profile.
  if (configIsSet("api_endpoint") && configIsSet("auth_token")) return;
  std::string name = configString(globalKey("profile"));
  auto profile = loadCredentialsProfileFactory(name)();
  // fatalIf returns only when there is no error, so profile holds a value from here on.
  fatalIf(profile.error(), "Unable to access credentials file.");
  auto [ok, messages] = validateProfileConfig(*profile);
  if (!ok) console::Fatalln(joinedMessages(messages));
  setConfigValue("api_endpoint", profile->APIEndpoint);
  setConfigValue("auth_token", profile->AuthToken);
  setConfigValue("advance_access", profile->AdvanceAccess);
  // Only this copy is masked for the log; the configuration has been given the real values.
  ProfileConfigV1 shown = *profile;
  shown.AuthToken = maskToken(shown.AuthToken);
  shown.APIEndpoint = http::maskUserInfo(shown.APIEndpoint);
  logging::debugf("Profile config used: {}", shown.String());
}

// Leaves an existing file alone. The starter's token is a placeholder, which addTokenSecret skips
// and mainConfigure treats as no token.
void initConfigure() {
  if (isTarnValeCredentialsExists()) return;
  ProfileConfigV1 starter{"default", kDefaultAPIEndpoint, kTokenPlaceholder, false};
  fatalIf(saveTarnValeCredentialsProfile(starter), "Unable to save new credentials.");
  logging::infof("Credentials created in \u2018{}\u2019.", mustGetTarnValeCredentialsPath());
}

// A failed read of an answer is returned as an error, while an invalid value or a failed save ends
// the process here.
errors::Error mainConfigure() {
  std::string name = configString(globalKey("profile"));
  if (!isValidProfileName(name)) fatalIf(errSilent(), "Profile name is not valid.");

  auto loaded = loadCredentialsProfileFactory(name)();
  ProfileConfigV1 record;
  // A failed load is no error here: a profile that does not exist yet starts from the defaults. So
  // does one whose stored name differs from the name asked for.
  if (loaded && loaded->ProfileName == name) {
    record = *loaded;
  } else {
    record = ProfileConfigV1{name, kDefaultAPIEndpoint, "", false};
  }
  if (name != "default") console::Printf("Configuring profile ({}):\n", name);

  console::Printf("Tarnvale API endpoint [{}]: ", http::maskUserInfo(record.APIEndpoint));
  auto endpoint = readAnswer();
  if (!endpoint) return endpoint.error();
  // An empty answer keeps the value shown in brackets; the same holds for the two questions below.
  if (!endpoint->empty()) record.APIEndpoint = *endpoint;

  // Cleared so that the prompt shows None. An empty answer then leaves an empty token, which the
  // length check below refuses.
  if (record.AuthToken == kTokenPlaceholder) record.AuthToken.clear();
  {
    // Before the prompt, so that nothing typed after it shows.
    NoEcho hidden;
    console::Printf("Tarnvale authorization token [{}]: ",
                    record.AuthToken.empty() ? "None" : maskToken(record.AuthToken));
    auto token = readAnswer();
    if (!token) return token.error();
    if (!token->empty()) record.AuthToken = *token;
  }

  console::Printf("Tarnvale advance access (true/false) [{}]: ", record.AdvanceAccess ? "true" : "false");
  auto advance = readAnswer();
  if (!advance) return advance.error();
  if (!advance->empty()) {
    auto value = parseBool(*advance);
    if (!value) {
      console::Fatalln("Advance access setting '" + *advance + "' for profile (" + name + ") is not valid.");
    }
    record.AdvanceAccess = *value;
  }

  // The record is checked before the save, so refused answers leave the file as it was.
  auto [ok, messages] = validateProfileConfig(record);
  if (!ok) console::Fatalln(joinedMessages(messages));
  fatalIf(saveTarnValeCredentialsProfile(record), "Failed to save credentials profile.");
  return nullptr;
}

}  // namespace zv::cmd
