/*
 * Turns a job's records into JSON text and back. Encoders write their fields in a fixed order,
 * while decoders look them up by key, so order does not matter when reading. A decoder parses the
 * text into a document of its own, reads the fields through a Fields object that remembers the
 * first type mismatch, and checks that error once at the end, so the caller gets a whole record or
 * an error. Fields that are absent or null keep the defaults of the struct. Counters go both ways
 * through one table, and the creation time goes through formatTime and parseTime.
 */
#include "zvuploader/jobrepo/records.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include <fmt/core.h>

#include "lib/fsutil/fsutil.h"
#include "lib/json/jsondoc.h"
#include "lib/json/writer.h"
#include "lib/nesting/nesting.h"

namespace zv::zvuploader::jobrepo {
namespace {

using json::JSONDocument;
using json::JSONValue;
using Kind = JSONValue::Kind;

// Reads one record's fields by key as written, of a key written twice the
// last value; the first field of the wrong type is kept as the record's
// failure.
class Fields {
 public:
  Fields(JSONValue object, const char* record) : object_(object), record_(record) {}

  // Leaves out untouched when the key is absent, null or of another type, so the caller's default
  // survives.
  void text(const char* key, std::string& out) {
    if (const auto v = find(key, Kind::String)) out = v->text();
  }
  // A whole number past int64 wraps around, as the files have always been read.
  void integer(const char* key, std::int64_t& out) {
    const auto v = lookup(key);
    if (!v) return;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    if (v->toInt64(i)) {
      out = i;
    } else if (v->toUint64(u)) {
      // Reached for values above the int64 maximum that still fit 64 bits: 18446744073709551615 is
      // read as -1.
      out = static_cast<std::int64_t>(u);
    } else {
      wrongType(key);
    }
  }
  void boolean(const char* key, bool& out) {
    if (const auto v = find(key, Kind::Boolean)) out = v->boolean();
  }
  std::optional<JSONValue> object(const char* key) { return find(key, Kind::Object); }
  std::optional<JSONValue> array(const char* key) { return find(key, Kind::Array); }
  void wrongType(const std::string& key) {
    if (!err_) err_ = errors::New(fmt::format("decoding {}: field \"{}\" has the wrong type", record_, key));
  }
  errors::Error error() const { return err_; }

 private:
  std::optional<JSONValue> lookup(const char* key) {
    auto v = object_.lastMember(key);
    // Null counts as absent, which is why a null value is not a type mismatch.
    if (!v || v->isNull()) return std::nullopt;
    return v;
  }
  std::optional<JSONValue> find(const char* key, Kind kind) {
    // An absent key gives nullopt without an error; a present value of another kind also records
    // the failure, which the decoder reports later through error().
    const auto v = lookup(key);
    if (v && v->kind() != kind) {
      wrongType(key);
      return std::nullopt;
    }
    return v;
  }

  JSONValue object_;
  const char* record_;
  errors::Error err_;
};

// Reads text into doc, which must hold an object.
errors::Error parseObject(JSONDocument& doc, const std::string& text, const char* record) {
  if (doc.reparse(text)) {
    // Runs after the parse has failed, to give the nesting problem as the reason if there is one;
    // otherwise the generic message follows.
    if (auto err = nesting::checkJSONText(text)) return errors::Wrap(err, fmt::format("decoding {}", record));
    return errors::New(fmt::format("decoding {}: invalid JSON", record));
  }
  if (!doc.root().isObject()) return errors::New(fmt::format("decoding {}: not a JSON object", record));
  return nullptr;
}

// An object's members in the order their keys first appear, a key written
// twice with its last value.
std::vector<std::pair<std::string_view, JSONValue>> members(JSONValue object) {
  std::vector<std::pair<std::string_view, JSONValue>> out;
  std::map<std::string_view, std::size_t> at;
  object.forEachMember([&](std::string_view key, JSONValue value) {
    // The map remembers the position each key got in out, so a repeat overwrites that slot: keys
    // 1, 2, 1 with values a, b, c give 1 with c, then 2 with b. The keys are views and own no
    // text.
    const auto [it, fresh] = at.emplace(key, out.size());
    if (fresh) {
      out.emplace_back(key, value);
    } else {
      out[it->second].second = value;
    }
  });
  return out;
}

void textMap(Fields& fields, std::optional<JSONValue> object, const char* key, std::map<std::string, std::string>& out) {
  if (!object) return;
  // Settles repeated keys before checking types, so a value that a later one replaces cannot fail
  // the record. On a mismatch, out may already hold the keys sorted before the bad one; decodeTask
  // then drops the task with its error.
  std::map<std::string_view, JSONValue> last;
  object->forEachMember([&](std::string_view k, JSONValue value) { last.insert_or_assign(k, value); });
  for (const auto& [k, value] : last) {
    if (value.kind() != Kind::String) {
      fields.wrongType(key);
      return;
    }
    out[std::string(k)] = value.text();
  }
}

}  // namespace

std::string Task::localPath() const { return fsutil::cleanPath(Root + "/" + Path); }

// The job files keep markup characters as they are, as they were always
// stored: every record is written with Markup::Kept.
std::string encodeInfo(const Info& info) {
  json::ObjectWriter out(json::Markup::Kept);
  out.text("name", info.Name)
      .text("project", info.Project)
      .text("folder", info.Folder)
      .text("conflict_resolution", info.ConflictResolution)
      .text("command", info.Command)
      .integer("files", info.Files)
      .integer("size", info.Size)
      .text("created_at", formatTime(info.CreatedAt))
      .text("profile", info.Profile)
      .integer("part_size", info.PartSize)
      .integer("upload_workers", info.UploadWorkers)
      .integer("speed_limit", info.SpeedLimit);
  // Unset tags become null and an empty list stays a list; decodeInfo keeps the two apart, so the
  // difference survives storing.
  if (info.Tags) {
    out.texts("tags", *info.Tags);
  } else {
    out.null("tags");
  }
  return out.finish();
}

errors::Result<Info> decodeInfo(const std::string& text) {
  JSONDocument doc;
  if (auto err = parseObject(doc, text, "info")) return err;
  Info info;
  Fields f(doc.root(), "info");
  f.text("name", info.Name);
  f.text("project", info.Project);
  f.text("folder", info.Folder);
  f.text("conflict_resolution", info.ConflictResolution);
  f.text("command", info.Command);
  f.integer("files", info.Files);
  f.integer("size", info.Size);
  std::string created;
  f.text("created_at", created);
  // An absent time leaves CreatedAt at its default. Text that does not parse fails at once, ahead
  // of any type mismatch already held in f.
  if (!created.empty()) {
    auto t = parseTime(created);
    if (!t) return errors::New(fmt::format("decoding info: created_at \"{}\" is not a time", created));
    info.CreatedAt = *t;
  }
  f.text("profile", info.Profile);
  f.integer("part_size", info.PartSize);
  f.integer("upload_workers", info.UploadWorkers);
  f.integer("speed_limit", info.SpeedLimit);
  if (const auto tags = f.array("tags")) {
    // Set before the elements are visited, so that an empty array yields an empty list and not
    // unset tags.
    info.Tags.emplace();
    bool wrong = false;
    tags->forEachElement([&](JSONValue t) {
      // Returning leaves just this one call, so the flag makes the remaining elements pass without
      // being added.
      if (wrong) return;
      if (t.kind() != Kind::String) {
        f.wrongType("tags");
        wrong = true;
      } else {
        info.Tags->emplace_back(t.text());
      }
    });
  }
  if (f.error()) return f.error();
  return info;
}

std::string encodeMetadata(const std::map<std::string, std::string>& metadata) {
  json::ObjectWriter out(json::Markup::Kept);
  for (const auto& [k, v] : metadata) out.text(k, v);
  return out.finish();
}

std::string encodeTask(const Task& task) { return encodeTask(task, encodeMetadata(task.Metadata)); }

// Written as text: a build encodes one task per file, and only the two
// paths differ from task to task.
std::string encodeTask(const Task& task, std::string_view metadataJSON) {
  std::string out;
  // The fixed text with the quotes around both paths takes at most 57 bytes, which leaves 7 for
  // the digits of the index. A longer index or escaped characters merely make the string grow.
  out.reserve(64 + task.Root.size() + task.Path.size() + metadataJSON.size());
  out += "{\"index\":";
  out += std::to_string(task.Index);
  out += task.IsDir ? ",\"is_dir\":true,\"root\":" : ",\"is_dir\":false,\"root\":";
  json::appendJSONString(out, task.Root, json::Markup::Kept);
  out += ",\"path\":";
  json::appendJSONString(out, task.Path, json::Markup::Kept);
  out += ",\"metadata\":";
  // Copied in unchecked, so it must be one complete JSON object, such as encodeMetadata returns.
  out += metadataJSON;
  out += '}';
  return out;
}

errors::Result<Task> decodeTask(const std::string& text) {
  JSONDocument doc;
  if (auto err = parseObject(doc, text, "task")) return err;
  Task task;
  Fields f(doc.root(), "task");
  f.integer("index", task.Index);
  f.boolean("is_dir", task.IsDir);
  f.text("root", task.Root);
  f.text("path", task.Path);
  textMap(f, f.object("metadata"), "metadata", task.Metadata);
  if (f.error()) return f.error();
  return task;
}

std::string encodeState(const State& state) {
  // Keys in the order of their decimal texts, as a JSON encoder sorts them.
  std::map<std::string, const Upload*> sorted;
  // Text order differs from number order: indexes 2, 9 and 10 are written as 10, 2, 9. The map
  // holds pointers into state.Tasks, which stays unchanged during the call.
  for (const auto& [index, upload] : state.Tasks) sorted[std::to_string(index)] = &upload;
  json::ObjectWriter out(json::Markup::Kept);
  out.integer("pointer", state.Pointer);
  auto tasks = out.object("tasks");
  for (const auto& [key, upload] : sorted) {
    auto task = tasks.object(key);
    task.text("upload_id", upload->UploadID);
    task.close();
  }
  tasks.close();
  return out.finish();
}

errors::Result<State> decodeState(const std::string& text) {
  JSONDocument doc;
  if (auto err = parseObject(doc, text, "state")) return err;
  State state;
  Fields f(doc.root(), "state");
  f.integer("pointer", state.Pointer);
  if (const auto tasks = f.object("tasks")) {
    for (const auto& [key, value] : members(*tasks)) {
      std::int64_t index = 0;
      // Stops at the first character that is not part of the number, so the check of end rejects
      // "12x"; an empty key or one past int64 sets ec. A bad key ends decoding at once, since
      // there is no index to file the upload under.
      auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
      if (ec != std::errc() || end != key.data() + key.size()) {
        return errors::New(fmt::format("decoding state: task key \"{}\" is not a number", key));
      }
      Upload upload;
      if (value.isObject()) {
        Fields u(value, "state");
        u.text("upload_id", upload.UploadID);
        if (u.error()) return u.error();
      } else if (!value.isNull()) {
        f.wrongType("tasks");
      }
      // Keys such as "7" and "07" are different texts but the same index; the one whose key first
      // appears later wins.
      state.Tasks[index] = upload;
    }
  }
  if (f.error()) return f.error();
  return state;
}

namespace {

// Ties a stored key to a member of Statistics, so that encoding and decoding walk the same list.
struct StatField {
  const char* key;
  std::int64_t Statistics::*field;
};

// Row order is the order in the stored record. A counter without a row would be neither written
// nor read, and a renamed key would make records already stored read as zero for that counter.
constexpr StatField kStatFields[] = {
    {"successful_uploads", &Statistics::SuccessfulUploads},
    {"failed_uploads", &Statistics::FailedUploads},
    {"skipped", &Statistics::Skipped},
    {"uploaded_size", &Statistics::UploadedSize},
    {"processed_size", &Statistics::ProcessedSize},
    {"upload_speed", &Statistics::UploadSpeed},
    {"part_retries", &Statistics::PartRetries},
    {"num_parts", &Statistics::NumParts},
    {"num_parts_success", &Statistics::NumPartsSuccess},
    {"num_parts_success_retry", &Statistics::NumPartsSuccessRetry},
    {"num_parts_failed", &Statistics::NumPartsFailed},
    {"num_parts_failed_retry", &Statistics::NumPartsFailedRetry},
    {"running_time", &Statistics::RunningTime},
};

}  // namespace

std::string encodeStatistics(const Statistics& stats) {
  json::ObjectWriter out(json::Markup::Kept);
  for (const auto& f : kStatFields) out.integer(f.key, stats.*(f.field));
  return out.finish();
}

errors::Result<Statistics> decodeStatistics(const std::string& text) {
  JSONDocument doc;
  if (auto err = parseObject(doc, text, "statistics")) return err;
  Statistics stats;
  Fields f(doc.root(), "statistics");
  for (const auto& field : kStatFields) f.integer(field.key, stats.*(field.field));
  if (f.error()) return f.error();
  return stats;
}

std::string formatTime(clock::TimePoint t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  long frac = static_cast<long>(ns % 1000000000);
  // Division truncates toward zero, so times before 1970 leave a negative remainder and need a
  // second borrowed: -1500000000 ns gives -1 s and -500000000 ns, which becomes -2 s and
  // +500000000 ns.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac != 0) {
    // Padding to nine digits keeps leading zeros: 50000000 ns is "050000000" and ends up as ".05".
    // A nonzero fraction has a nonzero digit, so the trimming below stops before the string is
    // empty.
    std::string digits = fmt::format("{:09}", frac);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  const char sign = off < 0 ? '-' : '+';
  // The sign is taken first so that the divisions work on a positive number: -12600 seconds prints
  // as "-03:30".
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, off / 60 % 60);
}

std::optional<clock::TimePoint> parseTime(const std::string& text) {
  int y, mo, d, h, mi, s, n = 0;
  // The count from %n must be 19, the length of a fully padded date and time, so
  // "2024-1-2T03:04:05" with its 17 characters is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6 || n != 19) {
    return std::nullopt;
  }
  std::size_t i = 19;
  long frac = 0;
  if (i < text.size() && text[i] == '.') {
    std::size_t digits = 0;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      // Digits past the ninth are read but dropped, so the fraction is cut and not rounded.
      if (digits < 9) frac = frac * 10 + (text[i] - '0');
    }
    if (digits == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".05" gives 5 after two digits, and seven more steps
    // make it 50000000.
    for (; digits < 9; ++digits) frac *= 10;
  }
  long off = 0;
  if (i < text.size() && text[i] == 'Z') {
    // The offset must be exactly the last six characters, a test made first so that reading text[i
    // + 3] stays inside the string.
    ++i;
  } else if (i + 6 == text.size() && (text[i] == '+' || text[i] == '-') && text[i + 3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    off = (oh * 3600L + om * 60L) * (text[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Refuses anything that follows a "Z".
  if (i != text.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Reads the fields as UTC whatever the local zone is, then subtracts the offset: 12:00:00+02:00
  // becomes 10:00:00 UTC.
  const std::time_t utc = ::timegm(&tm) - off;
  using namespace std::chrono;
  // The clock counts nanoseconds in 64 bits: some 292 years either side of 1970.
  constexpr auto kLimit = duration_cast<seconds>(clock::TimePoint::duration::max()).count();
  // Checked in whole seconds before the conversion to the clock's finer unit, which could
  // overflow. Excluding the limit itself leaves room for the fraction added below.
  if (utc >= kLimit || utc <= -kLimit) return std::nullopt;
  return clock::TimePoint(duration_cast<clock::TimePoint::duration>(seconds(utc) + nanoseconds(frac)));
}

}  // namespace zv::zvuploader::jobrepo
