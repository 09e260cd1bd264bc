// The records a job keeps in its space, as JSON objects in a fixed field
// order. Readers ignore keys they do not know and leave missing ones empty.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/clock/clock.h"
#include "lib/errors/errors.h"

namespace zv::zvuploader::jobrepo {

class Job;

// The job's parameters (key "info").
struct Info {
  std::string Name;
  std::string Project;
  std::string Folder;
  std::string ConflictResolution;
  std::string Command;
  std::int64_t Files = 0;
  std::int64_t Size = 0;
  clock::TimePoint CreatedAt{};
  std::string Profile;
  std::int64_t PartSize = 0;
  std::int64_t UploadWorkers = 0;
  std::int64_t SpeedLimit = 0;
  std::optional<std::vector<std::string>> Tags;  // null when none were given

  bool operator==(const Info&) const = default;
};

// The upload service's id of a file's upload; empty until recorded.
struct Upload {
  std::string UploadID;
  bool operator==(const Upload&) const = default;
};

// One element of "tasks": a file to upload or a folder to create. Upload and
// the job are not stored; NextTask sets them.
struct Task {
  std::int64_t Index = 0;
  bool IsDir = false;
  std::string Root;
  std::string Path;
  std::map<std::string, std::string> Metadata;
  Upload upload;
  Job* job = nullptr;

  // Root and Path joined and cleaned.
  std::string localPath() const;

  errors::Error Update();
  errors::Error Skip();
  errors::Error Fail();
  errors::Error Success();
};

// How far the job has come (key "state").
struct State {
  std::int64_t Pointer = 0;
  std::map<std::int64_t, Upload> Tasks;  // handed out and not finished
};

// The job's counters (key "statistics").
struct Statistics {
  std::int64_t SuccessfulUploads = 0;
  std::int64_t FailedUploads = 0;
  std::int64_t Skipped = 0;
  std::int64_t UploadedSize = 0;
  std::int64_t ProcessedSize = 0;
  std::int64_t UploadSpeed = 0;
  std::int64_t PartRetries = 0;
  std::int64_t NumParts = 0;
  std::int64_t NumPartsSuccess = 0;
  std::int64_t NumPartsSuccessRetry = 0;
  std::int64_t NumPartsFailed = 0;
  std::int64_t NumPartsFailedRetry = 0;
  std::int64_t RunningTime = 0;  // nanoseconds, whole seconds

  bool operator==(const Statistics&) const = default;
};

std::string encodeInfo(const Info& info);
errors::Result<Info> decodeInfo(const std::string& text);
std::string encodeTask(const Task& task);
// The JSON of a task whose metadata object is already encoded.
std::string encodeTask(const Task& task, std::string_view metadataJSON);
std::string encodeMetadata(const std::map<std::string, std::string>& metadata);
errors::Result<Task> decodeTask(const std::string& text);
std::string encodeState(const State& state);
errors::Result<State> decodeState(const std::string& text);
std::string encodeStatistics(const Statistics& stats);
errors::Result<Statistics> decodeStatistics(const std::string& text);

// RFC 3339 with up to nine fractional digits (trailing zeros dropped) and
// the local zone's offset, "Z" for UTC.
std::string formatTime(clock::TimePoint t);
std::optional<clock::TimePoint> parseTime(const std::string& text);

}  // namespace zv::zvuploader::jobrepo
