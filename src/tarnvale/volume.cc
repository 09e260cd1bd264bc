/*
 * Decodes the platform's answers about volumes and their contents, and sends the requests a volume
 * object offers. Volume requests build their URL from the id in the current record, and a failure
 * to do so is returned before anything is sent. A contents listing runs through a separate
 * iterator that shares the volume's endpoint, keeps the next link between steps and decodes each
 * page straight into the objects it returns. An object's time and size are taken from its metadata
 * during decoding, so they are there even when the metadata itself is not kept.
 */
#include "tarnvale/volume.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "lib/http/http.h"
#include "lib/json/writer.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

void decodeRecord(CaseBlindObjectReader& in, volumeInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("name", r.Name);
  in.read("description", r.Description);
  in.read("active", r.Active);
  in.read("access_mode", r.AccessMode);
  in.read("created_on", r.CreatedOn);
  in.read("updated_on", r.UpdatedOn);
  // The service stays raw JSON, so Update can send back keys that have no field here.
  readRawObject(in, "service", r.Service);
}

namespace {

// A number's value; an integer that fits is converted rather than parsed
// again, which gives the same double.
double numberOf(const JSONValue& value) {
  if (value.kind() != JSONValue::Kind::Number) return 0;
  std::int64_t i;
  // The text -0 is excluded because the integer 0 has no sign, while parsing it as a double gives
  // negative zero. A value such as 1.5 fails toInt64 and is parsed below.
  if (value.toInt64(i) && value.text() != "-0") return static_cast<double>(i);
  return value.toDouble();
}

// The values of the keys written exactly so; of a key written twice the last
// value counts, as in a JSON tree of the object. One pass for both keys.
std::pair<std::optional<JSONValue>, std::optional<JSONValue>> lastMembers(const JSONValue& object,
                                                                          std::string_view first,
                                                                          std::string_view second) {
  std::pair<std::optional<JSONValue>, std::optional<JSONValue>> found;
  object.forEachMember([&](std::string_view k, JSONValue value) {
    if (k == first) {
      found.first = value;
    } else if (k == second) {
      found.second = value;
    }
  });
  return found;
}

// Picks the metadata keys by the exact type text; another type leaves both values 0. For s3,
// {"lastModified":1700000000000,"size":42} gives those two numbers, while a lastModified written
// as a string gives 0.
VolumeObjectStat objectStat(const std::string& type, const JSONValue& metadata) {
  VolumeObjectStat stat;
  if (type == "s3") {
    const auto [modified, size] = lastMembers(metadata, "lastModified", "size");
    if (modified) stat.ModifiedMillis = numberOf(*modified);
    if (size) stat.Size = numberOf(*size);
  } else if (type == "gcs") {
    const auto [updated, size] = lastMembers(metadata, "updated", "size");
    // For gcs the time sits one level deeper, as in {"updated":{"value":1700000000000}}. Anything
    // but an object there leaves the time 0, and the size is still read.
    if (updated && updated->isObject()) {
      if (const auto value = lastMembers(*updated, "value", {}).first) stat.ModifiedMillis = numberOf(*value);
    }
    if (size) stat.Size = numberOf(*size);
  }
  return stat;
}

// A text left out is checked for its type all the same, so that a listing
// fails on the same pages whatever it reads of them.
void readText(CaseBlindObjectReader& in, std::string_view key, std::string& field, bool keep) {
  auto value = in.find(key);
  if (!value) return;
  if (keep) {
    decodeValue(*value, field, in.decoder(), key);
  } else if (!value->isNull() && value->kind() != JSONValue::Kind::String) {
    in.decoder().typeMismatch(key, *value, "string");
  }
}

void decodeContentItem(CaseBlindObjectReader& in, volumesContentItem& r, const VolumeContentsFields& fields) {
  readText(in, "href", r.Href, fields.hrefs);
  in.read("location", r.Location);
  in.read("volume", r.Volume);
  // Must be read before the metadata, since objectStat chooses its keys by r.Type. The order of
  // the keys in the JSON does not matter, as the reader looks them up by name.
  in.read("type", r.Type);
  auto metadata = in.find("metadata");
  // A missing key leaves the record as it is, while null below clears both the metadata and the
  // values derived from it.
  if (!metadata) return;
  if (metadata->isNull()) {
    r.Metadata = RawJSON();
    r.Stat = {};
    return;
  }
  if (!metadata->isObject()) {
    in.decoder().typeMismatch("metadata", *metadata, "map[string]interface {}");
    return;
  }
  if (fields.metadata) {
    // Keeping the metadata can fail for a value nested too deeply; the mismatch is then reported
    // and neither Metadata nor Stat is set.
    auto kept = RawJSON::of(*metadata);
    if (!kept) {
      in.decoder().typeMismatch("metadata", *metadata, "value nested less deeply");
      return;
    }
    r.Metadata = std::move(*kept);
  }
  r.Stat = objectStat(r.Type, *metadata);
}

void decodeContentPrefix(CaseBlindObjectReader& in, volumesContentPrefix& r, const VolumeContentsFields& fields) {
  readText(in, "href", r.Href, fields.hrefs);
  in.read("prefix", r.Prefix);
  in.read("volume", r.Volume);
}

// Each entry of the list at key, as a list of records reads it: a null entry
// is a fresh record, one of another type fails the decoding.
template <class Record, class Read, class Keep>
void readEntries(CaseBlindObjectReader& in, std::string_view key, Read read, Keep keep) {
  auto list = in.find(key);
  if (!list || list->isNull()) return;
  if (!list->isArray()) {
    in.decoder().typeMismatch(key, *list, "list");
    return;
  }
  list->forEachElement([&](JSONValue element) {
    Record r;
    if (element.isObject()) {
      CaseBlindObjectReader entry(element, in.decoder());
      read(entry, r);
    } else if (!element.isNull()) {
      in.decoder().typeMismatch(key, element, "object");
    }
    // Runs for every element, even after a mismatch: a list of an object, null and 5 hands on
    // three records, the last two blank. The error reported to the decoder is what later makes
    // Next drop the whole page.
    keep(std::move(r));
  });
}

// A contents page read straight into the step's entries.
struct contentsPage {
  // Both members are references, so the page and the fields must outlive the decoding; Next keeps
  // the page as a local and the fields as a member.
  VolumeContentsPage& page;
  const VolumeContentsFields& fields;
};

void decodeRecord(CaseBlindObjectReader& in, contentsPage& r) {
  const auto& fields = r.fields;
  auto& page = r.page;
  readEntries<volumesContentItem>(
      in, "items",
      [&fields](CaseBlindObjectReader& entry, volumesContentItem& item) { decodeContentItem(entry, item, fields); },
      [&page](volumesContentItem&& item) { page.items.push_back(std::make_unique<restVolumeItem>(std::move(item))); });
  readEntries<volumesContentPrefix>(
      in, "prefixes",
      [&fields](CaseBlindObjectReader& entry, volumesContentPrefix& prefix) {
        decodeContentPrefix(entry, prefix, fields);
      },
      [&page](volumesContentPrefix&& prefix) {
        page.prefixes.push_back(std::make_unique<restVolumePrefix>(std::move(prefix)));
      });
}

}  // namespace

void decodeRecord(CaseBlindObjectReader& in, volumesContentItem& r) {
  // Default fields keep both the href and the metadata, so a single object fetched by GetItemByID
  // is read in full.
  decodeContentItem(in, r, VolumeContentsFields{});
}

void decodeRecord(CaseBlindObjectReader& in, volumesContentPrefix& r) {
  decodeContentPrefix(in, r, VolumeContentsFields{});
}

void decodeRecord(CaseBlindObjectReader& in, volumesContentList& r) {
  in.read("items", r.Items);
  in.read("prefixes", r.Prefixes);
}

// The platform has no single-entry address for these; nothing calls it.
errors::Error restVolumeItem::Reload() { return errors::New("not implemented"); }
errors::Error restVolumePrefix::Reload() { return errors::New("not implemented"); }

restVolumeContentsIterator::restVolumeContentsIterator(std::shared_ptr<apiServerEndpoint> transport,
                                                       errors::Result<std::string> firstLink,
                                                       VolumeContentsFields fields)
    : transport_(std::move(transport)), fields_(fields) {
  if (firstLink) {
    nextLink_ = std::move(*firstLink);
  } else {
    linkError_ = firstLink.error();
  }
}

VolumeContentsPage restVolumeContentsIterator::Next() {
  VolumeContentsPage page;
  if (isDone_) {
    page.finished = true;
    return page;
  }
  if (linkError_) {
    // The exchange clears the stored error, so it is reported once.
    page.err = std::exchange(linkError_, nullptr);
    return page;
  }
  // A page that does not decode, or a link already followed, ends the
  // listing like a page that fails.
  auto fail = [&](errors::Error err) {
    // Entries decoded before the failure are dropped, so a caller does not get part of a page.
    // finished stays false in this result, so err has to be checked; the next call then reports
    // finished without a request.
    nextLink_.clear();
    isDone_ = true;
    page.items.clear();
    page.prefixes.clear();
    page.err = std::move(err);
    // page is captured by reference, so a plain return would try to copy it, and its lists of
    // unique_ptr cannot be copied.
    return std::move(page);
  };
  // Recorded before the request, so a loop costs no extra one: with links A, B and then A again,
  // the third call fails here.
  if (!followed_.insert(nextLink_).second) return fail(errPageLoop());
  std::string body;
  // The body is fetched as text and decoded in a second step, because the page decoder also needs
  // fields_. The result itself carries the next link.
  auto next = transport_->get(nextLink_, emptyPayload(), ResultRecord::undecoded(body));
  if (!next) return fail(next.error());
  contentsPage into{page, fields_};
  if (errors::Error err = decodeBody(body, into)) return fail(err);
  // Replaced only once the page has decoded. An empty link marks this page as the last, so its
  // entries and finished go out together.
  nextLink_ = std::move(*next);
  if (nextLink_.empty()) isDone_ = true;
  page.finished = isDone_;
  return page;
}

errors::Result<std::string> volumeURL(const apiServerEndpoint& transport, const std::string& id,
                                      const std::vector<std::string>& below) {
  auto path = ownerNamePath(id);
  if (!path) return path.error();
  std::vector<std::string> parts{"storage", "volumes", *path};
  // The parts below follow the id in the given order: the id owner/vol with list gives
  // storage/volumes/owner/vol/list.
  parts.insert(parts.end(), below.begin(), below.end());
  return transport.buildRelativeURL(parts);
}

errors::Result<std::string> restVolume::url(const std::vector<std::string>& below) const {
  // Reads the id at each call, so a record replaced by an answer also decides the later URLs.
  return volumeURL(*transport_, info_.ID, below);
}

errors::Error restVolume::setActiveOnPlatform(bool active, bool force) {
  auto target = url();
  if (!target) return target.error();
  if (force) *target += "?force=true";
  json::ObjectWriter body(json::Markup::Kept);
  body.boolean("active", active);
  // Decoded into a fresh record, so a failed request leaves info_ as it was, and a key the answer
  // lacks becomes its default instead of keeping the old value.
  volumeInfo answered;
  if (errors::Error err = transport_->patch(*target, Payload::text(body.finish()), answered)) return err;
  info_ = std::move(answered);
  return nullptr;
}

errors::Error restVolume::Deactivate(bool force) { return setActiveOnPlatform(false, force); }

errors::Error restVolume::Reactivate() { return setActiveOnPlatform(true, false); }

errors::Error restVolume::Delete() {
  auto target = url();
  if (!target) return target.error();
  return transport_->del(*target, Payload::unencodable());
}

errors::Error restVolume::Reload() {
  auto target = url();
  if (!target) return target.error();
  return reloadFrom(*target);
}

errors::Error restVolume::Update() {
  auto target = url();
  if (!target) return target.error();
  // Every key travels, so that an update states the whole volume.
  json::ObjectWriter body(json::Markup::Kept);
  body.text("access_mode", info_.AccessMode).text("description", info_.Description);
  // The active flag goes along, so a local SetActive takes effect with Update, whereas Deactivate
  // and Reactivate send the flag at once.
  body.raw("service", info_.Service).boolean("active", info_.Active);
  return patchAt(*target, Payload::text(body.finish()));
}

std::unique_ptr<VolumeContentsIterator> restVolume::GetContentsIterator(const std::string& prefix,
                                                                        VolumeContentsFields fields) {
  auto link = url({"list"});
  if (link) {
    *link += "?fields=_all";
    // Escaped because a prefix such as a&b would otherwise end the parameter after a.
    if (!prefix.empty()) *link += "&prefix=" + http::queryEscape(prefix);
  }
  // A link that could not be built is handed over as its error, which the first Next reports, so
  // this method needs no error result of its own.
  return std::make_unique<restVolumeContentsIterator>(transport_, std::move(link), fields);
}

errors::Result<std::unique_ptr<VolumeItem>> restVolume::GetItemByID(const std::string& location) {
  auto target = url({"object"});
  if (!target) return target.error();
  volumesContentItem item;
  // The location is a query value and not part of the path, so its slashes do not add segments to
  // the URL.
  auto next = transport_->get(*target + "?location=" + http::queryEscape(location) + "&fields=_all", emptyPayload(),
                              item);
  if (!next) return next.error();
  return std::unique_ptr<VolumeItem>(std::make_unique<restVolumeItem>(std::move(item)));
}

}  // namespace zv::tarnvale
