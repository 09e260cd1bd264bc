// What the files and files metadata commands share: their argument holders,
// the detailed record of one file with its themes, and the metadata record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmd/files/metadata_pairs.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/records.h"
#include "lib/cli/command.h"
#include "lib/utctime/utctime.h"
#include "tarnvale/file.h"

namespace zv::cmd::files {

struct filesArgsHolder {
  bool isPublic = false;
  std::string project;
  std::vector<std::string> filenames;
  // Absent when no pair is given.
  std::optional<MetadataPairs> metadata;
  std::string origin;
  std::vector<std::string> tags;
  std::string fileID;
  std::string name;
  std::string destinationProject;
};

filesArgsHolder& filesArgs();

struct metadataArgsHolder {
  std::string fileID;
  std::optional<MetadataPairs> metadata;
};

metadataArgsHolder& metadataArgs();

// Copies the flags into the configuration and reports a missing file ID or
// required flag; then the file ID from the first positional argument, which
// must make one path segment. Fills the files holder's file ID and gives it.
std::string checkFileIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs);

// The pairs of a metadata flag, absent when the flag was not given.
errors::Result<std::optional<MetadataPairs>> metadataFlag(cli::Command& command);
// The pairs as a metadata map whose values are all texts.
tarnvale::RawJSON metadataOf(const MetadataPairs& pairs);

// The empty text for no tags, else the tags joined by ",".
std::string printTags(const std::optional<std::vector<std::string>>& tags);
// "type:VOLUME,location:data/a.txt,volume:owner/vol", empty parts left out.
std::string printStorage(const tarnvale::FileStorage* storage);

struct filesInfoMessage {
  std::string ID;
  std::string Name;
  std::string ProjectID;
  utctime::Time CreationTime;
  utctime::Time ModificationTime;
  std::string Type;
  std::string Parent;
  std::int64_t Size = 0;
  tarnvale::RawJSON Metadata;
  std::optional<std::vector<std::string>> Tags;
  tarnvale::originInfo Origin;
  // The storage as the platform sent it, and its printStorage text.
  tarnvale::storageInfo Storage;
  std::string StorageText;

  Record record() const;
};

// Only file entries are given to it.
filesInfoMessage fromTarnValeFiles(const tarnvale::FileSystemEntity& entry);
// The twelve themes of the record, each without colour.
void setThemeFilesInfoMessage();

struct metadataInfoMessage {
  std::string FileID;
  tarnvale::RawJSON Metadata;

  Record record() const;
};

metadataInfoMessage fromTarnValeMetadata(const tarnvale::FileSystemEntity& entry);

// The check of files metadata get, and of edit and put (with their one flag).
errors::Error checkMetadataSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs);

enum class MetadataChange {
  Edit,  // the given pairs are added or replaced, the other keys stay
  Put,   // the given pairs become the whole metadata
};
// The main step of files metadata get (no change), edit and put.
errors::Error mainMetadata(std::optional<MetadataChange> change);

// The record of the changing commands: "<sentence> `<id>`." in text form,
// id and name (and the destination project for a copy) otherwise.
struct fileChangeMessage {
  std::string sentence;
  std::string FileID;
  std::string Name;
  std::optional<std::string> Destination;

  Record record() const;
};

}  // namespace zv::cmd::files
