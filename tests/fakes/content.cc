// The second listener: file content as object storage serves it, with one
// byte range per request, and the foreign host a redirect may lead to.
#include <algorithm>
#include <utility>

#include "fakes/fake_platform.h"
#include "fakes/impl.h"

namespace zv::fakes {

Answer FakePlatform::Impl::serveFile(const std::string& name, const httplib::Request& req) {
  std::lock_guard lock(mu);
  if (req.method != "GET") return Answer::error(405, 405, "Method not allowed.");
  ++fileRequests[name];
  const auto it = files.find(name);
  if (it == files.end()) return detail::notFound();
  const std::string& bytes = it->second;
  const long size = static_cast<long>(bytes.size());

  Answer answer;
  answer.contentType = "application/octet-stream";
  answer.headers.push_back({"Accept-Ranges", "bytes"});
  if (!req.has_header("Range")) {
    answer.body = bytes;
    return answer;
  }
  static const std::regex rangePattern("^bytes=(\\d+)-(\\d*)$");
  const std::string range = req.get_header_value("Range");
  std::smatch m;
  std::optional<long> first;
  std::optional<long> last = size - 1;
  if (std::regex_match(range, m, rangePattern)) {
    first = detail::parseCount(m[1].str());
    if (m[2].length() > 0) last = detail::parseCount(m[2].str());
  }
  if (!first || !last || *first >= size || *last < *first) {
    answer.status = 416;
    answer.headers.push_back({"Content-Range", "bytes */" + std::to_string(size)});
    return answer;
  }
  last = std::min(*last, size - 1);
  answer.status = 206;
  answer.body = bytes.substr(*first, *last - *first + 1);
  answer.headers.push_back(
      {"Content-Range", "bytes " + std::to_string(*first) + "-" + std::to_string(*last) + "/" + std::to_string(size)});
  return answer;
}

int FakePlatform::startSecondListener() {
  impl_->second.start([impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->serve(req, res, true);
  });
  return impl_->second.port();
}

std::string FakePlatform::secondBaseUrl() const { return detail::urlFor(impl_->second.port()); }

void FakePlatform::addFileContent(std::string name, std::string bytes) {
  startSecondListener();
  std::lock_guard lock(impl_->mu);
  impl_->files[std::move(name)] = std::move(bytes);
}

std::string FakePlatform::fileUrl(const std::string& name) const { return secondBaseUrl() + "/files/" + name; }

int FakePlatform::fileRequestCount(const std::string& name) const {
  std::lock_guard lock(impl_->mu);
  const auto it = impl_->fileRequests.find(name);
  return it == impl_->fileRequests.end() ? 0 : it->second;
}

}  // namespace zv::fakes
