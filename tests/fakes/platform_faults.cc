// Fault rules: answers given in place of the normal one (by request count,
// by page of a listing), redirect chains and version notices.
#include <utility>

#include "fakes/fake_platform.h"
#include "fakes/platform_impl.h"

namespace zv::fakes {

// Looks first for a hop path, which needs no lock, then at the rules that were set. With 2 hops
// set for /a, the client is sent to /redirect/1/a, then to /redirect/0/a, and that one is served
// as /a: two redirects in all.
std::optional<Answer> FakePlatform::Impl::redirectOf(std::string& path, const JournalEntry& entry) {
  // A hop of a redirect chain: /redirect/<hops left>/<target>.
  static const std::regex hopPattern("^/redirect/(\\d+)(/.*)$");
  std::smatch hop;
  if (std::regex_match(path, hop, hopPattern)) {
    const int left = std::stoi(hop[1].str());
    // The search starts after the 10 characters of "/redirect/", so it finds the slash behind the
    // hop count. Cutting from the raw target carries the query along as sent.
    const std::string rawRest = entry.target.substr(entry.target.find('/', 10));
    if (left > 0) return detail::redirectTo(baseUrl() + "/redirect/" + std::to_string(left - 1) + rawRest);
    // Returning here skips the rules below, so the target's own rule cannot start the chain anew.
    path = hop[2].str();
    return std::nullopt;
  }
  std::lock_guard lock(mu);
  if (secondRedirects.count(path)) return detail::redirectTo(detail::urlFor(second.port()) + entry.target);
  const auto chain = redirects.find(path);
  if (chain != redirects.end() && chain->second > 0) {
    return detail::redirectTo(baseUrl() + "/redirect/" + std::to_string(chain->second - 1) + entry.target);
  }
  return std::nullopt;
}

// A rule is not used up: it applies to its page until clearFaults(), and the earliest added wins.
std::optional<Answer> FakePlatform::Impl::pageFault(const std::string& collection, long pageNumber) const {
  for (const detail::PageRule& rule : pageRules) {
    if (rule.collection == collection && rule.page == pageNumber) return rule.answer;
  }
  return std::nullopt;
}

std::optional<Answer> FakePlatform::Impl::takeRequestFault(const std::string& target) {
  std::optional<Answer> fired;
  for (auto it = requestRules.begin(); it != requestRules.end();) {
    // The prefix is tested first, so only matching requests are counted; with n = 2 the second
    // match fires.
    if (!target.starts_with(it->targetPrefix) || ++it->seen < it->n) {
      ++it;
      continue;
    }
    // When several rules fall due at once, the earliest added answers and the others are dropped
    // unused.
    if (!fired) fired = it->answer;
    it = requestRules.erase(it);
  }
  return fired;
}

std::optional<std::string> FakePlatform::Impl::takeNotice() {
  std::optional<std::string> fired;
  for (auto it = notices.begin(); it != notices.end();) {
    // Each call counts for each notice, as there is no prefix to match here.
    if (++it->seen < it->answerNumber) {
      ++it;
      continue;
    }
    if (!fired) fired = it->value;
    it = notices.erase(it);
  }
  return fired;
}

void FakePlatform::failRequest(int n, Answer answer, std::string targetPrefix) {
  std::lock_guard lock(impl_->mu);
  impl_->requestRules.push_back({n, std::move(targetPrefix), std::move(answer)});
}

void FakePlatform::failPage(std::string collection, int page, Answer answer) {
  std::lock_guard lock(impl_->mu);
  impl_->pageRules.push_back({std::move(collection), page, std::move(answer)});
}

void FakePlatform::redirect(std::string path, int hops) {
  std::lock_guard lock(impl_->mu);
  impl_->redirects[std::move(path)] = hops;
}

void FakePlatform::redirectToSecondListener(std::string path) {
  startSecondListener();
  std::lock_guard lock(impl_->mu);
  impl_->secondRedirects.insert(std::move(path));
}

void FakePlatform::setVersionNotice(std::string value, int answerNumber) {
  std::lock_guard lock(impl_->mu);
  impl_->notices.push_back({std::move(value), answerNumber});
}

void FakePlatform::clearFaults() {
  std::lock_guard lock(impl_->mu);
  impl_->requestRules.clear();
  impl_->pageRules.clear();
  impl_->redirects.clear();
  impl_->secondRedirects.clear();
  impl_->notices.clear();
  impl_->contentRules.clear();
}

}  // namespace zv::fakes
