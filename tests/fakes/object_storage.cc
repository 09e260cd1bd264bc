/*
 * Hands out signed upload URLs and takes PUTs against them, with everything kept in memory. sign()
 * records a grant for a key; serve() looks the grant up for each request, asks for a fault to
 * apply, and has put() check the headers, digest the body and store the object. The journal entry
 * is written once the answer has been dealt with, and callers waiting in journalOf() are then
 * woken. One mutex guards grants, objects, counters and journal; it is not held while a body is
 * read, so uploads can overlap.
 */
#include "fakes/object_storage.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace zv::fakes {

namespace {

constexpr char kBucketPrefix[] = "/bucket/";

// Headers of the transfer itself, which no signature covers.
bool transportHeader(const std::string& name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const kNames[] = {"host", "content-length", "user-agent", "accept", "expect",
                                       "connection", "accept-encoding", "transfer-encoding", "content-type"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return lower == n; });
}

// Incremental MD5, so that put() can digest a body without holding it whole. raw() finishes the
// context: call it once and add nothing after it.
class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr); }
  void update(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }
  std::string raw() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &n);
    return std::string(reinterpret_cast<char*>(digest), n);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

}  // namespace

std::string md5Raw(std::string_view bytes) {
  Md5 md5;
  md5.update(bytes);
  return md5.raw();
}

std::string hexOf(std::string_view raw) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string base64Of(std::string_view raw) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes: 16 bytes need 4 * 6 + 1 = 25, and the resize to the returned 24 drops
  // the NUL.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string ObjectStorage::etagOf(std::string_view bytes) { return "\"" + hexOf(md5Raw(bytes)) + "\""; }

void ObjectStorage::start() {
  server_.start([this](Exchange& exchange) { serve(exchange); });
}

void ObjectStorage::stop() { server_.stop(); }

// A second call for the same key replaces the grant, so the URL handed out before stops working;
// the counter makes the two signatures differ.
std::string ObjectStorage::sign(const std::string& key, std::map<std::string, std::string> headers) {
  std::lock_guard lock(mu_);
  std::string signature = "sig" + std::to_string(++signatures_) + hexOf(md5Raw(key)).substr(0, 12);
  grants_[key] = Grant{signature, std::move(headers)};
  return baseUrl() + kBucketPrefix + key + "?X-Expires=900&X-Signature=" + signature;
}

std::optional<StoredObject> ObjectStorage::object(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = objects_.find(key);
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

void ObjectStorage::removeObject(const std::string& key) {
  std::lock_guard lock(mu_);
  objects_.erase(key);
}

void ObjectStorage::setKeepBytes(bool keep) {
  std::lock_guard lock(mu_);
  keepBytes_ = keep;
}

std::vector<StorageRequest> ObjectStorage::journal() const {
  std::lock_guard lock(mu_);
  return journal_;
}

std::vector<StorageRequest> ObjectStorage::journalOf(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  noted_.wait_for(lock, timeout, [&] { return journal_.size() >= count; });
  return journal_;
}

int ObjectStorage::maxInFlight() const {
  std::lock_guard lock(mu_);
  return maxInFlight_;
}

void ObjectStorage::clearJournal() {
  std::lock_guard lock(mu_);
  journal_.clear();
  // inFlight_ is left alone, since requests still running will each subtract themselves from it.
  maxInFlight_ = 0;
}

void ObjectStorage::serve(Exchange& exchange) {
  const RawRequest& req = exchange.request();
  StorageRequest record;
  record.method = req.method;
  record.target = req.target;
  record.headers = req.headers;
  record.started = std::chrono::steady_clock::now();
  std::optional<Grant> grant;
  std::string key;
  {
    std::lock_guard lock(mu_);
    record.inFlight = ++inFlight_;
    maxInFlight_ = std::max(maxInFlight_, inFlight_);
    if (req.path.starts_with(kBucketPrefix)) {
      // sizeof counts the closing NUL, hence 9 - 1 = 8 characters to skip.
      key = req.path.substr(sizeof kBucketPrefix - 1);
      // The grant is copied, so a later sign() for this key cannot change it while the body is
      // being read.
      if (auto it = grants_.find(key); it != grants_.end()) grant = it->second;
    }
  }
  // Taken before method and signature are checked, so a request refused below uses up a call as
  // well.
  auto fault = faults_.take("put");
  // Stays 0 in the journal unless the lambda below is run to make an answer.
  int status = 0;
  answerWith(
      exchange, fault,
      [&] {
        Answer answer;
        if (req.method != "PUT") {
          answer = storageError(405, "MethodNotAllowed", "The specified method is not allowed against this resource.");
        } else if (!grant || req.param("X-Signature") != grant->signature) {
          answer = storageError(403, "SignatureDoesNotMatch", "The request signature we calculated does not match.");
        } else {
          answer = put(exchange, *grant, key, record, fault);
        }
        status = answer.status;
        return answer;
      },
      server_.stopping());
  record.ended = std::chrono::steady_clock::now();
  record.status = exchange.keepOpen() || status != 0 ? status : 0;
  std::lock_guard lock(mu_);
  --inFlight_;
  journal_.push_back(std::move(record));
  noted_.notify_all();
}

Answer ObjectStorage::put(Exchange& exchange, const Grant& grant, const std::string& key, StorageRequest& record,
                          const std::optional<Fault>& fault) {
  const RawRequest& req = exchange.request();
  if (req.chunked || !req.contentLength) {
    return storageError(411, "MissingContentLength", "You must provide the Content-Length HTTP header.");
  }
  for (const auto& [name, value] : grant.headers) {
    // header() gives an empty string for an absent field, so hasHeader() is needed to tell that
    // from a header signed with an empty value.
    if (!req.hasHeader(name) || req.header(name) != value) {
      return storageError(403, "SignatureDoesNotMatch", "The signed header " + name + " is missing or differs.");
    }
  }
  // The reverse check. Content-MD5 is not among the transport headers, so sending it unsigned is
  // refused too.
  for (const auto& h : req.headers) {
    bool granted = std::any_of(grant.headers.begin(), grant.headers.end(), [&](const auto& g) {
      return std::equal(g.first.begin(), g.first.end(), h.name.begin(), h.name.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b)); });
    });
    if (!granted && !transportHeader(h.name)) {
      return storageError(403, "AccessDenied", "There were headers present in the request which were not signed: " + h.name);
    }
  }
  // Read once, so that a setKeepBytes() during the upload cannot leave an object with only some of
  // its bytes.
  bool keep;
  {
    std::lock_guard lock(mu_);
    keep = keepBytes_;
  }
  std::string bytes;
  if (keep) bytes.reserve(static_cast<std::size_t>(*req.contentLength));
  Md5 md5;
  std::int64_t size = 0;
  bool whole = exchange.readBody([&](std::string_view piece) {
    md5.update(piece);
    if (keep) bytes.append(piece);
    size += static_cast<std::int64_t>(piece.size());
    // Counted piece by piece, so the journal shows how much arrived even when the body breaks off.
    record.bytes += static_cast<std::int64_t>(piece.size());
  });
  if (!whole) return storageError(400, "IncompleteBody", "You did not provide the number of bytes specified.");
  const std::string digest = md5.raw();
  if (req.hasHeader("Content-MD5") && req.header("Content-MD5") != base64Of(digest)) {
    return storageError(400, "BadDigest", "The Content-MD5 you specified did not match what we received.");
  }
  const std::string etag = "\"" + hexOf(digest) + "\"";
  // Records one byte less than was received while the ETag still covers them all: a part of 10
  // bytes gets size 9. The bytes are empty when they are not kept, hence the second test.
  if (fault && fault->kind == Fault::Kind::SizeMismatch && size > 0) {
    --size;
    if (!bytes.empty()) bytes.pop_back();
  }
  {
    std::lock_guard lock(mu_);
    objects_[key] = StoredObject{std::move(bytes), size, etag};
  }
  Answer answer;
  answer.contentType.reset();
  // The object is stored all the same; only the answer lacks its ETag.
  if (!fault || fault->kind != Fault::Kind::MissingETag) answer.headers.push_back({"ETag", etag});
  return answer;
}

}  // namespace zv::fakes
