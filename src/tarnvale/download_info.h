// A file's download handle: the signed URL of its content and the reader
// that fetches the bytes from it with ranged GETs, at an offset (readAt) or
// one after the other through a ring of two parts (read). The content goes
// through the handle's own HTTP client, which sends none of the API's
// headers: the signed URL is the only credential, a bearer capability, so it
// is never logged or reported with its query.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "tarnvale/endpoint.h"

namespace zv::tarnvale {

// The end of the content: one shared value, compared by identity.
const errors::Error& EndOfFile();

// An answer from another version of the content than the handle's first
// answer: another validator, or a Content-Range of another size. One shared
// value, found with errors::Is under the detail: trying again cannot mend it.
const errors::Error& ContentChanged();

// What a read gives: the bytes placed at the start of the buffer and, when
// the read did not deliver what it was asked for, why (EndOfFile included).
struct ReadResult {
  std::size_t count = 0;
  errors::Error err;
};

struct downloadableURL {
  std::string URL;
};
void decodeRecord(CaseBlindObjectReader& in, downloadableURL& r);

class DownloadInfo {
 public:
  virtual ~DownloadInfo() = default;
  virtual const std::string& GetHref() const = 0;
  // The file's size when the handle was made.
  virtual std::int64_t GetSize() const = 0;
  virtual const std::string& GetURL() const = 0;
  // GET of the href; its url replaces the stored one on success.
  virtual errors::Error Reload() = 0;
  // One ranged GET of n bytes at offset whose bytes go to sink as they
  // arrive, each piece with its offset in the file; a sink failure ends the
  // transfer with that failure. The cancel flag, when given, aborts it.
  using RangeSink = std::function<errors::Error(std::string_view piece, std::int64_t at)>;
  virtual ReadResult ReadRange(std::int64_t offset, std::int64_t n, const RangeSink& sink,
                               http::CancelFlag cancel = nullptr) const = 0;
};

// How content requests behave; the defaults are the program's.
struct ContentOptions {
  // An answer that brings no byte for this long ends the attempt.
  std::chrono::milliseconds stallTimeout{60000};
  // Set to true from any thread to abort the reads in progress and refuse later ones.
  http::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
};

class restDownloadInfo final : public DownloadInfo {
 public:
  static constexpr std::int64_t kPartSize = 32 << 20;
  static constexpr int kMaxRetry = 5;

  // The content client is made from the transport given, or a libcurl
  // transport with the proxy from the environment when none is.
  restDownloadInfo(std::string href, std::string url, std::int64_t totalBytes,
                   std::shared_ptr<apiServerEndpoint> transport, std::shared_ptr<http::RoundTripper> content = nullptr,
                   ContentOptions options = {});

  const std::string& GetHref() const override { return href_; }
  std::int64_t GetSize() const override { return totalBytes_; }
  const std::string& GetURL() const override { return url_; }
  errors::Error Reload() override;

  // One ranged GET, no retry: exactly min(buffer, size - offset) bytes, or a
  // failure; EndOfFile for an offset at or beyond the size. Every answer must
  // come from the version of the handle's first answer (ContentChanged
  // otherwise), so that no file is stitched from two. May run on many
  // threads at once (but not beside Reload).
  ReadResult readAt(std::span<char> buffer, std::int64_t offset) const;
  // readAt's rules, the bytes handed on instead of kept (see DownloadInfo).
  ReadResult ReadRange(std::int64_t offset, std::int64_t n, const RangeSink& sink,
                       http::CancelFlag cancel = nullptr) const override;
  // Sequential reading: never more than one part per call, never a byte that
  // was not fetched. For one thread at a time.
  ReadResult read(std::span<char> buffer);

  ContentOptions& options() { return options_; }

 private:
  errors::Error downloadPart();
  // Pins the first answer's validators, then holds every later answer to them.
  errors::Error checkVersion(const http::Headers& headers, const std::string& range) const;
  // The If-Match value for the pinned version, empty while there is none.
  std::string pinnedETag() const;

  std::string href_;
  std::string url_;
  std::int64_t totalBytes_;
  std::shared_ptr<apiServerEndpoint> transport_;
  http::Client client_;
  ContentOptions options_;

  // The version of the content that the handle's first answer came from:
  // its ETag, else its Last-Modified (both empty when it had neither).
  struct contentVersion {
    std::string etag;
    std::string lastModified;
  };
  mutable std::mutex versionMu_;
  mutable std::optional<contentVersion> version_;

  // Sequential reading. The ring of two parts is allocated by the first read,
  // so that a handle used only for readAt or for its URL costs no 64 MiB.
  std::unique_ptr<char[]> ring_;
  std::int64_t pos_ = 0;
  std::int64_t writtenToUser_ = 0;
  std::int64_t readerOffset_ = 0;
  std::int64_t writerOffset_ = 0;
};

// The URL without its query and fragment: what may appear in a message.
std::string withoutQuery(const std::string& url);

}  // namespace zv::tarnvale
