// The transport every resource object holds: URLs under the REST API and
// the requests made to it. The client and the retrying client implement it.
#pragma once

#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"

namespace zv::tarnvale {

// What a request sends as its body.
class Payload {
 public:
  // Nothing: sent as "null".
  Payload() = default;
  Payload(nlohmann::ordered_json value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Payload(const nlohmann::json& value) : value_(value) {}              // NOLINT(google-explicit-constructor)

  // A value without a JSON form: sent as an empty body.
  static Payload unencodable();
  // JSON text made elsewhere, sent as it is (see rawjson.h).
  static Payload text(std::string json);

  // The JSON text; an encoding of two bytes ({}, [], "") is sent as "{}".
  std::string encode() const;

 private:
  nlohmann::ordered_json value_;
  std::string text_;
  bool encodable_ = true;
};

// An empty byte list, sent as "{}".
Payload emptyPayload();

class apiServerEndpoint {
 public:
  virtual ~apiServerEndpoint() = default;

  // Full URLs from path parts that are already escaped segments (see
  // pathSegment and joinIDPath in urls.h).
  virtual std::string buildRelativeURL(const std::vector<std::string>& parts) const = 0;
  virtual std::string buildRelativeURLWithParams(const std::map<std::string, std::string>& query,
                                                 const std::vector<std::string>& parts) const = 0;

  // Every operation takes a complete URL. The answer is accepted or turned
  // into the failure; `result` is filled from the answer's body.
  virtual errors::Error del(const std::string& url, const Payload& payload) = 0;
  // Gives the next page's URL from the Link header, empty when there is none.
  virtual errors::Result<std::string> get(const std::string& url, const Payload& payload,
                                          const ResultRecord& result) = 0;
  virtual errors::Error patch(const std::string& url, const Payload& payload, const ResultRecord& result) = 0;
  virtual errors::Error post(const std::string& url, const Payload& payload, const ResultRecord& result) = 0;
  virtual errors::Error postNoResponse(const std::string& url, const Payload& payload) = 0;
  virtual errors::Error put(const std::string& url, const Payload& payload, const ResultRecord& result) = 0;
};

// One page of a listing. The page's other keys (href, offset, limit, size,
// links) are not read: paging follows the Link header alone.
template <class Item>
struct collectionPage {
  std::vector<Item> items;
};

template <class Item>
void decodeRecord(ObjectReader& in, collectionPage<Item>& page) {
  in.read("items", page.items);
}

template <class Item>
std::vector<Item> joinPages(std::vector<std::vector<Item>>& pages, std::size_t count) {
  if (pages.size() == 1) return std::move(pages.front());
  std::vector<Item> all;
  all.reserve(count);
  for (auto& items : pages) {
    all.insert(all.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    items = {};
  }
  return all;
}

// "the next page link leads to a page already read".
errors::Error errPageLoop();

// Every record of a listing, page after page as the Link headers lead, each
// turned by `make` into what the listing holds. A failure on any page, a page
// that does not decode, or a next link to a page already read fails the
// whole listing.
template <class Record, class Make = std::identity>
auto listAll(apiServerEndpoint& endpoint, const std::string& url, Make make = {})
    -> errors::Result<std::vector<std::decay_t<std::invoke_result_t<Make&, Record&&>>>> {
  using Item = std::decay_t<std::invoke_result_t<Make&, Record&&>>;
  // Pages are kept apart until the last one, so that each item moves once.
  std::vector<std::vector<Item>> pages;
  std::size_t count = 0;
  auto decodePage = [&pages, &count, &make](const std::string& body) -> errors::Error {
    collectionPage<Record> page;
    if (errors::Error err = decodeBody(body, page)) return err;
    count += page.items.size();
    if constexpr (std::is_same_v<Item, Record>) {
      pages.push_back(std::move(page.items));
    } else {
      std::vector<Item>& items = pages.emplace_back();
      items.reserve(page.items.size());
      for (auto& record : page.items) items.push_back(make(std::move(record)));
    }
    return nullptr;
  };
  std::set<std::string> followed{url};
  std::string body;
  auto next = endpoint.get(url, emptyPayload(), ResultRecord::undecoded(body));
  if (!next) return next.error();
  std::string nextURL = std::move(*next);
  // Each page is decoded while the next one is on its way. What a retry
  // repeats or a transport leaves undone is done here, and only once.
  while (!nextURL.empty()) {
    if (!followed.insert(nextURL).second) return errPageLoop();
    const std::string decoding = std::move(body);
    bool decoded = false;
    errors::Error decodeError;
    auto decodeOnce = [&] {
      if (decoded) return;
      decoded = true;
      decodeError = decodePage(decoding);
    };
    auto after = endpoint.get(nextURL, emptyPayload(), ResultRecord::undecoded(body, decodeOnce));
    decodeOnce();
    if (decodeError) return decodeError;
    if (!after) return after.error();
    nextURL = std::move(*after);
  }
  if (errors::Error err = decodePage(body)) return err;
  return joinPages(pages, count);
}

}  // namespace zv::tarnvale
