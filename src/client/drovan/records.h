// The records the upload service exchanges, with their JSON forms. Every key
// is written when a record is sent (empty maps and lists as null); a key
// missing from an answer leaves its field empty.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lib/errors/errors.h"

namespace zv::client::drovan {

using StringMap = std::map<std::string, std::string>;

struct InitUploadRequest {
  std::string UploadJobID;
  std::string FileTag;
  std::string ConflictResolution;
  std::string ProjectID;
  std::string FileName;
  std::string DestinationFolder;
  std::optional<StringMap> Metadata;
  std::optional<std::vector<std::string>> Tags;
  std::int64_t PartSize = 0;
  std::int64_t Size = 0;
};

struct Attribute {
  std::string Value;
  int Version = 0;  // left out when 0
};

struct Node {
  std::string ID;
  std::string Type;
  std::string Name;
  std::string ParentPath;
  std::map<std::string, Attribute> Attrs;
  std::string CreatorID;
  std::int64_t TimeCreated = 0;
  std::int64_t TimeUpdated = 0;
  std::optional<std::int64_t> UploadedSize;
  std::shared_ptr<Node> StorageNode;
};

struct InitUploadResponse {
  std::string UploadID;
  std::string FileName;
  std::string FileID;
  std::int64_t PartSize = 0;
  std::vector<std::string> CreatedFolders;
  std::vector<std::int64_t> PartsToBeUploaded;
  drovan::Node Node;
};

struct ReservePartResponse {
  std::string HTTPMethod;
  std::string UploadURL;
  std::vector<int> SuccessCodes;
  StringMap Headers;
};

struct ReportPartRequest {
  std::string ETag;
};

struct MakeDirectoryRequest {
  std::string ProjectID;
  std::string FolderPath;
};

struct MakeDirectoryResponse {
  std::vector<std::string> CreatedFolders;
};

struct GetDestinationResponse {
  std::string ProjectID;
  std::string DestinationFolderPath;
  bool DestinationExists = false;
  bool Authorized = false;
};

struct GetFileResponse {
  std::string ID;
  std::string Name;
  std::string ParentPath;
  std::int64_t Size = 0;
  std::string State;
  std::string UploadJobID;
  std::string FileTag;
};

struct DownloadLink {
  std::string VolumeID;
  std::string Provider;
  std::string Region;
  std::string BucketName;
  std::string URL;  // "download_link"
};

struct CheckResponse {
  std::vector<drovan::DownloadLink> Links;
};

// A point in time whose JSON form is whole seconds since the epoch.
struct Timestamp {
  std::chrono::system_clock::time_point Time;
};

struct Statement {
  std::string EventType;
  StringMap Context;
  drovan::Timestamp Timestamp;
};

nlohmann::json toJSON(const InitUploadRequest& r);
nlohmann::json toJSON(const InitUploadResponse& r);
nlohmann::json toJSON(const Node& r);
nlohmann::json toJSON(const ReservePartResponse& r);
nlohmann::json toJSON(const ReportPartRequest& r);
nlohmann::json toJSON(const MakeDirectoryRequest& r);
nlohmann::json toJSON(const MakeDirectoryResponse& r);
nlohmann::json toJSON(const GetDestinationResponse& r);
nlohmann::json toJSON(const GetFileResponse& r);
nlohmann::json toJSON(const DownloadLink& r);
nlohmann::json toJSON(const CheckResponse& r);
nlohmann::json toJSON(const Timestamp& r);
nlohmann::json toJSON(const Statement& r);
nlohmann::json toJSON(const std::vector<Statement>& list);

// Each fills the record from a parsed JSON value; a value of the wrong shape fails.
errors::Error fromJSON(const nlohmann::json& j, InitUploadRequest& r);
errors::Error fromJSON(const nlohmann::json& j, InitUploadResponse& r);
errors::Error fromJSON(const nlohmann::json& j, Node& r);
errors::Error fromJSON(const nlohmann::json& j, ReservePartResponse& r);
errors::Error fromJSON(const nlohmann::json& j, ReportPartRequest& r);
errors::Error fromJSON(const nlohmann::json& j, MakeDirectoryRequest& r);
errors::Error fromJSON(const nlohmann::json& j, MakeDirectoryResponse& r);
errors::Error fromJSON(const nlohmann::json& j, GetDestinationResponse& r);
errors::Error fromJSON(const nlohmann::json& j, GetFileResponse& r);
errors::Error fromJSON(const nlohmann::json& j, CheckResponse& r);
// A bare integer only: a quoted or fractional value fails.
errors::Error fromJSON(const nlohmann::json& j, Timestamp& r);
errors::Error fromJSON(const nlohmann::json& j, Statement& r);

// Parses text (bounded in depth) and decodes it into the record.
template <class T>
errors::Error decodeJSON(std::string_view text, T& record);

}  // namespace zv::client::drovan
