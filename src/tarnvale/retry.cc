/*
 * Wraps another transport and repeats its failed calls. Each verb method passes the wrapped call
 * as a closure to retry, which alone decides on repeating, pausing and giving up; the URL builders
 * are handed straight through. Nothing changes between calls, as the attempt count and the pause
 * live inside retry.
 */
#include "tarnvale/retry.h"

#include <chrono>
#include <thread>

#include "tarnvale/error.h"

namespace zv::tarnvale {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kFirstPause = 1s;
constexpr int kPauseFactor = 4;
// Tested before the pause is multiplied, so it is no upper bound: 16 s is below it and grows to 64
// s, where growth ends.
constexpr std::chrono::nanoseconds kPauseGrowthLimit = 60s;

// An error that is not the platform's own, such as a failed connection, gives no api pointer and
// so is repeated.
bool isFinal(const errors::Error& err) {
  const Error* api = asAPIError(err);
  return api && (api->Status == 400 || api->Status == 404);
}

}  // namespace

RetryHTTPClient::RetryHTTPClient(std::shared_ptr<apiServerEndpoint> wrappedClient, int numberOfRetries, SleepFunc sleep)
    : wrappedClient_(std::move(wrappedClient)), numberOfRetries_(numberOfRetries), sleep_(std::move(sleep)) {
  // An empty function gets the real sleep, which blocks the calling thread. Calling an empty one
  // in retry would throw.
  if (!sleep_) sleep_ = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
}

std::shared_ptr<RetryHTTPClient> NewRetryHTTPClient(std::shared_ptr<apiServerEndpoint> wrappedClient,
                                                    const Config& config) {
  // MaxRetries counts the first call too, and SleepDelay is the function that sleeps, not a length
  // of time.
  return std::make_shared<RetryHTTPClient>(std::move(wrappedClient), config.MaxRetries, config.SleepDelay);
}

errors::Error RetryHTTPClient::retry(const std::function<errors::Error()>& call) const {
  errors::Error err = call();
  int attempts = 1;
  std::chrono::nanoseconds pause = kFirstPause;
  // With 3 attempts, a call that keeps failing runs three times with pauses of 1 s and 4 s, and
  // none after the last. With 0 or less it still runs once.
  while (attempts < numberOfRetries_ && err) {
    if (isFinal(err)) break;
    sleep_(pause);
    if (pause < kPauseGrowthLimit) pause *= kPauseFactor;
    err = call();
    ++attempts;
  }
  return err;
}

std::string RetryHTTPClient::buildRelativeURL(const std::vector<std::string>& parts) const {
  return wrappedClient_->buildRelativeURL(parts);
}

std::string RetryHTTPClient::buildRelativeURLWithParams(const std::map<std::string, std::string>& query,
                                                        const std::vector<std::string>& parts) const {
  return wrappedClient_->buildRelativeURLWithParams(query, parts);
}

errors::Error RetryHTTPClient::del(const std::string& url, const Payload& payload) {
  return retry([&] { return wrappedClient_->del(url, payload); });
}

errors::Result<std::string> RetryHTTPClient::get(const std::string& url, const Payload& payload,
                                                 const ResultRecord& result) {
  std::string next;
  // retry knows only errors, so the URL leaves the closure through next, which is set on success
  // alone. Every attempt gets the same result record.
  errors::Error err = retry([&]() -> errors::Error {
    auto answer = wrappedClient_->get(url, payload, result);
    if (!answer) return answer.error();
    next = std::move(*answer);
    return nullptr;
  });
  if (err) return err;
  return next;
}

errors::Error RetryHTTPClient::patch(const std::string& url, const Payload& payload, const ResultRecord& result) {
  return retry([&] { return wrappedClient_->patch(url, payload, result); });
}

errors::Error RetryHTTPClient::post(const std::string& url, const Payload& payload, const ResultRecord& result) {
  return retry([&] { return wrappedClient_->post(url, payload, result); });
}

errors::Error RetryHTTPClient::postNoResponse(const std::string& url, const Payload& payload) {
  return retry([&] { return wrappedClient_->postNoResponse(url, payload); });
}

errors::Error RetryHTTPClient::put(const std::string& url, const Payload& payload, const ResultRecord& result) {
  return retry([&] { return wrappedClient_->put(url, payload, result); });
}

}  // namespace zv::tarnvale
