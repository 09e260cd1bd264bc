/*
 * Turns the upload records into JSON text and JSON values back into records. On the way out a
 * write overload hands a record's members to a Dump, which also tests the texts for UTF-8; toJSON
 * ignores a failure found there, while encodeJSON returns it in place of the text. On the way in
 * decodeJSON parses the text and passes the root value to a fromJSON overload, which reads the
 * fields through an ExactObjectReader. Members are written in key order, but the order of the
 * reads decides which failure is named, so neither order can be changed freely.
 */
#include "client/drovan/records.h"

#include "client/drovan/jsonread.h"
#include "lib/json/writer.h"
#include "lib/text/text.h"

namespace zv::client::drovan {

namespace {

// The reader keeps its failure as text; this makes an error of it once the reads are done, null
// when none failed.
errors::Error failure(const ExactObjectReader& in) { return in.ok() ? nullptr : errors::New(in.error()); }

// Two upper-case digits, high half first: 0xC3 is 195, 195 / 16 is 12 for 'C' and 195 % 16 is 3
// for '3'. The unsigned parameter keeps both indexes within 0 to 15.
std::string hexByte(unsigned char byte) {
  constexpr const char* digits = "0123456789ABCDEF";
  return {digits[byte / 16], digits[byte % 16]};
}

// Why a text is not UTF-8: the byte where it stops being UTF-8 and its
// index, or the last byte of a text cut short.
errors::Error notUTF8(std::string_view text) {
  // Steps over whole sequences, so i stands at the start of a character and the index reported
  // counts bytes, not characters. A length of 0 means that no complete sequence starts at i.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : text::utf8SequenceLength(text, i);
    if (length > 0) {
      i += length;
      continue;
    }
    std::size_t at = i;
    // Only the bytes C2 to F4 can begin a sequence of several bytes. Any other byte that gets here
    // is itself the wrong one, so at stays on it: for the bytes 61 FF the failure names index 1
    // and 0xFF.
    if (lead >= 0xC2 && lead <= 0xF4) {
      // Moves past the part of the sequence that still held. With a broken length of 1, the bytes
      // 61 C3 put at on 2, the size, so the text was cut short and 0xC3 is named; the bytes 61 C3
      // 28 put it on 2 as well, but there 0x28 is the byte to blame.
      at += text::utf8BrokenLength(text, i);
      if (at == text.size()) {
        return errors::New("incomplete UTF-8 string; last byte: 0x" + hexByte(static_cast<unsigned char>(text.back())));
      }
    }
    return errors::New("invalid UTF-8 byte at index " + std::to_string(at) + ": 0x" +
                       hexByte(static_cast<unsigned char>(text[at])));
  }
  return nullptr;
}

// A record's object, written member by member in the order of its keys;
// the first text that is not UTF-8, key or value, is kept as its failure.
class Dump {
 public:
  // Neither reference is owned, so the writer and the error must outlive the Dump. Nested Dumps
  // get the same error, which makes the first failure count for the whole record at whatever depth
  // it was found.
  Dump(json::ObjectWriter& out, errors::Error& refused) : out_(out), refused_(refused) {}

  // The key is tested before its value, so a bad key is the failure named when both are bad. The
  // member is written even then, because toJSON needs the full text whatever the test found.
  Dump& text(std::string_view name, std::string_view value) {
    check(name);
    check(value);
    out_.text(name, value);
    return *this;
  }
  Dump& integer(std::string_view name, std::int64_t value) {
    out_.integer(name, value);
    return *this;
  }
  Dump& boolean(std::string_view name, bool value) {
    out_.boolean(name, value);
    return *this;
  }
  Dump& null(std::string_view name) {
    out_.null(name);
    return *this;
  }
  // Tests the values but not the name, which the callers here give as a literal.
  Dump& texts(std::string_view name, const std::vector<std::string>& values) {
    for (const auto& value : values) check(value);
    out_.texts(name, values);
    return *this;
  }
  // One body for the lists of int and of 64-bit integers. Numbers hold no text, so nothing is
  // checked.
  template <class Int>
  Dump& integers(std::string_view name, const std::vector<Int>& values) {
    auto list = out_.array(name);
    for (const Int value : values) list.integer(value);
    list.close();
    return *this;
  }
  // The map iterates in byte order of its keys, which keeps the key order of the output without
  // sorting. Both sides of a pair come from data and are tested by text.
  Dump& textMap(std::string_view name, const StringMap& map) {
    return object(name, [&](Dump& object) {
      for (const auto& [key, value] : map) object.text(key, value);
    });
  }
  // write(Dump&) writes the members of the object under name.
  template <class Write>
  Dump& object(std::string_view name, Write&& write) {
    // Unlike the names of lists, this one can come from data: the attributes of a Node are written
    // under their own names.
    check(name);
    auto object = out_.object(name);
    // Writes into the nested object while still reporting into the shared error. The object is
    // closed before the outer writer is used again.
    Dump inner(object, refused_);
    write(inner);
    object.close();
    return *this;
  }
  // write(Dump&, item) writes the members of each item's object.
  template <class Item, class Write>
  Dump& objects(std::string_view name, const std::vector<Item>& items, Write&& write) {
    auto list = out_.array(name);
    for (const auto& item : items) {
      auto object = list.object();
      Dump inner(object, refused_);
      write(inner, item);
      object.close();
    }
    list.close();
    return *this;
  }

 private:
  // Once a failure is kept, later texts are not examined, so the first one in writing order
  // survives.
  void check(std::string_view text) {
    if (!refused_) refused_ = notUTF8(text);
  }

  json::ObjectWriter& out_;
  errors::Error& refused_;
};

// The cast drops the fraction towards zero: 1.9 seconds gives 1, and half a second before the
// epoch gives 0.
std::int64_t seconds(const Timestamp& t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.Time.time_since_epoch()).count();
}

// The key order is kept by hand in these overloads; nothing sorts the members. A new member has to
// be placed by its key, also where an if splits the chain.
void write(Dump& d, const InitUploadRequest& r) {
  d.text("conflict_resolution", r.ConflictResolution)
      .text("destination_folder", r.DestinationFolder)
      .text("file_name", r.FileName)
      .text("file_tag", r.FileTag);
  // An unset optional is written as null, but a map that is set and empty as an object without
  // members. The records with plain maps and lists can't make that distinction and write null for
  // empty.
  if (r.Metadata) {
    d.textMap("metadata", *r.Metadata);
  } else {
    d.null("metadata");
  }
  d.integer("part_size", r.PartSize).text("project_id", r.ProjectID).integer("size", r.Size);
  if (r.Tags) {
    d.texts("tags", *r.Tags);
  } else {
    d.null("tags");
  }
  d.text("upload_job_id", r.UploadJobID);
}

// Follows storage_node recursively, so a chain of StorageNode pointers must end in a null one; a
// cycle would never finish.
void write(Dump& d, const Node& r) {
  if (r.Attrs.empty()) {
    d.null("attrs");
  } else {
    d.object("attrs", [&](Dump& attrs) {
      for (const auto& named : r.Attrs) {
        const Attribute& a = named.second;
        attrs.object(named.first, [&](Dump& attr) {
          attr.text("value", a.Value);
          // Reading an attribute without a version leaves 0, so leaving it out loses nothing.
          if (a.Version != 0) attr.integer("version", a.Version);
        });
      }
    });
  }
  d.text("creator_id", r.CreatorID).text("id", r.ID).text("name", r.Name).text("parent_path", r.ParentPath);
  // An unset storage_node or uploaded_size is left out altogether, where an empty attrs is written
  // as null.
  if (r.StorageNode) d.object("storage_node", [&](Dump& node) { write(node, *r.StorageNode); });
  d.integer("time_created", r.TimeCreated).integer("time_updated", r.TimeUpdated).text("type", r.Type);
  if (r.UploadedSize) d.integer("uploaded_size", *r.UploadedSize);
}

void write(Dump& d, const InitUploadResponse& r) {
  if (r.CreatedFolders.empty()) {
    d.null("created_folders");
  } else {
    d.texts("created_folders", r.CreatedFolders);
  }
  d.text("file_id", r.FileID).text("file_name", r.FileName);
  // Written even when the node holds nothing but defaults, since the member is a plain value with
  // no unset state.
  d.object("node", [&](Dump& node) { write(node, r.Node); });
  d.integer("part_size", r.PartSize);
  if (r.PartsToBeUploaded.empty()) {
    d.null("parts_to_be_uploaded");
  } else {
    d.integers("parts_to_be_uploaded", r.PartsToBeUploaded);
  }
  d.text("upload_id", r.UploadID);
}

void write(Dump& d, const ReservePartResponse& r) {
  if (r.Headers.empty()) {
    d.null("headers");
  } else {
    d.textMap("headers", r.Headers);
  }
  d.text("http_method", r.HTTPMethod);
  if (r.SuccessCodes.empty()) {
    d.null("success_codes");
  } else {
    d.integers("success_codes", r.SuccessCodes);
  }
  d.text("upload_url", r.UploadURL);
}

void write(Dump& d, const ReportPartRequest& r) { d.text("etag", r.ETag); }

void write(Dump& d, const MakeDirectoryRequest& r) {
  d.text("folder_path", r.FolderPath).text("project_id", r.ProjectID);
}

void write(Dump& d, const MakeDirectoryResponse& r) {
  if (r.CreatedFolders.empty()) {
    d.null("created_folders");
  } else {
    d.texts("created_folders", r.CreatedFolders);
  }
}

void write(Dump& d, const GetDestinationResponse& r) {
  d.boolean("authorized", r.Authorized)
      .boolean("destination_exists", r.DestinationExists)
      .text("destination_folder_path", r.DestinationFolderPath)
      .text("project_id", r.ProjectID);
}

void write(Dump& d, const GetFileResponse& r) {
  d.text("file_tag", r.FileTag)
      .text("id", r.ID)
      .text("name", r.Name)
      .text("parent_path", r.ParentPath)
      .integer("size", r.Size)
      .text("state", r.State)
      .text("upload_job_id", r.UploadJobID);
}

// Sorted by JSON key, not by field name: URL goes out as "download_link" and so comes second.
void write(Dump& d, const DownloadLink& r) {
  d.text("bucket_name", r.BucketName)
      .text("download_link", r.URL)
      .text("provider", r.Provider)
      .text("region", r.Region)
      .text("volume_id", r.VolumeID);
}

void write(Dump& d, const CheckResponse& r) {
  if (r.Links.empty()) {
    d.null("links");
  } else {
    d.objects("links", r.Links, [](Dump& link, const DownloadLink& l) { write(link, l); });
  }
}

void write(Dump& d, const Statement& r) {
  if (r.Context.empty()) {
    d.null("context");
  } else {
    d.textMap("context", r.Context);
  }
  // The time is written as a bare integer, the form that the Timestamp overload of fromJSON reads
  // back.
  d.text("event_type", r.EventType).integer("timestamp", seconds(r.Timestamp));
}

// The text comes back complete even when refused has been set, so the caller chooses whether to
// use it. refused is never cleared here and must start out null, or the checks are skipped.
template <class T>
std::string dump(const T& record, errors::Error& refused) {
  json::ObjectWriter out(json::Markup::Kept);
  Dump d(out, refused);
  write(d, record);
  return out.finish();
}

// A list as an array of the records' objects; an empty one as null.
template <class T>
std::string dumpList(const std::vector<T>& list, errors::Error& refused) {
  if (list.empty()) return "null";
  std::string out = "[";
  for (const auto& record : list) {
    // More than one character means that a record already follows the bracket. That holds because
    // a record's text is never empty, being at least the two braces.
    if (out.size() > 1) out += ',';
    out += dump(record, refused);
  }
  out += ']';
  return out;
}

// For text that must come out whatever the record holds: the failure goes into a local error and
// is dropped.
template <class T>
std::string text(const T& record) {
  errors::Error ignored;
  return dump(record, ignored);
}

// The text is built to the end before the failure is looked at, then thrown away if there was one,
// so no caller gets a partly replaced text.
template <class T>
errors::Result<std::string> checked(const T& record) {
  errors::Error refused;
  std::string out = dump(record, refused);
  if (refused) return refused;
  return out;
}

}  // namespace

std::string toJSON(const InitUploadRequest& r) { return text(r); }
std::string toJSON(const InitUploadResponse& r) { return text(r); }
std::string toJSON(const Node& r) { return text(r); }
std::string toJSON(const ReservePartResponse& r) { return text(r); }
std::string toJSON(const ReportPartRequest& r) { return text(r); }
std::string toJSON(const MakeDirectoryRequest& r) { return text(r); }
std::string toJSON(const MakeDirectoryResponse& r) { return text(r); }
std::string toJSON(const GetDestinationResponse& r) { return text(r); }
std::string toJSON(const GetFileResponse& r) { return text(r); }
std::string toJSON(const DownloadLink& r) { return text(r); }
std::string toJSON(const CheckResponse& r) { return text(r); }
std::string toJSON(const Statement& r) { return text(r); }
// A timestamp is no object, so it needs neither a Dump nor a check.
std::string toJSON(const Timestamp& r) { return std::to_string(seconds(r)); }

std::string toJSON(const std::vector<DownloadLink>& list) {
  errors::Error ignored;
  return dumpList(list, ignored);
}

std::string toJSON(const std::vector<Statement>& list) {
  errors::Error ignored;
  return dumpList(list, ignored);
}

errors::Result<std::string> encodeJSON(const InitUploadRequest& r) { return checked(r); }
errors::Result<std::string> encodeJSON(const ReportPartRequest& r) { return checked(r); }
errors::Result<std::string> encodeJSON(const MakeDirectoryRequest& r) { return checked(r); }
errors::Result<std::string> encodeJSON(const Statement& r) { return checked(r); }

// One error spans the list, so the failure returned is that of the first bad record in list order.
errors::Result<std::string> encodeJSON(const std::vector<Statement>& list) {
  errors::Error refused;
  std::string out = dumpList(list, refused);
  if (refused) return refused;
  return out;
}

// Reads go on after a failure, but the reader keeps the first, so the order of these lines decides
// which field is named when several are wrong.
errors::Error fromJSON(const json::JSONValue& j, InitUploadRequest& r) {
  ExactObjectReader in(j, "InitUploadRequest");
  in.read("upload_job_id", r.UploadJobID);
  in.read("file_tag", r.FileTag);
  in.read("conflict_resolution", r.ConflictResolution);
  in.read("project_id", r.ProjectID);
  in.read("file_name", r.FileName);
  in.read("destination_folder", r.DestinationFolder);
  // read alone can't tell an absent key from an empty value. The test with find leaves Metadata
  // unset for an absent key or a null and sets an empty map for an object without members; tags
  // work the same way.
  if (in.find("metadata")) {
    StringMap m;
    in.read("metadata", m);
    r.Metadata = std::move(m);
  }
  if (in.find("tags")) {
    std::vector<std::string> t;
    in.read("tags", t);
    r.Tags = std::move(t);
  }
  in.read("part_size", r.PartSize);
  in.read("size", r.Size);
  return failure(in);
}

// Nodes nest through storage_node; the parser's depth bound bounds them.
errors::Error fromJSON(const json::JSONValue& j, Node& r) {
  ExactObjectReader in(j, "Node");
  in.read("id", r.ID);
  in.read("type", r.Type);
  in.read("name", r.Name);
  in.read("parent_path", r.ParentPath);
  if (const auto attrs = in.find("attrs")) {
    if (!attrs->isObject()) {
      in.mismatch("attrs", *attrs, "map[string]Attribute");
    } else {
      // The members come in byte order of their names, so with two bad attributes the lower name
      // is reported. The return is immediate, and attributes stored before it stay in the record.
      for (const auto& [name, value] : members(*attrs)) {
        ExactObjectReader a(value, "Attribute");
        // A fresh attribute for each name: a missing version becomes 0 instead of keeping that of
        // an attribute already stored under the name.
        Attribute attr;
        a.read("value", attr.Value);
        a.read("version", attr.Version);
        if (!a.ok()) return failure(a);
        r.Attrs[std::string(name)] = attr;
      }
    }
  }
  in.read("creator_id", r.CreatorID);
  in.read("time_created", r.TimeCreated);
  in.read("time_updated", r.TimeUpdated);
  in.read("uploaded_size", r.UploadedSize);
  // The node's own fields are settled before the nested one is entered, so a wrong field out here
  // is named ahead of one inside storage_node.
  if (!in.ok()) return failure(in);
  if (const auto storage = in.find("storage_node")) {
    // Filled first and attached only on success, so a failed nested node leaves StorageNode as it
    // was.
    auto node = std::make_shared<Node>();
    if (auto err = fromJSON(*storage, *node)) return err;
    r.StorageNode = std::move(node);
  }
  return nullptr;
}

errors::Error fromJSON(const json::JSONValue& j, InitUploadResponse& r) {
  ExactObjectReader in(j, "InitUploadResponse");
  in.read("upload_id", r.UploadID);
  in.read("file_name", r.FileName);
  in.read("file_id", r.FileID);
  in.read("part_size", r.PartSize);
  in.read("created_folders", r.CreatedFolders);
  in.read("parts_to_be_uploaded", r.PartsToBeUploaded);
  if (!in.ok()) return failure(in);
  // Decoded last, once the outer fields are known to be good. An absent or null node leaves r.Node
  // untouched and is no failure.
  if (const auto node = in.find("node")) return fromJSON(*node, r.Node);
  return nullptr;
}

errors::Error fromJSON(const json::JSONValue& j, ReservePartResponse& r) {
  ExactObjectReader in(j, "ReservePartResponse");
  in.read("http_method", r.HTTPMethod);
  in.read("upload_url", r.UploadURL);
  in.read("success_codes", r.SuccessCodes);
  in.read("headers", r.Headers);
  return failure(in);
}

errors::Error fromJSON(const json::JSONValue& j, ReportPartRequest& r) {
  ExactObjectReader in(j, "ReportPartRequest");
  in.read("etag", r.ETag);
  return failure(in);
}

errors::Error fromJSON(const json::JSONValue& j, MakeDirectoryRequest& r) {
  ExactObjectReader in(j, "MakeDirectoryRequest");
  in.read("project_id", r.ProjectID);
  in.read("folder_path", r.FolderPath);
  return failure(in);
}

errors::Error fromJSON(const json::JSONValue& j, MakeDirectoryResponse& r) {
  ExactObjectReader in(j, "MakeDirectoryResponse");
  in.read("created_folders", r.CreatedFolders);
  return failure(in);
}

errors::Error fromJSON(const json::JSONValue& j, GetDestinationResponse& r) {
  ExactObjectReader in(j, "GetDestinationResponse");
  in.read("project_id", r.ProjectID);
  in.read("destination_folder_path", r.DestinationFolderPath);
  in.read("destination_exists", r.DestinationExists);
  in.read("authorized", r.Authorized);
  return failure(in);
}

errors::Error fromJSON(const json::JSONValue& j, GetFileResponse& r) {
  ExactObjectReader in(j, "GetFileResponse");
  in.read("id", r.ID);
  in.read("name", r.Name);
  in.read("parent_path", r.ParentPath);
  in.read("size", r.Size);
  in.read("state", r.State);
  in.read("upload_job_id", r.UploadJobID);
  in.read("file_tag", r.FileTag);
  return failure(in);
}

errors::Error fromJSON(const json::JSONValue& j, CheckResponse& r) {
  ExactObjectReader in(j, "CheckResponse");
  const auto links = in.find("links");
  // A null counts as no links, since find returns nothing for it; any other value that is not an
  // array is a mismatch.
  if (links && !links->isArray()) in.mismatch("links", *links, "[]DownloadLink");
  if (!in.ok()) return failure(in);
  if (!links) return nullptr;
  errors::Error err;
  links->forEachElement([&](json::JSONValue item) {
    // The callback returns nothing that could end the loop, so after a failure the remaining items
    // are passed over. Links before the bad one have already been appended to the record.
    if (err) return;
    ExactObjectReader l(item, "DownloadLink");
    DownloadLink link;
    l.read("volume_id", link.VolumeID);
    l.read("provider", link.Provider);
    l.read("region", link.Region);
    l.read("bucket_name", link.BucketName);
    l.read("download_link", link.URL);
    if (!l.ok()) {
      err = failure(l);
    } else {
      r.Links.push_back(std::move(link));
    }
  });
  return err;
}

errors::Error fromJSON(const json::JSONValue& j, Timestamp& r) {
  std::int64_t signedCount = 0;
  std::uint64_t unsignedCount = 0;
  // The signed reading is tried first and the unsigned one only tells the failures apart:
  // 9223372036854775808 fits just the unsigned type and is out of range, while 1.5 fits neither
  // and is not a whole number.
  const bool isSigned = j.toInt64(signedCount);
  if (!isSigned && !j.toUint64(unsignedCount)) {
    return errors::New("timestamp: not a whole number of seconds: " + quotedText(j));
  }
  // The clock counts nanoseconds in 64 bits: some 292 years either side of 1970.
  constexpr std::int64_t kLimit =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count();
  // With a nanosecond clock kLimit is 9223372036, the fraction cut off, and the strict bounds
  // admit up to 9223372035 either way. Without this test the conversion to the clock's unit below
  // could overflow.
  if (!isSigned || signedCount <= -kLimit || signedCount >= kLimit) {
    return errors::New("timestamp: out of range: " + quotedText(j));
  }
  r.Time = std::chrono::system_clock::time_point(std::chrono::seconds(signedCount));
  return nullptr;
}

errors::Error fromJSON(const json::JSONValue& j, Statement& r) {
  ExactObjectReader in(j, "Statement");
  in.read("event_type", r.EventType);
  in.read("context", r.Context);
  if (!in.ok()) return failure(in);
  // Read after the other fields are known to be good; without the key the time stays as the caller
  // had it.
  if (const auto ts = in.find("timestamp")) return fromJSON(*ts, r.Timestamp);
  return nullptr;
}

// A parse failure leaves the record untouched, but a failure in fromJSON can leave it partly
// filled. The document lives until fromJSON returns, because the values read there belong to it.
template <class T>
errors::Error decodeJSON(std::string_view text, T& record) {
  std::string why;
  const auto doc = parseJSON(text, why);
  if (!doc) return errors::New(why);
  return fromJSON(doc->root(), record);
}

// The template's body is visible only here, so a record type decoded from another source needs its
// own line in this list or the program won't link.
template errors::Error decodeJSON(std::string_view, InitUploadRequest&);
template errors::Error decodeJSON(std::string_view, InitUploadResponse&);
template errors::Error decodeJSON(std::string_view, ReservePartResponse&);
template errors::Error decodeJSON(std::string_view, ReportPartRequest&);
template errors::Error decodeJSON(std::string_view, MakeDirectoryRequest&);
template errors::Error decodeJSON(std::string_view, MakeDirectoryResponse&);
template errors::Error decodeJSON(std::string_view, GetDestinationResponse&);
template errors::Error decodeJSON(std::string_view, GetFileResponse&);
template errors::Error decodeJSON(std::string_view, CheckResponse&);
template errors::Error decodeJSON(std::string_view, Statement&);

}  // namespace zv::client::drovan
