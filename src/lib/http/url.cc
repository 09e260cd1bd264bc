/*
 * Splits URL text into its parts, joins them again, resolves references against a base, and
 * escapes, unescapes and masks text for URLs. URL::parse and URL::resolve both start from
 * parseReference, which cuts off fragment, scheme, query and authority in that order, leaves the
 * rest as the path, and hands the authority to parseAuthority; both end with checkAbsolute. Parts
 * keep their escapes as written, so string() joins them without escaping anew. Two things do
 * change on the way in: the scheme becomes lower case, and an IPv6 host loses its brackets, which
 * hostPort() puts back.
 */
#include <algorithm>

#include <fmt/core.h>

#include "lib/http/http.h"
#include "lib/text/text.h"

namespace zv::http {

namespace {

// Compares ASCII ranges, so the answer does not depend on the locale and bytes of multi-byte
// characters are not letters.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
using text::hexValue;
using text::isDigit;
using text::isHexDigit;
// Serves two ends: parseAuthority accepts these characters in user info and host, and escape()
// copies them unchanged.
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// The first malformed escape ("%zz", "%4", "%"), or empty when all are well formed.
std::string_view badEscape(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // An escape needs two more bytes: in "%4" with i = 0, i + 2 equals the size 2, so it is
    // malformed. substr stops at the end of the text, so a short escape is returned as far as it
    // goes.
    if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) return s.substr(i, 3);
    i += 2;
  }
  return {};
}

// A reference as written, before it is resolved: which parts were present.
struct Reference {
  URL url;
  bool hasScheme = false;
  bool hasAuthority = false;
  // "a?" and "a" both leave rawQuery empty; resolve() needs this flag to tell them apart.
  bool hasQuery = false;
};

errors::Error parseError(std::string_view text, std::string_view reason) {
  return errors::New(fmt::format("parse \"{}\": {}", text, reason));
}

// Fills userInfo, host and port from the text between "//" and the path. whole is the complete
// input and is used just for error messages. On an error, url may already hold some of the parts.
errors::Error parseAuthority(std::string_view whole, std::string_view authority, URL& url) {
  // The split is at the last "@". An earlier one falls into the user info, where the loop below
  // refuses it, so "a@b@h" is an error.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view user = authority.substr(0, at);
    for (char c : user) {
      // "%" passes here because badEscape judges it next. Bytes from 0x80 up are accepted as they
      // stand; the cast matters where char is signed, since they would be negative there.
      if (!isUnreserved(c) && !isSubDelim(c) && c != ':' && c != '%' && static_cast<unsigned char>(c) < 0x80) {
        return parseError(whole, "net/url: invalid userinfo");
      }
    }
    if (auto bad = badEscape(user); !bad.empty()) return parseError(whole, fmt::format("invalid URL escape \"{}\"", bad));
    url.userInfo = std::string(user);
    authority.remove_prefix(at + 1);
  }
  std::string_view portPart;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return parseError(whole, "missing ']' in host");
    std::string_view literal = authority.substr(1, close - 1);
    if (literal.empty() || literal.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
        literal.find(':') == std::string_view::npos) {
      return parseError(whole, fmt::format("invalid IPv6 host \"{}\"", literal));
    }
    url.host = std::string(literal);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      return parseError(whole, fmt::format("invalid port \"{}\" after host", rest));
    }
    portPart = rest;
  } else {
    // With several colons the last one begins the port: "a:b:80" gives the host "a:b", which then
    // fails on its ":". Without a colon, substr(0, npos) takes the whole authority.
    auto colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) portPart = authority.substr(colon);
    for (char c : host) {
      if (!isUnreserved(c) && !isSubDelim(c) && c != '%' && static_cast<unsigned char>(c) < 0x80) {
        return parseError(whole, fmt::format("invalid character \"{}\" in host name", std::string(1, c)));
      }
    }
    if (auto bad = badEscape(host); !bad.empty()) return parseError(whole, fmt::format("invalid URL escape \"{}\"", bad));
    url.host = std::string(host);
  }
  if (!portPart.empty()) {
    // A lone ":" leaves no digits, which counts as no port given.
    std::string_view digits = portPart.substr(1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return parseError(whole, fmt::format("invalid port \"{}\" after host", portPart));
    }
    url.port = std::string(digits);
  }
  return nullptr;
}

// Fills ref, which starts empty, in place: the URL is not moved on its way out.
errors::Error parseReference(std::string_view text, Reference& ref) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return parseError(text, "net/url: invalid control character in URL");
    if (c == ' ') return parseError(text, "invalid character \" \" in URL");
  }
  std::string_view rest = text;
  // The fragment goes first because "?", "/" and ":" after a "#" belong to it and must not steer
  // the later cuts.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    ref.url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
    if (auto bad = badEscape(ref.url.fragment); !bad.empty()) {
      return parseError(text, fmt::format("invalid URL escape \"{}\"", bad));
    }
  }
  // A scheme is a letter followed by letters, digits, "+", "-" or "." up to a ":".
  auto firstStop = rest.find_first_of(":/?");
  // A colon counts only if it comes before the first "/" or "?". "a/b:c" is therefore a plain
  // path, while "1a:b" is refused rather than read as one.
  if (firstStop != std::string_view::npos && rest[firstStop] == ':') {
    std::string_view scheme = rest.substr(0, firstStop);
    bool valid = !scheme.empty() && isAlpha(scheme.front()) &&
                 std::all_of(scheme.begin(), scheme.end(), [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
    if (scheme.empty()) return parseError(text, "missing protocol scheme");
    if (!valid) return parseError(text, "first path segment in URL cannot contain colon");
    ref.url.scheme.assign(scheme);
    for (char& c : ref.url.scheme) c = text::lower(c);
    ref.hasScheme = true;
    rest.remove_prefix(firstStop + 1);
  }
  // The query is cut before the authority is looked for, so in "//h?x=/y" the slash does not end
  // the host, which stays "h".
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    ref.url.rawQuery = std::string(rest.substr(question + 1));
    ref.hasQuery = true;
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (auto err = parseAuthority(text, authority, ref.url)) return err;
    ref.hasAuthority = true;
  }
  if (auto bad = badEscape(rest); !bad.empty()) return parseError(text, fmt::format("invalid URL escape \"{}\"", bad));
  ref.url.path.assign(rest);
  return nullptr;
}

// Other schemes may go without a host, as "mailto:a" does.
errors::Error checkAbsolute(std::string_view text, const URL& url) {
  if ((url.scheme == "http" || url.scheme == "https") && url.host.empty()) return parseError(text, "missing host");
  return nullptr;
}

// Drops "." and ".." segments of a path (RFC 3986, 5.2.4).
std::string removeDotSegments(std::string_view path) {
  // Moves one segment at a time from in to out, and each pass shortens in, so the loop ends.
  // "/a/b/../c" puts "/a" and "/b" in out, then "/../c" becomes "/c" and takes "/b" back, giving
  // "/a/c".
  std::string in(path);
  std::string out;
  auto dropLastSegment = [&out] {
    auto slash = out.rfind('/');
    out.resize(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      // Three of the four characters go, so the second slash stays to begin the next segment. With
      // out already empty, dropLastSegment changes nothing: "/../a" gives "/a".
      in.erase(0, 3);
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search starts at 1 so that a leading slash stays with its segment.
      auto next = in.find('/', 1);
      out += in.substr(0, next);
      in.erase(0, next == std::string::npos ? in.size() : next);
    }
  }
  return out;
}

std::string escape(std::string_view text, bool blankAsPlus) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isUnreserved(c)) {
      out += c;
    } else if (c == ' ' && blankAsPlus) {
      out += '+';
    } else {
      // Unsigned, so that the shift yields 0 to 15 for bytes from 0x80 up as well; a negative char
      // would index outside digits.
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    }
  }
  return out;
}

}  // namespace

errors::Result<URL> URL::parse(std::string_view text) {
  Reference ref;
  if (auto err = parseReference(text, ref)) return err;
  if (!ref.hasScheme) return parseError(text, "missing protocol scheme");
  if (auto err = checkAbsolute(text, ref.url)) return err;
  // A member of a local variable is not moved implicitly on return, hence the explicit move.
  return std::move(ref.url);
}

// A colon in the host can only mean an IPv6 address after parsing, and needs its brackets back:
// "::1" with port "8443" gives "[::1]:8443".
std::string URL::hostPort() const {
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!port.empty()) out += ":" + port;
  return out;
}

std::string URL::effectivePort() const {
  if (!port.empty()) return port;
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return "";
}

bool URL::sameOrigin(const URL& other) const {
  return scheme == other.scheme && effectivePort() == other.effectivePort() && text::equalFold(host, other.host);
}

std::string URL::string() const {
  std::string out = scheme + ":";
  if (!host.empty() || !userInfo.empty() || !port.empty() || path.starts_with("/")) {
    out += "//";
    if (!userInfo.empty()) out += userInfo + "@";
    out += hostPort();
    if (!path.empty() && path.front() != '/') out += "/";
  }
  out += path;
  if (!rawQuery.empty()) out += "?" + rawQuery;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

errors::Result<URL> URL::resolve(std::string_view reference) const {
  Reference ref;
  if (auto err = parseReference(reference, ref)) return err;
  URL target;
  if (ref.hasScheme) {
    target = std::move(ref.url);
    target.path = removeDotSegments(target.path);
  } else {
    target.scheme = scheme;
    if (ref.hasAuthority) {
      // A reference with its own authority takes nothing but the scheme from the base, so the
      // base's user info does not travel to another host.
      target.userInfo = ref.url.userInfo;
      target.host = ref.url.host;
      target.port = ref.url.port;
      target.path = removeDotSegments(ref.url.path);
      target.rawQuery = ref.url.rawQuery;
    } else {
      target.userInfo = userInfo;
      target.host = host;
      target.port = port;
      if (ref.url.path.empty()) {
        target.path = path;
        // "?" alone replaces the base query with an empty one; a reference without "?" keeps it.
        target.rawQuery = ref.hasQuery ? ref.url.rawQuery : rawQuery;
      } else {
        if (ref.url.path.front() == '/') {
          target.path = removeDotSegments(ref.url.path);
        } else {
          // Merge: the base path up to its last "/", or "/" for a host without a path.
          std::string merged = path.empty() && !host.empty() ? "/" : path.substr(0, path.rfind('/') + 1);
          target.path = removeDotSegments(merged + ref.url.path);
        }
        target.rawQuery = ref.url.rawQuery;
      }
    }
  }
  // With a scheme, the fragment already moved along with the whole URL. The base's own fragment is
  // never inherited.
  if (!ref.hasScheme) target.fragment = std::move(ref.url.fragment);
  if (auto err = checkAbsolute(reference, target)) return err;
  return target;
}

std::string maskUserInfo(std::string_view url) {
  const auto scheme = url.find("://");
  const std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  // Limits the search to the authority, so an "@" in a path or query is not taken for the end of
  // user info.
  const std::size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
  const auto at = url.substr(0, hostEnd).rfind('@');
  if (at == std::string_view::npos || at < hostStart) return std::string(url);
  const auto userInfo = url.substr(hostStart, at - hostStart);
  const std::string_view masked = userInfo.find(':') == std::string_view::npos ? "*****" : "*****:*****";
  return std::string(url.substr(0, hostStart)).append(masked).append(url.substr(at));
}

// "/" is escaped too, which keeps the text within one segment: "a b/c" gives "a%20b%2Fc".
std::string pathSegmentEscape(std::string_view text) { return escape(text, false); }

std::string queryEscape(std::string_view text) { return escape(text, true); }

// Undoes queryEscape. An incomplete escape is no error: "a+b%2" gives "a b%2".
std::string queryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      // A malformed escape is kept as written.
      out += c;
    }
  }
  return out;
}

}  // namespace zv::http
