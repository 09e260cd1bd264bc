// The upload manifest, a strict CSV file, read from a file in memory. No
// content crashes its readers, every row names an absolute path and carries
// the header's keys, and the records the CSV reader takes, written again
// with every field quoted, read back to the same records.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/fsutil/fsutil.h"
#include "zvuploader/manifest/csv.h"
#include "zvuploader/manifest/manifest.h"

namespace manifest = zv::zvuploader::manifest;

namespace {

// A file in memory holding text, at its start.
int memoryFile(std::string_view text) {
  static const int fd = memfd_create("manifest", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (!text.empty() && pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return fd;
}

// Every record up to the end, or nothing when the reader refuses one.
std::optional<std::vector<std::vector<std::string>>> records(std::string_view text) {
  manifest::CsvReader reader(memoryFile(text));
  std::vector<std::vector<std::string>> out;
  for (;;) {
    auto record = reader.read();
    if (!record) {
      if (zv::fsutil::isEndOfInput(record.error())) return out;
      return std::nullopt;
    }
    if (record->empty()) std::abort();
    out.push_back(std::move(*record));
  }
}

std::string quoted(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      out += '"';
      for (char c : row[i]) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += '\n';
  }
  return out;
}

void checkRows(std::string_view text) {
  const int fd = memoryFile(text);
  auto parser = manifest::Parser::NewParser("/proc/self/fd/" + std::to_string(fd));
  if (!parser) return;
  std::size_t keys = 0;
  for (bool first = true;; first = false) {
    auto row = (*parser)->Next();
    if (!row) return;
    if (row->path.empty() || row->path.front() != '/') std::abort();
    if (!first && row->metadata.size() != keys) std::abort();
    keys = row->metadata.size();
    for (const auto& [key, value] : row->metadata) {
      if (value.size() > 300) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkRows(text);
  auto read = records(text);
  if (!read) return 0;
  // A line end inside a quoted field is read as "\n" whichever it was.
  for (const auto& row : *read) {
    for (const auto& field : row) {
      if (field.find('\r') != std::string::npos) return 0;
    }
  }
  const std::string written = quoted(*read);
  auto again = records(written);
  if (!again || *again != *read) std::abort();
  return 0;
}
