/*
 * Builds request URLs and escaped paths, finds the next page in a Link header and masks passwords
 * in URLs. Identifiers go through pathSegment, joinIDPath or ownerNamePath, which escape them and
 * refuse empty and dot segments; buildRelativeURL joins its parts as given, so escaping has to
 * come first. Both password functions walk the query with forEachQueryPair and so agree on which
 * pairs hold one.
 */
#include "tarnvale/urls.h"

#include <fmt/core.h>

#include "lib/http/http.h"
#include "lib/text/text.h"

namespace zv::tarnvale {

namespace {

using text::isDigit;

// The endpoint ends in "/(\d+\.|v)\d+/?".
bool endsInVersion(std::string_view endpoint) {
  // Matched from the end backwards: "/v2/" and "/1.0" pass, while "/2" fails for want of a "v" or
  // a point before the digits.
  std::string_view s = endpoint;
  if (!s.empty() && s.back() == '/') s.remove_suffix(1);
  std::size_t end = s.size();
  while (end > 0 && isDigit(s[end - 1])) --end;
  if (end == s.size() || end == 0) return false;
  if (s[end - 1] == 'v') return end >= 2 && s[end - 2] == '/';
  if (s[end - 1] != '.') return false;
  std::size_t start = end - 1;
  while (start > 0 && isDigit(s[start - 1])) --start;
  // Needs a digit between the slash and the point, so "/.0" fails.
  return start < end - 1 && start > 0 && s[start - 1] == '/';
}

errors::Error invalidIdentifier(std::string_view id) {
  return errors::New(fmt::format("Invalid identifier `{}`.", id));
}

// An empty segment would turn tasks/{id} into tasks/, and "." or ".." may be resolved away when
// the URL is normalised, so that another resource is addressed.
bool isDotSegment(std::string_view s) { return s.empty() || s == "." || s == ".."; }

}  // namespace

std::string buildRelativeURL(std::string_view endpoint, const std::vector<std::string>& parts) {
  std::string url(endpoint);
  if (url.empty() || url.back() != '/') url += '/';
  // The default version goes in only when the endpoint names none: "host/api" with tasks gives
  // "host/api/v2/tasks", "host/v3" gives "host/v3/tasks".
  if (!endsInVersion(endpoint)) url += "v2/";
  return url + text::join(parts, "/");
}

std::string buildRelativeURLWithParams(std::string_view endpoint, const std::map<std::string, std::string>& query,
                                       const std::vector<std::string>& parts) {
  std::string base = buildRelativeURL(endpoint, parts);
  auto url = http::URL::parse(base);
  if (!url) return base;
  QueryValues values;
  for (const auto& [key, value] : query) {
    // A parameter with an empty value is left out, key and all.
    if (!value.empty()) values[key].push_back(value);
  }
  url->rawQuery = encodeQuery(values);
  return url->string();
}

// A key with several values is repeated, as in "a=1&a=2"; an empty value keeps its "=", and a key
// with an empty list adds nothing.
std::string encodeQuery(const QueryValues& values) {
  std::string out;
  for (const auto& [key, list] : values) {
    const std::string k = http::queryEscape(key);
    for (const auto& value : list) {
      if (!out.empty()) out += '&';
      out += k + "=" + http::queryEscape(value);
    }
  }
  return out;
}

std::string requestParams(const QueryValues& values) {
  std::string query = encodeQuery(values);
  return query.empty() ? std::string() : "?" + query;
}

std::string buildAbsoluteURL(const std::vector<std::string>& parts) { return text::join(parts, "/"); }

errors::Result<std::string> pathSegment(std::string_view id) {
  if (isDotSegment(id)) return invalidIdentifier(id);
  return http::pathSegmentEscape(id);
}

errors::Result<std::string> joinIDPath(std::string_view id) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto slash = id.find('/', pos);
    const std::string_view piece = id.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    // A leading, trailing or doubled slash leaves an empty piece, so "a//b" is refused as a whole.
    if (isDotSegment(piece)) return invalidIdentifier(id);
    if (!out.empty()) out += '/';
    out += http::pathSegmentEscape(piece);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return out;
}

// Splits at the first slash only: "a/b/c" has the owner "a" and the name "b/c", which is escaped
// as one segment.
errors::Result<std::string> ownerNamePath(std::string_view id) {
  const auto slash = id.find('/');
  if (slash == std::string_view::npos) return pathSegment(id);
  const std::string_view owner = id.substr(0, slash), name = id.substr(slash + 1);
  if (isDotSegment(owner) || isDotSegment(name)) return invalidIdentifier(id);
  return http::pathSegmentEscape(owner) + "/" + http::pathSegmentEscape(name);
}

std::string nextPageURL(std::string_view link) {
  static constexpr std::string_view kNext = ">;rel=\"next\"";
  // As the regular expression would: the leftmost "<" that a `>;rel="next"`
  // follows on the same line, up to the last such ending on that line.
  // A "<" without that ending after it leaves none for any later "<" of its
  // line either, so the search goes on at the next line: one pass in all.
  for (std::size_t open = link.find('<'); open != std::string_view::npos; open = link.find('<', open)) {
    const std::size_t lineEnd = std::min(link.find('\n', open), link.size());
    const std::string_view rest = link.substr(open + 1, lineEnd - open - 1);
    if (const auto end = rest.rfind(kNext); end != std::string_view::npos) return std::string(rest.substr(0, end));
    // At the end of the text the next find starts at its size and returns npos, which ends the
    // loop.
    open = lineEnd;
  }
  return {};
}

namespace {

// Calls each(pair, eq, more) for every pair of the URL's query in turn, eq
// being the place of its "=" when the pair's name is "password", else npos,
// and more whether a pair follows; returns where the query ends (npos
// without a query).
template <class Each>
std::size_t forEachQueryPair(std::string_view url, Each each) {
  const auto q = url.find('?');
  if (q == std::string_view::npos) return std::string_view::npos;
  const auto hash = url.find('#', q);
  const std::size_t queryEnd = hash == std::string_view::npos ? url.size() : hash;
  // The bound is inclusive so that an empty last pair is visited too: "u?a&" yields "a" and then
  // an empty pair, and a caller can rebuild the query exactly.
  for (std::size_t pos = q + 1; pos <= queryEnd;) {
    // Capped at the query's end, so an "&" in the fragment separates nothing.
    const std::size_t amp = std::min(url.find('&', pos), queryEnd);
    const std::string_view pair = url.substr(pos, amp - pos);
    const auto eq = pair.find('=');
    // The name is unescaped before it is compared, so "pass%77ord" counts as well.
    const bool password = eq != std::string_view::npos && http::queryUnescape(pair.substr(0, eq)) == "password";
    each(pair, password ? eq : std::string_view::npos, amp < queryEnd);
    pos = amp + 1;
  }
  return queryEnd;
}

}  // namespace

std::string maskPasswordInURL(std::string_view given) {
  const std::string whole = http::maskUserInfo(given);
  const std::string_view url = whole;
  // Without a "?" npos + 1 wraps to 0 and out starts empty; it is then dropped, as whole is
  // returned.
  std::string out(url.substr(0, url.find('?') + 1));
  const std::size_t queryEnd = forEachQueryPair(url, [&out](std::string_view pair, std::size_t eq, bool more) {
    if (eq != std::string_view::npos) {
      out.append(pair.substr(0, eq + 1)).append(kMask);
    } else {
      out.append(pair);
    }
    if (more) out += '&';
  });
  if (queryEnd == std::string_view::npos) return whole;
  // What follows the query, that is the fragment with its "#", or nothing.
  out.append(url.substr(queryEnd));
  return out;
}

std::vector<std::string> passwordQueryValues(std::string_view url) {
  std::vector<std::string> values;
  forEachQueryPair(url, [&values](std::string_view pair, std::size_t eq, bool) {
    // Values are given as they stand in the URL, still escaped, and empty ones are skipped.
    if (eq != std::string_view::npos && eq + 1 < pair.size()) values.emplace_back(pair.substr(eq + 1));
  });
  return values;
}

}  // namespace zv::tarnvale
