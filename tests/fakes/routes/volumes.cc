// Volumes: storage/volumes is a collection of volume records ("owner/name"
// ids); creating, changing and deleting one changes that collection. The
// contents of a volume are the collection storage/volumes/<id>/objects:
// objects ({"location", "type", "metadata"}) and extra directory levels
// ({"prefix", "in"}: listed at the level "in", so a level can list itself).
// A listing at a prefix gives the objects right below it and the levels one
// further "/" down, sorted by key and paged by the fake's page size through
// continuation_token and the Link header.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"

namespace zv::fakes {

namespace {

using json = nlohmann::json;

constexpr const char* kVolumes = "storage/volumes";
// A volume's id spans two path segments, so handlers join both captures with "/" to get
// "owner/name" back.
constexpr const char* kVolumePath = "/v2/storage/volumes/([^/]+)/([^/]+)";

// One row of a listing, sorted by key: the full location of an object or the full prefix of a
// level, not just the last part of the name.
struct Entry {
  std::string key;
  json record;  // an object, or a level when it has no "location"
};

// What a volume holds, worked out once per level: contents do not change.
class Contents {
 public:
  explicit Contents(FakePlatform& fake) : fake_(fake) {}

  // Reads the volume's records on first use and works out each prefix once, both under mu_.
  // Records added to the objects collection after that are not seen. The shared pointer to const
  // entries lets a caller go on reading after the lock is released.
  std::shared_ptr<const std::vector<Entry>> level(const std::string& volume, const std::string& prefix) {
    std::lock_guard lock(mu_);
    auto& levels = volumes_[volume];
    // The flag, not an empty list, tells whether records were read, so a volume without objects is
    // also read just once.
    if (!levels.loaded) {
      levels.records = fake_.records(std::string(kVolumes) + "/" + volume + "/objects");
      levels.loaded = true;
    }
    auto& found = levels.byPrefix[prefix];
    // Null means not worked out yet. A level with nothing in it is a pointer to an empty vector
    // and is not worked out again.
    if (!found) found = std::make_shared<const std::vector<Entry>>(entriesAt(levels.records, prefix));
    return found;
  }

  std::optional<json> object(const std::string& volume, const std::string& location) {
    // This has to come before the lock below: level() takes mu_ itself, and locking a std::mutex
    // twice on one thread can deadlock.
    auto entries = level(volume, "");  // loads the volume
    std::lock_guard lock(mu_);
    for (const json& r : volumes_[volume].records) {
      // The contains check matters for an empty location: a level record has none, also reads as
      // "", and would match.
      if (r.value("location", "") == location && r.contains("location")) return r;
    }
    return std::nullopt;
  }

 private:
  struct Levels {
    bool loaded = false;
    std::vector<json> records;
    std::map<std::string, std::shared_ptr<const std::vector<Entry>>> byPrefix;
  };

  // Splits the records below a prefix into objects and levels. With prefix "a/", location
  // "a/b.txt" has no further "/" and becomes an object entry, while "a/b/c.txt" has one at index 3
  // and gives the level "a/b/".
  static std::vector<Entry> entriesAt(const std::vector<json>& records, const std::string& prefix) {
    // Many objects can share a level; the map keeps the first record for each key, so a level is
    // listed once.
    std::map<std::string, json> levels;
    std::vector<Entry> entries;
    for (const json& r : records) {
      if (r.contains("location")) {
        const std::string location = r.value("location", "");
        // The prefix is compared as plain text and need not end in "/": "da" also matches
        // "data/x.csv" and gives the level "data/".
        if (!location.starts_with(prefix)) continue;
        const auto slash = location.find('/', prefix.size());
        if (slash == std::string::npos) {
          entries.push_back({location, r});
        } else {
          const std::string level = location.substr(0, slash + 1);
          levels.emplace(level, json{{"prefix", level}});
        }
      } else if (r.value("in", "") == prefix && r.contains("prefix")) {
        // An extra level is listed where its "in" equals the whole prefix asked for. Without "in"
        // it reads as "" and shows up at the top.
        levels.emplace(r.value("prefix", ""), json{{"prefix", r["prefix"]}});
      }
    }
    for (auto& [key, record] : levels) entries.push_back({key, std::move(record)});
    // Puts objects and levels into one order. Paging counts positions in this vector, so the order
    // has to be the same for each page.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return entries;
  }

  FakePlatform& fake_;
  std::mutex mu_;
  std::map<std::string, Levels> volumes_;
};

// Bad JSON becomes null, so the is_object check in the handlers refuses it together with arrays
// and plain values.
json bodyOf(const Request& r) {
  json body = json::parse(r.entry->body, nullptr, false);
  return body.is_discarded() ? json() : body;
}

std::optional<json> findVolume(FakePlatform& fake, const std::string& id) {
  for (json& v : fake.records(kVolumes)) {
    if (v.value("id", "") == id) return v;
  }
  return std::nullopt;
}

Answer volumeNotFound() { return Answer::error(404, 404, "Volume not found."); }

// The raw query without continuation_token, for the next page's link.
std::string queryWithout(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return {};
  const std::string raw = target.substr(q + 1);
  std::string kept;
  // Walks the pairs between "&" signs and keeps them as they were sent, still encoded. From
  // "a=1&continuation_token=3&b=2" it keeps "a=1&b=2". The last pair sets start to raw.size() + 1,
  // which ends the loop; empty pairs are skipped.
  for (std::size_t start = 0; start <= raw.size();) {
    std::size_t end = raw.find('&', start);
    if (end == std::string::npos) end = raw.size();
    const std::string pair = raw.substr(start, end - start);
    if (!pair.empty() && pair.substr(0, pair.find('=')) != name) kept += (kept.empty() ? "" : "&") + pair;
    start = end + 1;
  }
  return kept;
}

Answer listContents(FakePlatform& fake, Contents& contents, const Request& r) {
  const std::string volume = r.captures[0] + "/" + r.captures[1];
  // The record decides whether a volume exists, not the cache: after a deletion its contents may
  // still be cached, but the answer is a 404.
  if (!findVolume(fake, volume)) return volumeNotFound();
  const std::string prefix = r.param("prefix");
  const auto entries = contents.level(volume, prefix);
  const std::size_t size = static_cast<std::size_t>(fake.pageSize());
  std::size_t offset = 0;
  // The token is the position of the next entry as a decimal number. Text that does not start with
  // a number makes std::stoul throw, which serve turns into a 500 answer.
  if (const std::string token = r.param("continuation_token"); !token.empty()) offset = std::stoul(token);

  const std::string base = fake.baseUrl() + "/v2/storage/volumes/" + volume;
  json items = json::array();
  json prefixes = json::array();
  // Objects and levels count together towards the page size. With five entries and a size of 2,
  // the pages start at 0, 2 and 4, and the last holds one entry. An offset past the end gives an
  // empty page.
  for (std::size_t i = offset; i < std::min(entries->size(), offset + size); ++i) {
    const json& e = (*entries)[i].record;
    if (e.contains("location")) {
      json item = e;
      item["volume"] = volume;
      item["href"] = base + "/object?location=" + e.value("location", "");
      items.push_back(std::move(item));
    } else {
      prefixes.push_back({{"href", base + "/list?prefix=" + e.value("prefix", "")},
                          {"prefix", e["prefix"]},
                          {"volume", volume}});
    }
  }
  json body = {{"href", fake.baseUrl() + r.entry->target}, {"limit", size}, {"items", std::move(items)},
               {"prefixes", std::move(prefixes)}, {"truncated", false}, {"links", json::array()}};
  Answer answer = Answer::json(200, json());
  // Strictly less, so a last page that is exactly full gets no token and no link to an empty page.
  if (offset + size < entries->size()) {
    const std::string token = std::to_string(offset + size);
    // The old token is dropped so that the link carries just the new one; the other parameters,
    // such as prefix, go on to the next page.
    const std::string kept = queryWithout(r.entry->target, "continuation_token");
    const std::string next = base + "/list?" + kept + (kept.empty() ? "" : "&") + "continuation_token=" + token;
    body["continuation_token"] = token;
    body["truncated"] = true;
    body["links"] = json::array({{{"next", next}}});
    answer.headers.push_back({"Link", "<" + next + ">;rel=\"next\""});
  }
  // Written last, because the token, truncated and links may have been set just above.
  answer.body = body.dump();
  return answer;
}

}  // namespace

void addVolumesRoutes(FakePlatform& fake) {
  // The two GET handlers below share this cache and keep it alive after the function returns.
  auto contents = std::make_shared<Contents>(fake);

  fake.addRoute("POST", "/v2/storage/volumes", [&fake](const Request& r) {
    const json body = bodyOf(r);
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
      return Answer::error(400, 9000, "Bad request: name is required.");
    }
    // The owner is the fake's current user: "ann" creating "data" gets the id "ann/data".
    const std::string id = fake.currentUser().value("username", "") + "/" + body["name"].get<std::string>();
    if (findVolume(fake, id)) return Answer::error(409, 9101, "Volume already exists.");
    json volume = {{"id", id},
                   {"name", body["name"]},
                   {"description", body.value("description", "")},
                   {"access_mode", body.value("access_mode", "RO")},
                   {"service", body.contains("service") ? body["service"] : json()},
                   {"active", true},
                   {"created_on", "2024-03-13T15:54:03Z"},
                   {"updated_on", "2024-03-13T15:54:03Z"}};
    fake.appendRecord(kVolumes, volume);
    // Set after the record was handed to the collection: the base URL belongs to the answer, not
    // to the volume.
    volume["href"] = fake.baseUrl() + "/v2/storage/volumes/" + id;
    return Answer::json(201, volume);
  });

  fake.addRoute("PATCH", kVolumePath, [&fake](const Request& r) {
    const std::string id = r.captures[0] + "/" + r.captures[1];
    auto volume = findVolume(fake, id);
    if (!volume) return volumeNotFound();
    const json body = bodyOf(r);
    if (!body.is_object()) return Answer::error(400, 9000, "Bad request.");
    // A volume with running jobs is deactivated only when forced.
    if (body.contains("active") && body["active"] == false && volume->value("running_jobs", 0) > 0 &&
        r.param("force") != "true") {
      // Returns before any key is merged, so a refused patch leaves the volume as it was.
      return Answer::error(409, 9102, "Volume has running imports or exports.");
    }
    // Merges each key of the body as it is, null included, and keeps the fields not sent.
    // updated_on is set afterwards, so a value sent for it does not last.
    for (const auto& [key, value] : body.items()) (*volume)[key] = value;
    (*volume)["updated_on"] = "2024-03-14T09:00:00Z";
    fake.putRecord(kVolumes, *volume);
    (*volume)["href"] = fake.baseUrl() + "/v2/storage/volumes/" + id;
    return Answer::json(200, *volume);
  });

  fake.addRoute("DELETE", kVolumePath, [&fake](const Request& r) {
    if (!fake.removeRecord(kVolumes, r.captures[0] + "/" + r.captures[1])) return volumeNotFound();
    return Answer::empty(204);
  });

  fake.addRoute("GET", std::string(kVolumePath) + "/list",
                [&fake, contents](const Request& r) { return listContents(fake, *contents, r); });

  fake.addRoute("GET", std::string(kVolumePath) + "/object", [&fake, contents](const Request& r) {
    const std::string volume = r.captures[0] + "/" + r.captures[1];
    if (!findVolume(fake, volume)) return volumeNotFound();
    auto object = contents->object(volume, r.param("location"));
    // A location that names just a level also ends here, since object() finds only records with a
    // "location".
    if (!object) return Answer::error(404, 404, "Object not found.");
    (*object)["volume"] = volume;
    (*object)["href"] = fake.baseUrl() + "/v2/storage/volumes/" + volume + "/object?location=" + r.param("location");
    return Answer::json(200, *object);
  });
}

}  // namespace zv::fakes
