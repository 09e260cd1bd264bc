#include "zvuploader/jobrepo/records.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "lib/fsutil/fsutil.h"
#include "lib/json/writer.h"
#include "lib/nesting/nesting.h"

namespace zv::zvuploader::jobrepo {
namespace {

using json = nlohmann::ordered_json;

// The job files keep markup characters as they are, as they were always stored.
std::string dump(const json& j) { return zv::json::encodeJSON(j, false, zv::json::Markup::Kept); }

// Reads one record's fields; the first field of the wrong type is kept as
// the record's failure.
class Fields {
 public:
  Fields(const json& object, const char* record) : object_(object), record_(record) {}

  void text(const char* key, std::string& out) {
    if (const json* v = find(key, json::value_t::string)) out = v->get<std::string>();
  }
  void integer(const char* key, std::int64_t& out) {
    const json* v = lookup(key);
    if (!v) return;
    if (v->is_number_integer()) {
      out = v->get<std::int64_t>();
    } else {
      wrongType(key);
    }
  }
  void boolean(const char* key, bool& out) {
    if (const json* v = find(key, json::value_t::boolean)) out = v->get<bool>();
  }
  const json* object(const char* key) { return find(key, json::value_t::object); }
  const json* array(const char* key) { return find(key, json::value_t::array); }
  void wrongType(const std::string& key) {
    if (!err_) err_ = errors::New(fmt::format("decoding {}: field \"{}\" has the wrong type", record_, key));
  }
  errors::Error error() const { return err_; }

 private:
  const json* lookup(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  const json* find(const char* key, json::value_t type) {
    const json* v = lookup(key);
    if (v && v->type() != type) {
      wrongType(key);
      return nullptr;
    }
    return v;
  }

  const json& object_;
  const char* record_;
  errors::Error err_;
};

errors::Result<json> parseObject(const std::string& text, const char* record) {
  if (auto err = nesting::checkJSONText(text)) return errors::Wrap(err, fmt::format("decoding {}", record));
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return errors::New(fmt::format("decoding {}: invalid JSON", record));
  if (!j.is_object()) return errors::New(fmt::format("decoding {}: not a JSON object", record));
  return j;
}

void textMap(Fields& fields, const json* object, const char* key, std::map<std::string, std::string>& out) {
  if (!object) return;
  for (auto it = object->begin(); it != object->end(); ++it) {
    if (!it.value().is_string()) {
      fields.wrongType(key);
      return;
    }
    out[it.key()] = it.value().get<std::string>();
  }
}

}  // namespace

std::string Task::localPath() const { return fsutil::cleanPath(Root + "/" + Path); }

std::string encodeInfo(const Info& info) {
  json j;
  j["name"] = info.Name;
  j["project"] = info.Project;
  j["folder"] = info.Folder;
  j["conflict_resolution"] = info.ConflictResolution;
  j["command"] = info.Command;
  j["files"] = info.Files;
  j["size"] = info.Size;
  j["created_at"] = formatTime(info.CreatedAt);
  j["profile"] = info.Profile;
  j["part_size"] = info.PartSize;
  j["upload_workers"] = info.UploadWorkers;
  j["speed_limit"] = info.SpeedLimit;
  j["tags"] = info.Tags ? json(*info.Tags) : json(nullptr);
  return dump(j);
}

errors::Result<Info> decodeInfo(const std::string& text) {
  auto j = parseObject(text, "info");
  if (!j) return j.error();
  Info info;
  Fields f(*j, "info");
  f.text("name", info.Name);
  f.text("project", info.Project);
  f.text("folder", info.Folder);
  f.text("conflict_resolution", info.ConflictResolution);
  f.text("command", info.Command);
  f.integer("files", info.Files);
  f.integer("size", info.Size);
  std::string created;
  f.text("created_at", created);
  if (!created.empty()) {
    auto t = parseTime(created);
    if (!t) return errors::New(fmt::format("decoding info: created_at \"{}\" is not a time", created));
    info.CreatedAt = *t;
  }
  f.text("profile", info.Profile);
  f.integer("part_size", info.PartSize);
  f.integer("upload_workers", info.UploadWorkers);
  f.integer("speed_limit", info.SpeedLimit);
  if (const json* tags = f.array("tags")) {
    info.Tags.emplace();
    for (const auto& t : *tags) {
      if (!t.is_string()) {
        f.wrongType("tags");
        break;
      }
      info.Tags->push_back(t.get<std::string>());
    }
  }
  if (f.error()) return f.error();
  return info;
}

std::string encodeMetadata(const std::map<std::string, std::string>& metadata) {
  json meta = json::object();
  for (const auto& [k, v] : metadata) meta[k] = v;
  return dump(meta);
}

std::string encodeTask(const Task& task) { return encodeTask(task, encodeMetadata(task.Metadata)); }

// Written as text: a build encodes one task per file, and only the two
// paths differ from task to task.
std::string encodeTask(const Task& task, std::string_view metadataJSON) {
  std::string out;
  out.reserve(64 + task.Root.size() + task.Path.size() + metadataJSON.size());
  out += "{\"index\":";
  out += std::to_string(task.Index);
  out += task.IsDir ? ",\"is_dir\":true,\"root\":" : ",\"is_dir\":false,\"root\":";
  zv::json::appendJSONString(out, task.Root, zv::json::Markup::Kept);
  out += ",\"path\":";
  zv::json::appendJSONString(out, task.Path, zv::json::Markup::Kept);
  out += ",\"metadata\":";
  out += metadataJSON;
  out += '}';
  return out;
}

errors::Result<Task> decodeTask(const std::string& text) {
  auto j = parseObject(text, "task");
  if (!j) return j.error();
  Task task;
  Fields f(*j, "task");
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
  for (const auto& [index, upload] : state.Tasks) sorted[std::to_string(index)] = &upload;
  json tasks = json::object();
  for (const auto& [key, upload] : sorted) tasks[key] = json{{"upload_id", upload->UploadID}};
  json j;
  j["pointer"] = state.Pointer;
  j["tasks"] = std::move(tasks);
  return dump(j);
}

errors::Result<State> decodeState(const std::string& text) {
  auto j = parseObject(text, "state");
  if (!j) return j.error();
  State state;
  Fields f(*j, "state");
  f.integer("pointer", state.Pointer);
  if (const json* tasks = f.object("tasks")) {
    for (auto it = tasks->begin(); it != tasks->end(); ++it) {
      std::int64_t index = 0;
      const std::string& key = it.key();
      auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
      if (ec != std::errc() || end != key.data() + key.size()) {
        return errors::New(fmt::format("decoding state: task key \"{}\" is not a number", key));
      }
      Upload upload;
      if (it.value().is_object()) {
        Fields u(it.value(), "state");
        u.text("upload_id", upload.UploadID);
        if (u.error()) return u.error();
      } else if (!it.value().is_null()) {
        f.wrongType("tasks");
      }
      state.Tasks[index] = upload;
    }
  }
  if (f.error()) return f.error();
  return state;
}

namespace {

struct StatField {
  const char* key;
  std::int64_t Statistics::*field;
};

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
  json j;
  for (const auto& f : kStatFields) j[f.key] = stats.*(f.field);
  return dump(j);
}

errors::Result<Statistics> decodeStatistics(const std::string& text) {
  auto j = parseObject(text, "statistics");
  if (!j) return j.error();
  Statistics stats;
  Fields f(*j, "statistics");
  for (const auto& field : kStatFields) f.integer(field.key, stats.*(field.field));
  if (f.error()) return f.error();
  return stats;
}

std::string formatTime(clock::TimePoint t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  long frac = static_cast<long>(ns % 1000000000);
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  const char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, off / 60 % 60);
}

std::optional<clock::TimePoint> parseTime(const std::string& text) {
  int y, mo, d, h, mi, s, n = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6 || n != 19) {
    return std::nullopt;
  }
  std::size_t i = 19;
  long frac = 0;
  if (i < text.size() && text[i] == '.') {
    std::size_t digits = 0;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      if (digits < 9) frac = frac * 10 + (text[i] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (; digits < 9; ++digits) frac *= 10;
  }
  long off = 0;
  if (i < text.size() && text[i] == 'Z') {
    ++i;
  } else if (i + 6 == text.size() && (text[i] == '+' || text[i] == '-') && text[i + 3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(text.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    off = (oh * 3600L + om * 60L) * (text[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  const std::time_t utc = ::timegm(&tm) - off;
  using namespace std::chrono;
  // The clock counts nanoseconds in 64 bits: some 292 years either side of 1970.
  constexpr auto kLimit = duration_cast<seconds>(clock::TimePoint::duration::max()).count();
  if (utc >= kLimit || utc <= -kLimit) return std::nullopt;
  return clock::TimePoint(duration_cast<clock::TimePoint::duration>(seconds(utc) + nanoseconds(frac)));
}

}  // namespace zv::zvuploader::jobrepo
