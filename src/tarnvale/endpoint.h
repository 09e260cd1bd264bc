// The transport every resource object holds: URLs under the REST API and
// the requests made to it. The client and the retrying client implement it.
#pragma once

#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"

namespace zv::tarnvale {

// What a request sends as its body.
class Payload {
 public:
  // Nothing: sent as "null".
  Payload() = default;

  // A value without a JSON form: sent as an empty body.
  static Payload unencodable();
  // JSON text made elsewhere, sent as it is: the request bodies are written
  // by a json::ObjectWriter with Markup::Kept (see lib/json/writer.h).
  static Payload text(std::string json);

  // The JSON text; an encoding of two bytes ({}, [], "") is sent as "{}".
  std::string encode() const;

 private:
  std::string text_ = "null";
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
void decodeRecord(CaseBlindObjectReader& in, collectionPage<Item>& page) {
  in.read("items", page.items);
}

// What a listing hands each of its items to, as the item's page is decoded.
template <class Item>
using Listed = std::function<void(const Item&)>;

// "the next page link leads to a page already read".
errors::Error errPageLoop();

// The pages of a listing, page after page as the Link headers lead, each
// body handed to decodePage, on the caller's thread, as it comes. The pages
// after the first are fetched on a thread of their own while the caller's
// decodes the ones before, so that a page's decoding and the next one's
// transfer take their time side by side: page n is asked for once page n-2
// is decoded. A failure on any page, a failure of decodePage, or a next link
// to a page already read ends the listing with it, in page order: a failure
// of decodePage is reported before a failure of the page asked for
// meanwhile, a loop before the page that leads into it is decoded, and
// nothing more is asked for after a failure. What decodePage or a request
// throws comes out here. decodePage may keep the body's text (move it out).
errors::Error forEachPage(apiServerEndpoint& endpoint, const std::string& url,
                          const std::function<errors::Error(std::string& body)>& decodePage);

// Every record of a listing (see forEachPage), each handed to `each` (called
// with a Record&&, on the caller's thread) as its page is decoded. A page
// that does not decode fails the listing as a page that fails does, after
// the items of the pages before it were handed over: a caller that shows all
// or nothing keeps what it was given until the listing is done.
template <class Record, class Each>
errors::Error forEachListed(apiServerEndpoint& endpoint, const std::string& url, Each&& each) {
  collectionPage<Record> page;
  // One document reads every page: its buffers, as large as a page's, are
  // not made and freed again for each.
  json::JSONDocument document;
  return forEachPage(endpoint, url, [&page, &document, &each](std::string& body) -> errors::Error {
    page.items.clear();
    if (errors::Error err = decodeOwnedBody(std::move(body), page, document)) return err;
    for (auto& record : page.items) each(std::move(record));
    return nullptr;
  });
}

// forEachListed for a resource listing: each record turned by `make` into the
// resource (a pointer to an Item) that `each` is given.
template <class Record, class Item, class Make>
errors::Error eachListed(apiServerEndpoint& endpoint, const std::string& url, const Listed<Item>& each, Make make) {
  return forEachListed<Record>(endpoint, url, [&each, &make](Record&& record) { each(*make(std::move(record))); });
}

// Every record of a listing, in order, each turned by `make` into what the
// listing holds (see forEachListed for how pages fail). Each page's share is
// kept apart until the last page has come, and then all are moved once into
// a list of their exact number: one list grown item by item would be moved
// into fresh memory of twice its size at each doubling.
template <class Record, class Make = std::identity>
auto listAll(apiServerEndpoint& endpoint, const std::string& url, Make make = {})
    -> errors::Result<std::vector<std::decay_t<std::invoke_result_t<Make&, Record&&>>>> {
  using Held = std::decay_t<std::invoke_result_t<Make&, Record&&>>;
  std::vector<std::vector<Held>> pages;
  std::size_t count = 0;
  collectionPage<Record> page;
  json::JSONDocument document;
  errors::Error err = forEachPage(endpoint, url, [&](std::string& body) -> errors::Error {
    page.items.clear();
    if (errors::Error decodeError = decodeOwnedBody(std::move(body), page, document)) return decodeError;
    count += page.items.size();
    if constexpr (std::is_same_v<Make, std::identity> && std::is_same_v<Held, Record>) {
      pages.push_back(std::exchange(page.items, {}));
    } else {
      auto& held = pages.emplace_back();
      held.reserve(page.items.size());
      for (auto& record : page.items) held.push_back(make(std::move(record)));
    }
    return nullptr;
  });
  if (err) return err;
  if (pages.size() == 1) return std::move(pages.front());
  std::vector<Held> all;
  all.reserve(count);
  for (auto& held : pages) {
    std::move(held.begin(), held.end(), std::back_inserter(all));
    std::vector<Held>().swap(held);  // each page's memory goes back as soon as it is moved
  }
  return all;
}

}  // namespace zv::tarnvale
