// The second listener: file content as object storage serves it, with one
// byte range per request and its content faults, and the foreign host a
// redirect may lead to.
#include <algorithm>
#include <chrono>
#include <utility>

#include "fakes/fake_platform.h"
#include "fakes/platform_impl.h"

namespace zv::fakes {

namespace detail {

// A set patternSize decides the kind of content, even when it is 0; bytes is then ignored.
std::int64_t FileContent::size() const {
  return patternSize ? *patternSize : static_cast<std::int64_t>(bytes.size());
}

// Pattern content is computed for just the bytes asked for, so a very large file takes up no
// memory until it is read.
std::string FileContent::slice(std::int64_t first, std::int64_t n) const {
  if (patternSize) return FakePlatform::patternBytes(first, n);
  return bytes.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(n));
}

}  // namespace detail

std::string FakePlatform::patternBytes(std::int64_t offset, std::int64_t n) {
  constexpr std::int64_t kLine = 32;
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::int64_t line = offset / kLine; static_cast<std::int64_t>(out.size()) < n; ++line) {
    char text[kLine];
    text[kLine - 1] = '\n';
    std::int64_t rest = line;
    for (std::int64_t i = kLine - 2; i >= 0; --i, rest /= 10) text[i] = static_cast<char>('0' + rest % 10);
    // Only the first line can start in the middle; each pass appends at least one byte, so out is
    // empty just once.
    const std::int64_t from = out.empty() ? offset % kLine : 0;
    out.append(text + from, static_cast<std::size_t>(std::min(kLine - from, n - static_cast<std::int64_t>(out.size()))));
  }
  return out;
}

Answer FakePlatform::Impl::serveFile(const std::string& name, const httplib::Request& req) {
  std::lock_guard lock(mu);
  if (req.method != "GET") return Answer::error(405, 405, "Method not allowed.");
  // Counted before the lookup, so requests for unknown files count too, while other methods than
  // GET do not.
  ++fileRequests[name];
  // An empty entry stands for a request without Range, which keeps this list as long as the
  // request count.
  fileRanges[name].push_back(req.has_header("Range") ? req.get_header_value("Range") : "");
  const auto it = files.find(name);
  if (it == files.end()) return detail::notFound();
  const detail::FileContent& content = it->second;
  const long size = static_cast<long>(content.size());
  // Taken once per request, as each call advances the rules' counters. Coming after the lookup, it
  // leaves requests for unknown files out of a rule's count.
  const std::optional<ContentFault> fault = takeContentFault(name);
  if (fault == ContentFault::ServerError) return Answer::error(500, 500, "Storage unavailable.");

  Answer answer;
  answer.contentType = "application/octet-stream";
  const bool otherVersion = fault == ContentFault::OtherVersion;
  // OtherVersion changes the validators but not the bytes. An empty validator is not sent at all,
  // under this fault either.
  if (!content.etag.empty()) answer.headers.push_back({"ETag", otherVersion ? "\"other\"" : content.etag});
  if (!content.lastModified.empty()) {
    answer.headers.push_back({"Last-Modified", otherVersion ? "Thu, 22 Jul 2021 08:00:00 GMT" : content.lastModified});
  }
  // Decided before Range is looked at, so the client gets the full body and no Accept-Ranges even
  // if it asked for a part.
  if (fault == ContentFault::WholeFile) {
    answer.body = content.slice(0, size);
    return answer;
  }
  answer.headers.push_back({"Accept-Ranges", "bytes"});
  // The remaining faults alter a partial answer, so they show only on requests with a Range.
  if (!req.has_header("Range")) {
    answer.body = content.slice(0, size);
    return answer;
  }
  // Takes one range with a start. A suffix such as "bytes=-5" or a list of ranges does not match,
  // leaves first unset and ends in the 416 below.
  static const std::regex rangePattern("^bytes=(\\d+)-(\\d*)$");
  const std::string range = req.get_header_value("Range");
  std::smatch m;
  std::optional<long> first;
  // Holds for an open range such as "bytes=10-", which runs to the last byte.
  std::optional<long> last = size - 1;
  if (std::regex_match(range, m, rangePattern)) {
    first = detail::parseCount(m[1].str());
    if (m[2].length() > 0) last = detail::parseCount(m[2].str());
  }
  // A number too large for long also ends here, as parseCount() refuses it. For an empty file
  // every range does, since no start lies below size 0.
  if (!first || !last || *first >= size || *last < *first) {
    answer.status = 416;
    answer.headers.push_back({"Content-Range", "bytes */" + std::to_string(size)});
    return answer;
  }
  // An end past the file is cut back: for 100 bytes, "bytes=90-500" serves 90 to 99.
  last = std::min(*last, size - 1);
  // Shifts the range by one, so 0-9 is served and labelled as 1-10. A range that reaches the last
  // byte has no room to shift and is served as asked.
  if (fault == ContentFault::WrongRange && *last + 1 < size) {
    ++*first;
    ++*last;
  }
  answer.status = 206;
  answer.body = content.slice(*first, *last - *first + 1);
  const long total = fault == ContentFault::OtherSize ? size + 1 : size;
  answer.headers.push_back(
      {"Content-Range", "bytes " + std::to_string(*first) + "-" + std::to_string(*last) + "/" + std::to_string(total)});
  if (fault == ContentFault::ShortBody) {
    // Taken before the body is halved: a 10-byte range declares 10 and carries 5. FewerBytes
    // declares no length, though its Content-Range still names all 10.
    answer.declaredLength = answer.body.size();
    answer.body.resize(answer.body.size() / 2);
  } else if (fault == ContentFault::FewerBytes) {
    answer.body.resize(answer.body.size() / 2);
  } else if (fault == ContentFault::Stall) {
    answer.stallBeforeBody = std::chrono::seconds(2);
  }
  return answer;
}

// Counts this request against every rule for the name, even once one has fired. If two come due
// together, the one added first wins and both are removed. Rules of n 1 and n 2 thus fire on the
// first and second request.
std::optional<ContentFault> FakePlatform::Impl::takeContentFault(const std::string& name) {
  std::optional<ContentFault> fired;
  for (auto rule = contentRules.begin(); rule != contentRules.end();) {
    if (rule->name == name && ++rule->seen == rule->n) {
      if (!fired) fired = rule->fault;
      // erase() returns the following rule, so the iterator advances by itself only in the other
      // branch.
      rule = contentRules.erase(rule);
    } else {
      ++rule;
    }
  }
  return fired;
}

// Runs on every addition of content, so starting must be harmless when the listener is already up.
int FakePlatform::startSecondListener() {
  impl_->second.start([impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    // The flag tells serve() that the request came in through the second listener.
    impl->serve(req, res, true);
  });
  return impl_->second.port();
}

std::string FakePlatform::secondBaseUrl() const { return detail::urlFor(impl_->second.port()); }

void FakePlatform::addFileContent(std::string name, std::string bytes) {
  startSecondListener();
  std::lock_guard lock(impl_->mu);
  detail::FileContent content;
  content.bytes = std::move(bytes);
  // The counter is shared by all files, so adding a name again gives a new ETag, while
  // Last-Modified stays the same.
  content.etag = "\"v" + std::to_string(++impl_->contentVersions) + "\"";
  content.lastModified = "Wed, 21 Jul 2021 11:30:00 GMT";
  impl_->files[std::move(name)] = std::move(content);
}

void FakePlatform::addPatternFileContent(std::string name, std::int64_t size) {
  startSecondListener();
  std::lock_guard lock(impl_->mu);
  detail::FileContent content;
  content.patternSize = size;
  content.etag = "\"v" + std::to_string(++impl_->contentVersions) + "\"";
  content.lastModified = "Wed, 21 Jul 2021 11:30:00 GMT";
  impl_->files[std::move(name)] = std::move(content);
}

// An empty string removes that header from later answers. An unknown name is ignored.
void FakePlatform::setFileValidators(const std::string& name, std::string etag, std::string lastModified) {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->files.find(name);
  if (it == impl_->files.end()) return;
  it->second.etag = std::move(etag);
  it->second.lastModified = std::move(lastModified);
}

std::string FakePlatform::fileUrl(const std::string& name) const { return secondBaseUrl() + "/files/" + name; }

int FakePlatform::fileRequestCount(const std::string& name) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->fileRequests.find(name);
  return it == impl_->fileRequests.end() ? 0 : it->second;
}

// The rule counts requests for the file from now on; earlier ones, though in fileRequestCount(),
// do not matter to it.
void FakePlatform::failFileRequest(std::string name, int n, ContentFault fault) {
  std::lock_guard lock(impl_->mu);
  impl_->contentRules.push_back({std::move(name), n, fault});
}

std::vector<std::string> FakePlatform::fileRanges(const std::string& name) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->fileRanges.find(name);
  return it == impl_->fileRanges.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace zv::fakes
