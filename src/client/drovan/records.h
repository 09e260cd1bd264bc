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
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/json/jsondoc.h"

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

// Each record's JSON text as the service has always been sent it, and as
// the debug log shows it: compact, keys in byte order, markup characters as
// they are.
std::string toJSON(const InitUploadRequest& r);
std::string toJSON(const InitUploadResponse& r);
std::string toJSON(const Node& r);
std::string toJSON(const ReservePartResponse& r);
std::string toJSON(const ReportPartRequest& r);
std::string toJSON(const MakeDirectoryRequest& r);
std::string toJSON(const MakeDirectoryResponse& r);
std::string toJSON(const GetDestinationResponse& r);
std::string toJSON(const GetFileResponse& r);
std::string toJSON(const DownloadLink& r);
std::string toJSON(const std::vector<DownloadLink>& list);
std::string toJSON(const CheckResponse& r);
std::string toJSON(const Timestamp& r);
std::string toJSON(const Statement& r);
std::string toJSON(const std::vector<Statement>& list);

// The same text for what is sent or stored, or, for a text of the record
// that is not UTF-8, the failure such a record has always met, as
// "invalid UTF-8 byte at index 1: 0xFF"
// (toJSON writes U+FFFD for it instead).
errors::Result<std::string> encodeJSON(const InitUploadRequest& r);
errors::Result<std::string> encodeJSON(const ReportPartRequest& r);
errors::Result<std::string> encodeJSON(const MakeDirectoryRequest& r);
errors::Result<std::string> encodeJSON(const Statement& r);
errors::Result<std::string> encodeJSON(const std::vector<Statement>& list);

// Each fills the record from a JSON value; a value of the wrong shape fails.
errors::Error fromJSON(const json::JSONValue& j, InitUploadRequest& r);
errors::Error fromJSON(const json::JSONValue& j, InitUploadResponse& r);
errors::Error fromJSON(const json::JSONValue& j, Node& r);
errors::Error fromJSON(const json::JSONValue& j, ReservePartResponse& r);
errors::Error fromJSON(const json::JSONValue& j, ReportPartRequest& r);
errors::Error fromJSON(const json::JSONValue& j, MakeDirectoryRequest& r);
errors::Error fromJSON(const json::JSONValue& j, MakeDirectoryResponse& r);
errors::Error fromJSON(const json::JSONValue& j, GetDestinationResponse& r);
errors::Error fromJSON(const json::JSONValue& j, GetFileResponse& r);
errors::Error fromJSON(const json::JSONValue& j, CheckResponse& r);
// A bare integer only: a quoted or fractional value fails.
errors::Error fromJSON(const json::JSONValue& j, Timestamp& r);
errors::Error fromJSON(const json::JSONValue& j, Statement& r);

// Parses text (bounded in depth) and decodes it into the record.
template <class T>
errors::Error decodeJSON(std::string_view text, T& record);

}  // namespace zv::client::drovan
