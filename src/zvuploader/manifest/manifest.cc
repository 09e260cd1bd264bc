/*
 * Turns CSV records into rows of a path and its metadata. NewParser checks the start of the file
 * for UTF-8, rewinds, and reads the header through the same CsvReader that Next later uses,
 * keeping the keys from the second column on. Next pairs each record's values with those keys by
 * position and resolves relative paths against the manifest's folder.
 */
#include "zvuploader/manifest/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/core.h>

#include "lib/fsutil/fsutil.h"
#include "lib/text/text.h"

namespace zv::zvuploader::manifest {

const errors::Error ErrNotUTF8 = errors::NewPlain("not UTF-8 encoding");

namespace {

constexpr std::size_t kSample = 100;
constexpr std::size_t kMaxKey = 100;
constexpr std::size_t kMaxValue = 300;

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // The slash is kept so that "/m.csv" gives "/" and not an empty path.
  return fsutil::cleanPath(path.substr(0, slash + 1));
}

}  // namespace

bool validUTF8(std::string_view text, bool cutOff) {
  return cutOff ? text::validUtf8Prefix(text) : text::validUtf8(text);
}

errors::Result<std::unique_ptr<Parser>> Parser::NewParser(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fsutil::systemError("open", path, errno);
  // The parser takes over fd before the checks, so its destructor closes it on each early return
  // below.
  std::unique_ptr<Parser> parser(new Parser(fd, folderOf(path)));
  struct stat st;
  if (::fstat(fd, &st) != 0) return fsutil::systemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return errors::New("not a regular file");

  char sample[kSample];
  std::size_t got = 0;
  while (got < kSample) {
    ssize_t n = ::read(fd, sample + got, kSample - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fsutil::systemError("read", path, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return fsutil::ErrEndOfInput;
  // Only a full sample may end inside a character, such as a two-byte one starting at byte 100; a
  // shorter file was read whole and must end cleanly.
  if (!validUTF8(std::string_view(sample, got), got == kSample)) return ErrNotUTF8;
  // The reader starts at the descriptor's current position, so without the rewind it would miss
  // the sampled bytes.
  if (::lseek(fd, 0, SEEK_SET) != 0) return fsutil::systemError("seek", path, errno);

  auto header = parser->reader_.read();
  if (!header) return header.error();
  if (header->size() < 2) return errors::New("at least one metadata column required");
  // The path column's name is held to the same rules as the keys, though it is not stored.
  for (const auto& key : *header) {
    if (key.find_first_of(".$") != std::string::npos) {
      return errors::New("characters . and $ not allowed in metadata keys");
    }
    if (key.size() > kMaxKey) return errors::New("metadata key cannot be longer then 100 bytes");
  }
  parser->mkeys_.assign(header->begin() + 1, header->end());
  return parser;
}

Parser::~Parser() { ::close(file_); }

errors::Result<Row> Parser::Next() {
  auto record = reader_.read();
  if (!record) return record.error();
  // Starts at 1 because the length limit applies to values, not to the path.
  for (std::size_t i = 1; i < record->size(); ++i) {
    if ((*record)[i].size() > kMaxValue) return errors::New("metadata value cannot be longer then 300 bytes");
  }
  Row row;
  const std::string& path = record->front();
  // An empty path would name the manifest's own folder and upload all of it.
  if (path.empty()) {
    return errors::New(fmt::format("manifest row on line {} has an empty path", reader_.recordLine()));
  }
  if (path.front() == '/') {
    row.path = path;
  } else {
    auto abs = fsutil::absolutePath(folder_ + "/" + path);
    if (!abs) return errors::Wrap(abs.error(), path);
    row.path = std::move(*abs);
  }
  // The reader gives each record as many fields as the header, so i + 1 stays in range: three
  // columns make two keys, and the last reads field 2. If a key occurs twice, the later column
  // wins.
  for (std::size_t i = 0; i < mkeys_.size(); ++i) row.metadata[mkeys_[i]] = (*record)[i + 1];
  return row;
}

}  // namespace zv::zvuploader::manifest
