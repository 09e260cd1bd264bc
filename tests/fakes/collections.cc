// Collections: records served as paged listings (offset and limit, the next
// page named by the Link header) and one by one by their name.
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"
#include "fakes/platform_impl.h"

namespace zv::fakes {
namespace {

using nlohmann::json;

// A record is named by its id; a membership, which has none, by its username.
std::optional<std::string> nameOf(const json& record) {
  // The keys are tried in this order, so a record holding both is named by its id. An id that is
  // not a string, such as the number 7, is passed over and the username is tried instead.
  for (const char* key : {"id", "username"}) {
    const auto it = record.find(key);
    if (it != record.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

// The values stay raw text here and are parsed in page(), so a malformed one becomes a 400 answer.
// An absent parameter stays nullopt, which keeps it apart from an empty one, and that is refused.
detail::PageQuery queryOf(const httplib::Request& req) {
  detail::PageQuery query;
  if (req.has_param("offset")) query.offset = req.get_param_value("offset");
  if (req.has_param("limit")) query.limit = req.get_param_value("limit");
  return query;
}

// The same query taken from a Request, whose parameters are a plain list: of repeated names the
// first one counts.
detail::PageQuery queryOf(const Request& request) {
  detail::PageQuery query;
  for (const Header& p : request.params) {
    if (p.name == "offset" && !query.offset) query.offset = p.value;
    if (p.name == "limit" && !query.limit) query.limit = p.value;
  }
  return query;
}

}  // namespace

// Yields nullopt, not a 404, when the path names neither a collection nor a record, so the caller
// decides what to answer. It takes mu for the whole lookup, since page() and findRecord() read
// shared state without locking.
std::optional<Answer> FakePlatform::Impl::serveCollection(const std::string& path, const httplib::Request& req) {
  if (!path.starts_with("/v2/")) return std::nullopt;
  std::string rel = path.substr(4);
  // Only one trailing slash is dropped, so "/v2/users/" and "/v2/users" both look up "users".
  if (rel.ends_with('/')) rel.pop_back();

  std::lock_guard lock(mu);
  // An exact collection path is tried first, so a listing wins over a record whose path would read
  // the same.
  if (const auto it = collections.find(rel); it != collections.end()) return page(it->first, it->second, req.target, queryOf(req));
  // The longest collection path that leads the path names the collection;
  // the rest is the id, which may itself hold a "/".
  for (size_t cut = rel.rfind('/'); cut != std::string::npos && cut > 0; cut = rel.rfind('/', cut - 1)) {
    const std::string collection = rel.substr(0, cut);
    if (const json* record = findRecord(collection, rel.substr(cut + 1))) {
      return Answer::json(200, withHref(*record, collection));
    }
  }
  return std::nullopt;
}

// Builds one page from records that are either stored or handed in by pagedAnswer(). The caller
// must hold mu. Bad parameters are refused before pageFault() is asked, so such requests never
// reach it.
Answer FakePlatform::Impl::page(const std::string& collection, const std::vector<json>& records,
                                const std::string& target, const detail::PageQuery& query) const {
  long offset = 0;
  long limit = pageSize;
  if (query.offset) {
    const auto value = detail::parseCount(*query.offset);
    if (!value) return Answer::error(400, 400, "Invalid value of the offset parameter.");
    offset = *value;
  }
  if (query.limit) {
    const auto value = detail::parseCount(*query.limit);
    // Zero is refused because the page number below divides by limit.
    if (!value || *value == 0) return Answer::error(400, 400, "Invalid value of the limit parameter.");
    // A larger limit is cut down, not refused: with a page size of 100, a limit of 500 becomes
    // 100, and the body and the next link report 100.
    limit = std::min(*value, pageSize);
  }
  // Pages count from 1 by where the offset falls: with a limit of 20, offsets 40 and 50 both lie
  // on page 3.
  if (auto fault = pageFault(collection, offset / limit + 1)) return *fault;

  const long total = static_cast<long>(records.size());
  json items = json::array();
  // An offset at or beyond the total leaves the items empty and the answer has no next link.
  for (long i = offset; i < std::min(total, offset + limit); ++i) items.push_back(withHref(records[i], collection));

  const std::string rawPath = detail::pathOfTarget(target);
  json body = {{"href", baseUrl() + target}, {"offset", offset}, {"limit", limit}, {"size", items.size()}};
  Answer answer;
  // With 45 records and a limit of 20, offset 20 links to offset 40, and offset 40 links nowhere
  // because 60 is past the end.
  if (offset + limit < total) {
    // Keep the caller's other parameters exactly as they came.
    std::string next;
    const std::string rawQuery = detail::queryOfTarget(target);
    // Each round handles one pair of the undecoded query, and start moves past the end after the
    // last one. From "type=a&offset=0&x=1" it keeps "type=a&x=1&", to which the new offset and
    // limit are added.
    for (size_t start = 0; start <= rawQuery.size();) {
      size_t end = rawQuery.find('&', start);
      if (end == std::string::npos) end = rawQuery.size();
      const std::string pair = rawQuery.substr(start, end - start);
      const std::string key = pair.substr(0, pair.find('='));
      if (!pair.empty() && key != "offset" && key != "limit") next += pair + "&";
      start = end + 1;
    }
    next += "offset=" + std::to_string(offset + limit) + "&limit=" + std::to_string(limit);
    next = baseUrl() + rawPath + "?" + next;
    // No blank before rel: the client's pattern is <.*>;rel="next".
    answer.headers.push_back({"Link", "<" + next + ">;rel=\"next\""});
    body["links"] = json::array({{{"href", next}, {"rel", "next"}, {"method", "GET"}}});
  }
  // Moved only now, since the size in the body was read from items earlier.
  body["items"] = std::move(items);
  answer.body = body.dump();
  return answer;
}

// Works on its own copy, so the stored record never gains the link. An href already present is
// kept, and a record without a name gets none.
json FakePlatform::Impl::withHref(json record, const std::string& collection) const {
  if (!record.contains("href")) {
    if (const auto name = nameOf(record)) record["href"] = baseUrl() + "/v2/" + collection + "/" + *name;
  }
  return record;
}

// A linear scan in which the first match wins. The pointer leads into the stored vector, so use it
// only under mu and before records are added or removed.
const json* FakePlatform::Impl::findRecord(const std::string& collection, const std::string& id) const {
  const auto it = collections.find(collection);
  if (it == collections.end()) return nullptr;
  for (const json& record : it->second) {
    // A nameless record gives nullopt, which equals no id, not even an empty one.
    if (nameOf(record) == id) return &record;
  }
  return nullptr;
}

json* FakePlatform::Impl::findRecord(const std::string& collection, const std::string& id) {
  // as_const picks the const overload; without it this function would call itself without end.
  return const_cast<json*>(std::as_const(*this).findRecord(collection, id));
}

// Replaces any collection already at this path. Give the path as serveCollection() looks it up:
// without the leading "/v2/" and without a trailing slash.
void FakePlatform::addCollection(std::string path, std::vector<nlohmann::json> records) {
  std::lock_guard lock(impl_->mu);
  impl_->collections[std::move(path)] = std::move(records);
}

void FakePlatform::setPageSize(int pageSize) {
  // The page size caps limit, by which page() divides, so it must never be zero.
  if (pageSize < 1) throw std::invalid_argument("fake platform: page size below 1");
  std::lock_guard lock(impl_->mu);
  impl_->pageSize = pageSize;
}

// Gives copies as stored, without the href that record() adds; an unknown path gives an empty
// list.
std::vector<nlohmann::json> FakePlatform::records(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->collections.find(path);
  return it == impl_->collections.end() ? std::vector<json>{} : it->second;
}

std::optional<nlohmann::json> FakePlatform::record(const std::string& path, const std::string& id) const {
  std::lock_guard lock(impl_->mu);
  const json* found = impl_->findRecord(path, id);
  if (!found) return std::nullopt;
  return impl_->withHref(*found, path);
}

// Overwrites the whole record in place, with no merging, so its position in the listing stays. If
// the new record has another name, the old id no longer finds it.
bool FakePlatform::replaceRecord(const std::string& path, const std::string& id, nlohmann::json record) {
  std::lock_guard lock(impl_->mu);
  json* found = impl_->findRecord(path, id);
  if (!found) return false;
  *found = std::move(record);
  return true;
}

// Creates the collection if needed and does not look for duplicates: with two records of one name,
// lookups find the earlier.
void FakePlatform::appendRecord(const std::string& path, nlohmann::json record) {
  std::lock_guard lock(impl_->mu);
  impl_->collections[path].push_back(std::move(record));
}

void FakePlatform::putRecord(const std::string& collection, nlohmann::json record) {
  std::lock_guard lock(impl_->mu);
  // The name must be read before record is moved from. A record without one cannot match and is
  // appended.
  const auto name = nameOf(record);
  if (json* found = name ? impl_->findRecord(collection, *name) : nullptr) {
    *found = std::move(record);
    return;
  }
  impl_->collections[collection].push_back(std::move(record));
}

// Removes only the first match. A collection emptied this way remains and still serves an empty
// listing.
bool FakePlatform::removeRecord(const std::string& path, const std::string& id) {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->collections.find(path);
  if (it == impl_->collections.end()) return false;
  auto& records = it->second;
  const auto found = std::find_if(records.begin(), records.end(), [&](const json& r) { return nameOf(r) == id; });
  if (found == records.end()) return false;
  records.erase(found);
  return true;
}

// Pages over the given records, not stored ones; collection serves only to build their hrefs and
// to look up page faults. The query comes from the request's parameters.
Answer FakePlatform::pagedAnswer(const Request& request, const std::string& collection,
                                 const std::vector<nlohmann::json>& records) const {
  std::lock_guard lock(impl_->mu);
  return impl_->page(collection, records, request.entry ? request.entry->target : request.path, queryOf(request));
}

int FakePlatform::pageSize() const {
  std::lock_guard lock(impl_->mu);
  return static_cast<int>(impl_->pageSize);
}

}  // namespace zv::fakes
