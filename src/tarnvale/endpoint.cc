#include "tarnvale/endpoint.h"

#include <signal.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>

namespace zv::tarnvale {

Payload Payload::unencodable() {
  Payload p;
  p.encodable_ = false;
  return p;
}

Payload Payload::text(std::string json) {
  Payload p;
  if (!json.empty()) p.text_ = std::move(json);
  return p;
}

std::string Payload::encode() const {
  if (!encodable_) return {};
  return text_.size() == 2 ? "{}" : text_;
}

namespace {

// What the fetching thread hands over for one page after the first: its body,
// or the failure that ends the listing there.
struct FetchedPage {
  std::string body;
  errors::Error error;
  std::exception_ptr thrown;
  bool last = false;
};

// The pages after the first, fetched on a thread of their own while the
// caller's thread decodes the ones before. Page k is asked for once page k-2
// is decoded, as a single thread that sends a request before it decodes the
// page before would: a listing asks for no more after a failure than that.
class PageFetcher {
 public:
  PageFetcher(apiServerEndpoint& endpoint, std::set<std::string> followed, std::string next)
      : endpoint_(endpoint), followed_(std::move(followed)), next_(std::move(next)) {
    ready_.reserve(2);
  }

  PageFetcher(const PageFetcher&) = delete;
  PageFetcher& operator=(const PageFetcher&) = delete;

  ~PageFetcher() {
    {
      std::lock_guard lock(mu_);
      ended_ = true;
    }
    mayFetch_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  errors::Error start() {
    // The thread takes no signal: they are the caller's to handle.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    errors::Error err;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      err = errors::New(fmt::format("cannot start a thread to fetch the pages: {}", e.what()));
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return err;
  }

  // The pages up to `page` are decoded: page + 2 may be asked for.
  void decoded(std::size_t page) {
    {
      std::lock_guard lock(mu_);
      decoded_ = page;
    }
    mayFetch_.notify_one();
  }

  // The next page after the ones taken, once it is fetched.
  FetchedPage take() {
    std::unique_lock lock(mu_);
    fetched_.wait(lock, [this] { return !ready_.empty(); });
    FetchedPage page = std::move(ready_.front());
    ready_.erase(ready_.begin());
    return page;
  }

 private:
  void run() {
    for (std::size_t page = 2;; ++page) {
      {
        std::unique_lock lock(mu_);
        mayFetch_.wait(lock, [&] { return decoded_ + 2 >= page || ended_; });
        if (decoded_ + 2 < page) return;
      }
      FetchedPage fetched;
      try {
        auto after = endpoint_.get(next_, emptyPayload(), ResultRecord::undecoded(fetched.body));
        if (!after) {
          fetched.error = after.error();
        } else if (after->empty()) {
          fetched.last = true;
        } else if (!followed_.insert(*after).second) {
          // Known before the page that leads into the loop is decoded.
          fetched.error = errPageLoop();
          fetched.body.clear();
        } else {
          next_ = std::move(*after);
        }
      } catch (...) {
        fetched.thrown = std::current_exception();
      }
      const bool done = fetched.last || fetched.error || fetched.thrown;
      {
        std::lock_guard lock(mu_);
        ready_.push_back(std::move(fetched));
      }
      fetched_.notify_one();
      if (done) return;
    }
  }

  apiServerEndpoint& endpoint_;
  std::set<std::string> followed_;
  std::string next_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable mayFetch_, fetched_;
  // Pages 2 to decoded_ + 2 may have been fetched, and pages 2 to decoded_
  // taken: two at most wait here, in the room reserved for them.
  std::vector<FetchedPage> ready_;
  std::size_t decoded_ = 0;
  bool ended_ = false;
};

}  // namespace

errors::Error forEachPage(apiServerEndpoint& endpoint, const std::string& url,
                          const std::function<errors::Error(std::string& body)>& decodePage) {
  std::string body;
  auto next = endpoint.get(url, emptyPayload(), ResultRecord::undecoded(body));
  if (!next) return next.error();
  if (next->empty()) return decodePage(body);
  std::set<std::string> followed{url};
  if (!followed.insert(*next).second) return errPageLoop();
  PageFetcher fetcher(endpoint, std::move(followed), *next);
  if (errors::Error err = fetcher.start()) return err;
  for (std::size_t page = 1;; ++page) {
    if (errors::Error err = decodePage(body)) return err;
    fetcher.decoded(page);
    FetchedPage fetched = fetcher.take();
    if (fetched.thrown) std::rethrow_exception(fetched.thrown);
    if (fetched.error) return fetched.error;
    if (fetched.last) return decodePage(fetched.body);
    body = std::move(fetched.body);
  }
}

errors::Error errPageLoop() { return errors::New("the next page link leads to a page already read"); }

Payload emptyPayload() { return Payload::text("{}"); }

}  // namespace zv::tarnvale
