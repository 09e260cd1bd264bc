#include "client/drovan/records.h"

#include <nlohmann/json.hpp>

#include "lib/jsonread/jsonread.h"

namespace zv::client::drovan {

using nlohmann::json;

namespace {

template <class T>
json orNull(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

template <class T>
json listOrNull(const std::vector<T>& v) {
  return v.empty() ? json(nullptr) : json(v);
}

errors::Error failure(const jsonread::ObjectReader& in) { return in.ok() ? nullptr : errors::New(in.error()); }

}  // namespace

json toJSON(const InitUploadRequest& r) {
  return {{"upload_job_id", r.UploadJobID},       {"file_tag", r.FileTag},
          {"conflict_resolution", r.ConflictResolution}, {"project_id", r.ProjectID},
          {"file_name", r.FileName},              {"destination_folder", r.DestinationFolder},
          {"metadata", orNull(r.Metadata)},       {"tags", orNull(r.Tags)},
          {"part_size", r.PartSize},              {"size", r.Size}};
}

json toJSON(const Node& r) {
  json attrs = json::object();
  for (const auto& [name, a] : r.Attrs) {
    json attr = {{"value", a.Value}};
    if (a.Version != 0) attr["version"] = a.Version;
    attrs[name] = attr;
  }
  json j = {{"id", r.ID},
            {"type", r.Type},
            {"name", r.Name},
            {"parent_path", r.ParentPath},
            {"attrs", r.Attrs.empty() ? json(nullptr) : attrs},
            {"creator_id", r.CreatorID},
            {"time_created", r.TimeCreated},
            {"time_updated", r.TimeUpdated}};
  if (r.UploadedSize) j["uploaded_size"] = *r.UploadedSize;
  if (r.StorageNode) j["storage_node"] = toJSON(*r.StorageNode);
  return j;
}

json toJSON(const InitUploadResponse& r) {
  return {{"upload_id", r.UploadID},
          {"file_name", r.FileName},
          {"file_id", r.FileID},
          {"part_size", r.PartSize},
          {"created_folders", listOrNull(r.CreatedFolders)},
          {"parts_to_be_uploaded", listOrNull(r.PartsToBeUploaded)},
          {"node", toJSON(r.Node)}};
}

json toJSON(const ReservePartResponse& r) {
  return {{"http_method", r.HTTPMethod},
          {"upload_url", r.UploadURL},
          {"success_codes", listOrNull(r.SuccessCodes)},
          {"headers", r.Headers.empty() ? json(nullptr) : json(r.Headers)}};
}

json toJSON(const ReportPartRequest& r) { return {{"etag", r.ETag}}; }

json toJSON(const MakeDirectoryRequest& r) { return {{"project_id", r.ProjectID}, {"folder_path", r.FolderPath}}; }

json toJSON(const MakeDirectoryResponse& r) { return {{"created_folders", listOrNull(r.CreatedFolders)}}; }

json toJSON(const GetDestinationResponse& r) {
  return {{"project_id", r.ProjectID},
          {"destination_folder_path", r.DestinationFolderPath},
          {"destination_exists", r.DestinationExists},
          {"authorized", r.Authorized}};
}

json toJSON(const GetFileResponse& r) {
  return {{"id", r.ID},     {"name", r.Name},   {"parent_path", r.ParentPath},   {"size", r.Size},
          {"state", r.State}, {"upload_job_id", r.UploadJobID}, {"file_tag", r.FileTag}};
}

json toJSON(const DownloadLink& r) {
  return {{"volume_id", r.VolumeID},
          {"provider", r.Provider},
          {"region", r.Region},
          {"bucket_name", r.BucketName},
          {"download_link", r.URL}};
}

json toJSON(const CheckResponse& r) {
  json links = json::array();
  for (const auto& l : r.Links) links.push_back(toJSON(l));
  return {{"links", r.Links.empty() ? json(nullptr) : links}};
}

json toJSON(const Timestamp& r) {
  return std::chrono::duration_cast<std::chrono::seconds>(r.Time.time_since_epoch()).count();
}

json toJSON(const Statement& r) {
  return {{"event_type", r.EventType},
          {"context", r.Context.empty() ? json(nullptr) : json(r.Context)},
          {"timestamp", toJSON(r.Timestamp)}};
}

json toJSON(const std::vector<Statement>& list) {
  if (list.empty()) return nullptr;
  json out = json::array();
  for (const auto& s : list) out.push_back(toJSON(s));
  return out;
}

errors::Error fromJSON(const json& j, InitUploadRequest& r) {
  jsonread::ObjectReader in(j, "InitUploadRequest");
  in.read("upload_job_id", r.UploadJobID);
  in.read("file_tag", r.FileTag);
  in.read("conflict_resolution", r.ConflictResolution);
  in.read("project_id", r.ProjectID);
  in.read("file_name", r.FileName);
  in.read("destination_folder", r.DestinationFolder);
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
errors::Error fromJSON(const json& j, Node& r) {
  jsonread::ObjectReader in(j, "Node");
  in.read("id", r.ID);
  in.read("type", r.Type);
  in.read("name", r.Name);
  in.read("parent_path", r.ParentPath);
  if (const json* attrs = in.find("attrs")) {
    if (!attrs->is_object()) {
      in.mismatch("attrs", *attrs, "map[string]Attribute");
    } else {
      for (const auto& [name, value] : attrs->items()) {
        jsonread::ObjectReader a(value, "Attribute");
        Attribute attr;
        a.read("value", attr.Value);
        a.read("version", attr.Version);
        if (!a.ok()) return failure(a);
        r.Attrs[name] = attr;
      }
    }
  }
  in.read("creator_id", r.CreatorID);
  in.read("time_created", r.TimeCreated);
  in.read("time_updated", r.TimeUpdated);
  in.read("uploaded_size", r.UploadedSize);
  if (!in.ok()) return failure(in);
  if (const json* storage = in.find("storage_node")) {
    auto node = std::make_shared<Node>();
    if (auto err = fromJSON(*storage, *node)) return err;
    r.StorageNode = std::move(node);
  }
  return nullptr;
}

errors::Error fromJSON(const json& j, InitUploadResponse& r) {
  jsonread::ObjectReader in(j, "InitUploadResponse");
  in.read("upload_id", r.UploadID);
  in.read("file_name", r.FileName);
  in.read("file_id", r.FileID);
  in.read("part_size", r.PartSize);
  in.read("created_folders", r.CreatedFolders);
  in.read("parts_to_be_uploaded", r.PartsToBeUploaded);
  if (!in.ok()) return failure(in);
  if (const json* node = in.find("node")) return fromJSON(*node, r.Node);
  return nullptr;
}

errors::Error fromJSON(const json& j, ReservePartResponse& r) {
  jsonread::ObjectReader in(j, "ReservePartResponse");
  in.read("http_method", r.HTTPMethod);
  in.read("upload_url", r.UploadURL);
  in.read("success_codes", r.SuccessCodes);
  in.read("headers", r.Headers);
  return failure(in);
}

errors::Error fromJSON(const json& j, ReportPartRequest& r) {
  jsonread::ObjectReader in(j, "ReportPartRequest");
  in.read("etag", r.ETag);
  return failure(in);
}

errors::Error fromJSON(const json& j, MakeDirectoryRequest& r) {
  jsonread::ObjectReader in(j, "MakeDirectoryRequest");
  in.read("project_id", r.ProjectID);
  in.read("folder_path", r.FolderPath);
  return failure(in);
}

errors::Error fromJSON(const json& j, MakeDirectoryResponse& r) {
  jsonread::ObjectReader in(j, "MakeDirectoryResponse");
  in.read("created_folders", r.CreatedFolders);
  return failure(in);
}

errors::Error fromJSON(const json& j, GetDestinationResponse& r) {
  jsonread::ObjectReader in(j, "GetDestinationResponse");
  in.read("project_id", r.ProjectID);
  in.read("destination_folder_path", r.DestinationFolderPath);
  in.read("destination_exists", r.DestinationExists);
  in.read("authorized", r.Authorized);
  return failure(in);
}

errors::Error fromJSON(const json& j, GetFileResponse& r) {
  jsonread::ObjectReader in(j, "GetFileResponse");
  in.read("id", r.ID);
  in.read("name", r.Name);
  in.read("parent_path", r.ParentPath);
  in.read("size", r.Size);
  in.read("state", r.State);
  in.read("upload_job_id", r.UploadJobID);
  in.read("file_tag", r.FileTag);
  return failure(in);
}

errors::Error fromJSON(const json& j, CheckResponse& r) {
  jsonread::ObjectReader in(j, "CheckResponse");
  const json* links = in.find("links");
  if (links && !links->is_array()) in.mismatch("links", *links, "[]DownloadLink");
  if (!in.ok()) return failure(in);
  if (!links) return nullptr;
  for (const auto& item : *links) {
    jsonread::ObjectReader l(item, "DownloadLink");
    DownloadLink link;
    l.read("volume_id", link.VolumeID);
    l.read("provider", link.Provider);
    l.read("region", link.Region);
    l.read("bucket_name", link.BucketName);
    l.read("download_link", link.URL);
    if (!l.ok()) return failure(l);
    r.Links.push_back(std::move(link));
  }
  return nullptr;
}

errors::Error fromJSON(const json& j, Timestamp& r) {
  if (!j.is_number_integer()) return errors::New("timestamp: not a whole number of seconds: " + j.dump());
  // The clock counts nanoseconds in 64 bits: some 292 years either side of 1970.
  constexpr std::int64_t kLimit =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count();
  const bool inRange = j.is_number_unsigned() ? j.get<std::uint64_t>() < static_cast<std::uint64_t>(kLimit)
                                              : j.get<std::int64_t>() > -kLimit && j.get<std::int64_t>() < kLimit;
  if (!inRange) return errors::New("timestamp: out of range: " + j.dump());
  r.Time = std::chrono::system_clock::time_point(std::chrono::seconds(j.get<std::int64_t>()));
  return nullptr;
}

errors::Error fromJSON(const json& j, Statement& r) {
  jsonread::ObjectReader in(j, "Statement");
  in.read("event_type", r.EventType);
  in.read("context", r.Context);
  if (!in.ok()) return failure(in);
  if (const json* ts = in.find("timestamp")) return fromJSON(*ts, r.Timestamp);
  return nullptr;
}

template <class T>
errors::Error decodeJSON(std::string_view text, T& record) {
  std::string why;
  auto doc = jsonread::parse(text, why);
  if (!doc) return errors::New(why);
  return fromJSON(*doc, record);
}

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
