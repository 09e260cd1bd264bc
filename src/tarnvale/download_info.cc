/*
 * Fetches a file's bytes from its URL with ranged GETs and holds the answers to one version of the
 * content. ReadRange does a single request: it checks the head, streams the body to a sink, then
 * turns the outcome into a count and an error. readAt is a ReadRange whose sink copies into the
 * caller's buffer, and read serves sequential callers from a ring that downloadPart fills through
 * readAt, with retries. The pinned version is shared between threads under versionMu_; the ring
 * and its offsets have no lock.
 */
#include "tarnvale/download_info.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/core.h>

#include "lib/text/text.h"
#include "tarnvale/content_range.h"

namespace zv::tarnvale {

namespace {

constexpr std::int64_t kRingSize = 2 * restDownloadInfo::kPartSize;

// What a content request learnt from its answer.
struct ContentAnswer {
  int status = 0;
  std::string contentRange;
  bool contentRangeSeen = false;
  std::int64_t received = 0;
  // The answer brought more than the range asked for.
  bool overflow = false;
};

// The digits of a whole number from the front of text, which they leave.
std::optional<std::int64_t> takeNumber(std::string_view& text) {
  // from_chars would take a leading minus for a signed type, so the first character must be a
  // digit here. A number too big for 64 bits fails below instead of being clipped.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return n;
}

}  // namespace

std::optional<ContentRange> parseContentRange(std::string_view header) {
  constexpr std::string_view kUnit = "bytes ";
  if (header.size() < kUnit.size() || !text::equalFold(header.substr(0, kUnit.size()), kUnit)) return std::nullopt;
  header.remove_prefix(kUnit.size());
  ContentRange range;
  auto first = takeNumber(header);
  if (!first || !header.starts_with('-')) return std::nullopt;
  header.remove_prefix(1);
  auto last = takeNumber(header);
  if (!last || !header.starts_with('/')) return std::nullopt;
  header.remove_prefix(1);
  range.first = *first;
  range.last = *last;
  if (header == "*") {
    header.remove_prefix(1);
  } else {
    auto total = takeNumber(header);
    if (!total) return std::nullopt;
    range.total = *total;
  }
  if (!header.empty() || range.last < range.first) return std::nullopt;
  // last is inclusive, so a last of 99 needs a total of at least 100. A negative total skips the
  // test.
  if (range.total >= 0 && range.last >= range.total) return std::nullopt;
  return range;
}

const errors::Error& EndOfFile() {
  // Built once, on the first call, even when several threads arrive together, so every caller gets
  // the same object to compare with.
  static const errors::Error eof = errors::NewPlain("EOF");
  return eof;
}

const errors::Error& ContentChanged() {
  static const errors::Error changed = errors::NewPlain("content changed during the download");
  return changed;
}

void decodeRecord(CaseBlindObjectReader& in, downloadableURL& r) { in.read("url", r.URL); }

std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

restDownloadInfo::restDownloadInfo(std::string href, std::string url, std::int64_t totalBytes,
                                   std::shared_ptr<apiServerEndpoint> transport,
                                   std::shared_ptr<http::RoundTripper> content, ContentOptions options)
    : href_(std::move(href)), url_(std::move(url)), totalBytes_(totalBytes), transport_(std::move(transport)),
      // The defaults of the transport: proxy from the environment, no
      // compression asked for, default TLS settings.
      client_(content ? std::move(content) : http::newCurlTransport()), options_(std::move(options)) {}

// Only the URL changes: the pinned version and the ring's offsets stay, so reads after a reload
// are still held to the first answer's content. Fetching into a local leaves url_ as it was when
// the request fails.
errors::Error restDownloadInfo::Reload() {
  downloadableURL fresh;
  auto got = transport_->get(href_, emptyPayload(), fresh);
  if (!got) return got.error();
  url_ = std::move(fresh.URL);
  return nullptr;
}

ReadResult restDownloadInfo::readAt(std::span<char> buffer, std::int64_t offset) const {
  // Tested before the empty buffer, so an empty read at the end still reports EndOfFile.
  if (offset >= totalBytes_) return {0, EndOfFile()};
  if (buffer.empty()) return {0, nullptr};
  const auto n = std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), totalBytes_ - offset);
  return ReadRange(offset, n, [&](std::string_view piece, std::int64_t at) -> errors::Error {
    // at is an offset in the file, so subtracting offset gives the place in the buffer. ReadRange
    // hands on no more than n bytes, which keeps the copy inside it.
    std::memcpy(buffer.data() + (at - offset), piece.data(), piece.size());
    return nullptr;
  });
}

ReadResult restDownloadInfo::ReadRange(std::int64_t offset, std::int64_t wanted, const RangeSink& sink,
                                       http::CancelFlag cancel) const {
  if (offset >= totalBytes_) return {0, EndOfFile()};
  if (wanted <= 0) return {0, nullptr};
  if (offset < 0) return {0, errors::New(fmt::format("Invalid offset {}", offset))};
  const std::int64_t n = std::min<std::int64_t>(wanted, totalBytes_ - offset);
  // Range ends are inclusive: offset 100 with n 50 asks for bytes=100-149.
  const std::int64_t last = offset + n - 1;
  const std::string asked = fmt::format("Range bytes={}-{}", offset, last);

  http::Request request;
  request.url = url_;
  request.headers.set("Range", fmt::format("bytes={}-{}", offset, last));
  // A server that keeps versions refuses the range once the content changed;
  // the answers are checked below all the same.
  const std::string ifMatch = pinnedETag();
  if (!ifMatch.empty()) request.headers.set("If-Match", ifMatch);
  request.stallTimeout = options_.stallTimeout;
  request.cancel = cancel ? std::move(cancel) : options_.cancel;

  ContentAnswer got;
  errors::Error sinkFailure;
  const auto isWantedRange = [offset, last](const std::string& header) {
    auto range = parseContentRange(header);
    return range && range->first == offset && range->last == last;
  };
  errors::Error versionFailure;
  bool headChecked = false;
  // For offset 0, n 10 and a size of 500 these are "bytes 0-9/" and "bytes 0-9/500". The closing
  // slash keeps the prefix from matching a longer number such as "bytes 0-99/500".
  const std::string wantedRange = fmt::format("bytes {}-{}/", offset, last);
  const std::string wholeRange = wantedRange + std::to_string(totalBytes_);
  // The head of an answer that brings the bytes asked for: it must come
  // from the pinned version, before any of its bytes reach the sink.
  const auto checkHead = [&](const http::Headers& headers) {
    headChecked = true;
    // The right range with another total, "*" included, counts as changed content and not as a
    // wrong range.
    if (got.status == 206 && got.contentRange.starts_with(wantedRange) && got.contentRange != wholeRange) {
      versionFailure = errors::Wrap(ContentChanged(), fmt::format("{} answered with Content-Range \"{}\" for a file of {} bytes",
                                                                  asked, got.contentRange, totalBytes_));
      return;
    }
    // A 200 at offset 0 is accepted because the whole file starts with the range. Other answers
    // return before checkVersion, so the ETag of an error page is never pinned.
    const bool bytesAsked = (got.status == 206 && got.contentRange == wholeRange) || (got.status == 200 && offset == 0);
    if (!bytesAsked) return;
    if (got.status == 200) {
      if (auto length = headers.get("Content-Length"); length && *length != std::to_string(totalBytes_)) {
        versionFailure = errors::Wrap(ContentChanged(), fmt::format("{} answered with the whole file of {} bytes, not {}",
                                                                    asked, *length, totalBytes_));
        return;
      }
    }
    versionFailure = checkVersion(headers, asked);
  };
  // A failed check is only recorded here and the filter still returns true; bodySink then refuses
  // the first piece once versionFailure is set.
  request.bodySinkFilter = [&](int status, const http::Headers& headers) {
    got.status = status;
    if (auto range = headers.get("Content-Range")) {
      got.contentRange = *range;
      got.contentRangeSeen = true;
    }
    checkHead(headers);
    return true;
  };
  // The bytes go straight to the sink. An answer that is not the range asked
  // for is not read any further.
  request.bodySink = [&](std::string_view piece) {
    if (versionFailure) return false;
    if (got.status == 206 && got.contentRange != wholeRange) return false;
    if (got.status != 206 && !(got.status == 200 && offset == 0)) return false;
    // With n 10, 8 bytes received and a piece of 5, take is 2. On a 206 the surplus is added as
    // well, so the error can say 13 were received; on a 200 the count stays at 10.
    const std::int64_t room = n - got.received;
    const auto take = static_cast<std::int64_t>(std::min<std::size_t>(piece.size(), static_cast<std::size_t>(room)));
    if (take > 0) {
      if (errors::Error err = sink(piece.substr(0, static_cast<std::size_t>(take)), offset + got.received)) {
        sinkFailure = err;
        return false;
      }
    }
    // Advanced only after the sink accepted the piece, so a refused piece is not in the count
    // returned.
    got.received += take;
    if (take < static_cast<std::int64_t>(piece.size())) {
      // A whole file answered at offset 0 holds the range in its first n bytes.
      if (got.status == 200) return false;
      got.overflow = true;
      got.received += static_cast<std::int64_t>(piece.size()) - take;
      return false;
    }
    return true;
  };

  const std::string where = "Get \"" + withoutQuery(url_) + "\"";
  auto answer = client_.send(std::move(request));
  // received may exceed n after an overflow, but the sink got n bytes at most.
  const auto count = static_cast<std::size_t>(std::min(got.received, n));
  // The sink's failure and the version failure come before the transfer's own error, because
  // stopping the body can make the send fail too and that error would hide the cause.
  if (sinkFailure) return {count, sinkFailure};
  if (versionFailure) return {0, versionFailure};
  if (!answer && got.status == 0) {
    // The signed URL's query is a credential: the error names the URL without it.
    return {0, errors::Wrap(errors::rootCause(answer.error()), where)};
  }
  if (got.status == 0) {
    // No body came, so the sink saw nothing: the head is in the answer.
    got.status = answer->status;
    if (auto range = answer->headers.get("Content-Range")) {
      got.contentRange = *range;
      got.contentRangeSeen = true;
    }
  }
  if (!headChecked && answer) {
    checkHead(answer->headers);
    if (versionFailure) return {0, versionFailure};
  }
  const int status = got.status;
  // A 412 means changed content only when this request carried If-Match; otherwise it is reported
  // as a bad status.
  if (status == 412 && !ifMatch.empty()) {
    return {0, errors::Wrap(ContentChanged(), fmt::format("{} answered 412 to If-Match {}", asked, ifMatch))};
  }
  if (status != 206 && status != 200) return {0, errors::New(fmt::format("Bad response status code: {}", status))};
  if (status == 200 && offset != 0) {
    return {0, errors::New(fmt::format("{} answered with the whole file (status 200)", asked))};
  }
  if (status == 206 && !isWantedRange(got.contentRange)) {
    const std::string seen = got.contentRangeSeen ? "\"" + got.contentRange + "\"" : "none";
    return {0, errors::New(fmt::format("{} answered with Content-Range {}", asked, seen))};
  }
  if (got.overflow) return {count, errors::New(fmt::format("Expected {} bytes, received {}", n, got.received))};
  // Stopping a 200 after its first n bytes may make the client report a failed transfer although
  // the range is complete. A 206 gets no such exception.
  const bool wholeFileCut = status == 200 && got.received == n;
  if (!answer && !wholeFileCut) return {count, errors::Wrap(errors::rootCause(answer.error()), where)};
  if (got.received < n) {
    return {count, errors::New(fmt::format("unexpected EOF: expected {} bytes, received {}", n, got.received))};
  }
  return {count, nullptr};
}

errors::Error restDownloadInfo::checkVersion(const http::Headers& headers, const std::string& range) const {
  contentVersion seen{headers.get("ETag").value_or(""), headers.get("Last-Modified").value_or("")};
  std::lock_guard lock(versionMu_);
  // Test and store happen under one lock, so of several first answers on different threads one is
  // pinned and the rest are compared with it.
  if (!version_) {
    version_ = std::move(seen);
    return nullptr;
  }
  // Without a validator in the first answer there is nothing to hold the others to.
  const bool byETag = !version_->etag.empty();
  // The pinned version decides which validator counts. If it had an ETag, an answer without one
  // fails as "none", even when its Last-Modified agrees.
  const std::string& pinned = byETag ? version_->etag : version_->lastModified;
  const std::string& carried = byETag ? seen.etag : seen.lastModified;
  if (pinned.empty() || carried == pinned) return nullptr;
  return errors::Wrap(ContentChanged(), fmt::format("{} answered with {} {}, the first answer with {}", range,
                                                    byETag ? "ETag" : "Last-Modified",
                                                    carried.empty() ? std::string("none") : carried, pinned));
}

// Returns a copy, since the lock is gone once the caller uses it. For a weak ETag no If-Match is
// sent and checkVersion alone compares the tag.
std::string restDownloadInfo::pinnedETag() const {
  std::lock_guard lock(versionMu_);
  // A weak ETag never matches under If-Match's strong comparison.
  if (!version_ || version_->etag.empty() || version_->etag.starts_with("W/")) return {};
  return version_->etag;
}

// pos_ counts bytes downloaded and writtenToUser_ bytes handed out; the difference waits in the
// ring. For a file of 80 MiB the first call loads two parts of 32 MiB, and the last 16 MiB go into
// the first half once the reader enters the second.
ReadResult restDownloadInfo::read(std::span<char> buffer) {
  if (buffer.empty()) return {0, nullptr};
  if (writtenToUser_ == totalBytes_) return {0, EndOfFile()};
  if (!ring_) ring_.reset(new char[kRingSize]);
  if (pos_ == 0) {
    if (errors::Error err = downloadPart()) return {0, err};
  }
  const bool inFirstHalf = readerOffset_ < kPartSize;
  // The writer standing at the start of the half the reader is not in means that half is free to
  // overwrite.
  if (pos_ < totalBytes_ && ((inFirstHalf && writerOffset_ == kPartSize) || (!inFirstHalf && writerOffset_ == 0))) {
    if (errors::Error err = downloadPart()) return {0, err};
  }
  // The last bound stops the copy at the ring's end: with 10 bytes left there, a buffer of 64 gets
  // 10 and the next call goes on from offset 0.
  const std::int64_t count = std::min({static_cast<std::int64_t>(buffer.size()), kPartSize, pos_ - writtenToUser_,
                                       kRingSize - readerOffset_});
  std::memcpy(buffer.data(), ring_.get() + readerOffset_, static_cast<std::size_t>(count));
  writtenToUser_ += count;
  readerOffset_ += count;
  if (readerOffset_ == kRingSize) readerOffset_ = 0;
  return {static_cast<std::size_t>(count), nullptr};
}

errors::Error restDownloadInfo::downloadPart() {
  const std::int64_t want = std::min(kPartSize, totalBytes_ - pos_);
  std::span<char> into(ring_.get() + writerOffset_, static_cast<std::size_t>(want));
  ReadResult got;
  for (int attempt = 1; attempt <= kMaxRetry; ++attempt) {
    // Each attempt writes the same part from its start, since pos_ and writerOffset_ move only
    // after success. A later read can therefore ask for a failed part again.
    got = readAt(into, pos_);
    if (!got.err) break;
    // A canceled read is not tried again, nor one of content that changed,
    // nor one refused for good (a certificate).
    if (attempt == kMaxRetry || options_.cancel->load() || errors::Is(got.err, ContentChanged()) ||
        errors::IsPermanent(got.err)) {
      return got.err;
    }
  }
  pos_ += static_cast<std::int64_t>(got.count);
  writerOffset_ += static_cast<std::int64_t>(got.count);
  // Full parts leave the writer at 0 or kPartSize. A short last part may leave it in between, but
  // then pos_ equals totalBytes_ and read loads no more.
  if (writerOffset_ == kRingSize) writerOffset_ = 0;
  return nullptr;
}

}  // namespace zv::tarnvale
