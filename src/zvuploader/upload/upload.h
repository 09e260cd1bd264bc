// The multipart upload of one file through a work pool: the file opens (or
// takes up again) its upload, every part still to send becomes a pool task
// (hash it, reserve it, send it, report its ETag), a failed part goes to the
// caller's tactic (send it again, or give the file up), and the upload is
// completed once every part is in. The driver knows nothing of the service
// or of storage: File and Part carry everything service-specific.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/http/http.h"
#include "zvuploader/workpool/workpool.h"

namespace zv::zvuploader::upload {

extern const errors::Error ErrUploadAborted;  // "upload aborted": a tactic gave the file up
extern const errors::Error ErrUploadPaused;   // "upload paused": the caller's context ended

// What the driver hands to the file's operations: the cancellation of the
// call and, for a part's send and report, the part's byte length.
class Context {
 public:
  Context() = default;
  explicit Context(std::stop_token stop) : stop_(std::move(stop)) {}

  const std::stop_token& stop() const { return stop_; }
  bool canceled() const { return stop_.stop_requested(); }
  Context withContentLength(std::int64_t length) const {
    Context c = *this;
    c.length_ = length;
    return c;
  }

 private:
  friend std::int64_t GetContentLength(const Context& ctx);
  std::stop_token stop_;
  std::optional<std::int64_t> length_;
};

// The part's byte length, 0 when the context carries none.
std::int64_t GetContentLength(const Context& ctx);

// The result of a read: count bytes, and an error (fsutil::ErrEndOfInput at
// the end) that may come with bytes.
struct ReadResult {
  std::size_t count = 0;
  errors::Error err;
};

// A stream of a part's bytes: ErrEndOfInput once they are all read.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual ReadResult Read(char* buffer, std::size_t n) = 0;
};

// A running digest.
class Hash {
 public:
  virtual ~Hash() = default;
  virtual void Write(std::string_view bytes) = 0;
  // The raw digest (16 bytes for MD5).
  virtual std::string Sum() = 0;
};

// MD5 with libcrypto; fails when libcrypto cannot be loaded.
errors::Result<std::unique_ptr<Hash>> NewMD5();
// Bytes as lower-case hexadecimal digits.
std::string hexOf(std::string_view raw);

// One reserved part.
class Part {
 public:
  virtual ~Part() = default;
  // Sends body to storage; a response without error means storage took the
  // part. The driver reads only the response's headers.
  virtual errors::Result<http::Response> Upload(const Context& ctx, Reader& body) = 0;
};

// The answer of Init.
struct Params {
  std::string ID;
  std::int64_t Size = 0;
  std::int64_t PartSize = 0;
  std::vector<std::int64_t> PartsToBeUploaded;  // 1-based, in sending order
};

// Refuses part numbers that the file cannot have: below 1 or above its
// number of parts (size over partSize, the rest in one more part; an empty
// file is one empty part), and a number listed twice. The numbers come from
// the service and become byte offsets. partSize must be above 0.
errors::Error checkPartNumbers(std::int64_t size, std::int64_t partSize, const std::vector<std::int64_t>& parts);

// What Start uploads.
class File {
 public:
  virtual ~File() = default;
  virtual errors::Error Abort(const Context& ctx, const std::string& uploadID) = 0;
  virtual errors::Error Complete(const Context& ctx, const std::string& uploadID) = 0;
  virtual errors::Result<std::unique_ptr<Hash>> Hasher() = 0;
  virtual errors::Result<Params> Init(const Context& ctx) = 0;
  // A read that reaches the end gives the bytes up to it with ErrEndOfInput.
  virtual ReadResult ReadAt(char* buffer, std::size_t n, std::int64_t offset) = 0;
  virtual errors::Error ReportPart(const Context& ctx, const std::string& uploadID, std::int64_t partNumber,
                                   const std::string& etag) = 0;
  // md5 as 32 lower-case hexadecimal digits.
  virtual errors::Result<std::shared_ptr<Part>> ReservePart(const Context& ctx, const std::string& uploadID,
                                                            std::int64_t partNumber, const std::string& md5) = 0;
};

// "part %d failed to upload: %v"; its cause is the step's failure.
class PartUploadError final : public errors::ErrorValue {
 public:
  PartUploadError(std::int64_t part, errors::Error err);
  std::int64_t PartID() const { return part_; }

 private:
  std::int64_t part_;
};

// The PartUploadError in err's chain, or nullptr.
const PartUploadError* asPartUploadError(const errors::Error& err);

struct PartDriver;
struct PartState;

// What a tactic receives for one failed part. It calls exactly one of
// Requeue and Stop; neither waits on other work.
class Resolve {
 public:
  Resolve(errors::Error err, std::shared_ptr<PartState> part, std::shared_ptr<PartDriver> driver);

  // The failure as the pool reported it: a WorkerError around a PartUploadError.
  const errors::Error Err;
  // The file's own cancellation (ends when the file is stopped or the
  // caller's context ends): a tactic's wait should end with it.
  std::stop_token stop() const;
  // Sends the part again.
  void Requeue();
  // Gives the whole file up.
  void Stop();

 private:
  std::shared_ptr<PartState> part_;
  std::shared_ptr<PartDriver> driver_;
};

using ResolveTactic = std::function<void(Resolve&)>;

// Uploads one file through pool on the caller's thread: no error once the
// upload is completed, else "init upload failed: ...", "upload completion
// failed: ...", or "k out of n parts uploaded" with ErrUploadAborted or
// ErrUploadPaused. Returns only after every part of the file has ended.
errors::Error Start(const Context& ctx, File& file, workpool::WorkPool& pool, ResolveTactic tactic);

}  // namespace zv::zvuploader::upload
