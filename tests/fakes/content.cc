// The second listener: file content as object storage serves it, with one
// byte range per request and its content faults, and the foreign host a
// redirect may lead to.
#include <algorithm>
#include <chrono>
#include <utility>

#include "fakes/fake_platform.h"
#include "fakes/platform_impl.h"

namespace zv::fakes {

Answer FakePlatform::Impl::serveFile(const std::string& name, const httplib::Request& req) {
  std::lock_guard lock(mu);
  if (req.method != "GET") return Answer::error(405, 405, "Method not allowed.");
  ++fileRequests[name];
  fileRanges[name].push_back(req.has_header("Range") ? req.get_header_value("Range") : "");
  const auto it = files.find(name);
  if (it == files.end()) return detail::notFound();
  const std::string& bytes = it->second;
  const long size = static_cast<long>(bytes.size());
  const std::optional<ContentFault> fault = takeContentFault(name);
  if (fault == ContentFault::ServerError) return Answer::error(500, 500, "Storage unavailable.");
  if (fault == ContentFault::WholeFile) {
    Answer whole;
    whole.contentType = "application/octet-stream";
    whole.body = bytes;
    return whole;
  }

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
  if (fault == ContentFault::WrongRange && *last + 1 < size) {
    ++*first;
    ++*last;
  }
  answer.status = 206;
  answer.body = bytes.substr(*first, *last - *first + 1);
  answer.headers.push_back(
      {"Content-Range", "bytes " + std::to_string(*first) + "-" + std::to_string(*last) + "/" + std::to_string(size)});
  if (fault == ContentFault::ShortBody) {
    answer.declaredLength = answer.body.size();
    answer.body.resize(answer.body.size() / 2);
  } else if (fault == ContentFault::FewerBytes) {
    answer.body.resize(answer.body.size() / 2);
  } else if (fault == ContentFault::Stall) {
    answer.stallBeforeBody = std::chrono::seconds(2);
  }
  return answer;
}

std::optional<ContentFault> FakePlatform::Impl::takeContentFault(const std::string& name) {
  std::optional<ContentFault> fired;
  for (auto rule = contentRules.begin(); rule != contentRules.end();) {
    if (rule->name == name && ++rule->seen == rule->n) {
      if (!fired) fired = rule->fault;
      rule = contentRules.erase(rule);
    } else {
      ++rule;
    }
  }
  return fired;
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
