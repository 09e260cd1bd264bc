// URLs of the REST API: the endpoint, the API version segment, path parts
// that are already escaped segments, and the query; the next page of a
// listing from the Link header.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::tarnvale {

using QueryValues = std::map<std::string, std::vector<std::string>>;

// The endpoint, "/" unless it ends in one, "v2/" unless its last segment is
// a version (v2, 2.0, with or without a trailing slash), and the parts joined
// by "/" as they are.
std::string buildRelativeURL(std::string_view endpoint, const std::vector<std::string>& parts);
// buildRelativeURL with the entries of query that have a value as its query
// (form encoding, keys in order); a URL that does not parse is returned as it is.
std::string buildRelativeURLWithParams(std::string_view endpoint, const std::map<std::string, std::string>& query,
                                       const std::vector<std::string>& parts);
// "?" and the form encoding of the values, or nothing when there are none.
std::string requestParams(const QueryValues& values);
// The form encoding: keys in order, "k=v" pairs joined by "&", blanks as "+".
std::string encodeQuery(const QueryValues& values);
// The parts joined by "/".
std::string buildAbsoluteURL(const std::vector<std::string>& parts);

// An identifier as one escaped path segment. "", "." and ".." are refused
// with "Invalid identifier `<id>`.", before any request is made.
errors::Result<std::string> pathSegment(std::string_view id);
// Each "/"-separated piece of an identifier (a project id "owner/name") as
// its own escaped segment, joined by "/"; refused as above when any piece is
// "", "." or "..".
errors::Result<std::string> joinIDPath(std::string_view id);
// An owner/name identifier (a project or a volume id) as two escaped
// segments: the first "/" separates them, and any later one is escaped with
// the name, so that the id names nothing but its resource. Refused as above
// when either is "", "." or ".."; an id without "/" is one segment.
errors::Result<std::string> ownerNamePath(std::string_view id);

// The next page's URL in a Link header: the first match of <.*>;rel="next"
// (greedy, no blank before rel) without its "<" and `>;rel="next"`; empty
// when nothing matches.
std::string nextPageURL(std::string_view link);

inline constexpr std::string_view kMask = "*****";
// The URL with the value of each "password" query parameter replaced by kMask
// and its user information masked (http::maskUserInfo).
std::string maskPasswordInURL(std::string_view url);
// The value of each "password" query parameter of the URL, as written.
std::vector<std::string> passwordQueryValues(std::string_view url);

}  // namespace zv::tarnvale
