// A listing decoded into one record for all its items: each item of a page
// is read into the same record in turn and handed over before the next one
// is read. Once the record's texts have grown to the longest of their kind,
// a long listing makes no heap text per item, where a fresh record per item
// makes one for every text too long to sit in the string itself.
#pragma once

#include <string>
#include <type_traits>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"

namespace zv::tarnvale {

// A record type takes part by a function found next to it that gives the
// record the values of a freshly made one, keeping what its texts hold:
//   void clearRecord(T& record);
template <class T>
concept ClearableRecord = DecodableRecord<T> && requires(T& record) { clearRecord(record); };

// One page's items decoded into the record, which is cleared before each,
// and handed to each(record). The first item that does not decode ends the
// page, with the decoding failed, before it is handed over.
template <ClearableRecord Record, class Each>
struct itemsInto {
  Record& record;
  Each& each;
};

template <ClearableRecord Record, class Each>
void decodeRecord(CaseBlindObjectReader& in, itemsInto<Record, Each>& page) {
  auto items = in.find("items");
  if (!items || items->isNull()) return;
  if (!items->isArray()) {
    in.decoder().typeMismatch("items", *items, "list");
    return;
  }
  Decoder& d = in.decoder();
  items->forEachElement([&](json::JSONValue element) {
    if (d.failed()) return;
    clearRecord(page.record);
    decodeValue(element, page.record, d, "items");
    if (!d.failed()) page.each(page.record);
  });
}

// The listing of forEachListed (see forEachPage for its pages and failures),
// each item decoded into `record` and handed to each(Record&) on the
// caller's thread, which may take the record's values (swap or move them
// out): the record is cleared before the next item. The items of a page that
// does not decode are handed over up to the one that fails: the listing
// fails all the same, and a caller that shows all or nothing shows none.
template <ClearableRecord Record, class Each>
errors::Error forEachListedInto(apiServerEndpoint& endpoint, const std::string& url, Record& record, Each&& each) {
  itemsInto<Record, std::remove_reference_t<Each>> page{record, each};
  // One document reads every page, as in forEachListed.
  json::JSONDocument document;
  return forEachPage(endpoint, url,
                     [&page, &document](std::string& body) { return decodeOwnedBody(std::move(body), page, document); });
}

}  // namespace zv::tarnvale
