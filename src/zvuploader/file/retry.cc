/*
 * Repeats service calls that fail for a passing reason. The RetryClient methods wrap the matching
 * call on service_ in a lambda and hand it to retry, which runs it, asks serviceRetryWait how long
 * to pause, sleeps on the client's clock and runs it again. The loop ends with a success, with the
 * last failure once no further wait is granted, or with a cancellation once the stop token fires.
 */
#include <fmt/core.h>

#include "lib/cancel/cancel.h"
#include "zvuploader/file/internal.h"

namespace zv::zvuploader::file {

namespace drovan = client::drovan;

namespace {

// Counts calls, not repeats: five calls have four waits between them, of 1, 2, 4 and 8 seconds, so
// 15 seconds of waiting at most.
constexpr int kCalls = 5;
// Answers that say "not now" (a conflict, too many requests, a gateway or
// the service unavailable) get more patience: more calls, with waits that
// stop growing at half a minute.
constexpr int kBusyCalls = 8;
constexpr std::chrono::seconds kBusyMaxWait{30};

bool busy(drovan::ErrorType type) {
  using T = drovan::ErrorType;
  return type == T::ErrorConflict || type == T::ErrorTooManyRequests || type == T::ErrorBadGateway ||
         type == T::ErrorServiceUnavailable;
}

// Cuts to whole seconds, which loses nothing for the waits serviceRetryWait hands out.
std::string formatWait(clock::Duration d) {
  return fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

// The call's failure once its context has ended: cancellation stays reachable.
errors::Error canceled(const errors::Error& err) {
  if (cancel::isCanceled(err)) return err;
  // The original failure survives as text alone; its type is no longer in the chain, so callers
  // see a cancellation.
  return errors::Wrap(cancel::ErrCanceled, errors::message(err));
}

template <typename Call>
auto retry(const char* name, std::stop_token ctx, clock::Clock& clock, Call call) -> decltype(call()) {
  auto result = call();
  for (int i = 0;; ++i) {
    errors::Error err;
    // A call returns either a plain error or a Result, and the two are asked for their failure
    // differently, which has to be settled at compile time.
    if constexpr (std::is_same_v<decltype(result), errors::Error>) {
      err = result;
    } else {
      err = result.error();
    }
    if (!err) return result;
    // Tested after the success check, so an answer that arrived despite the stop is still handed
    // back.
    if (ctx.stop_requested()) return canceled(err);
    auto wait = serviceRetryWait(err, i);
    if (!wait) return result;
    log(logging::Level::Info, fmt::format("{}: drovan error: '{}' retrying in {}\n", name, errors::message(err),
                                          formatWait(*wait)));
    if (!clock.sleepFor(*wait, ctx)) return canceled(err);
    result = call();
  }
}

}  // namespace

std::optional<clock::Duration> serviceRetryWait(const errors::Error& err, int retry) {
  // Comes first, so a permanent failure ends the loop even when its type counts as busy.
  if (errors::IsPermanent(err)) return std::nullopt;
  const auto* typed = drovan::asError(err);
  if (typed && (typed->Type == drovan::ErrorType::ErrorFileSkipped ||
                typed->Type == drovan::ErrorType::ErrorFileAlreadyUploaded)) {
    return std::nullopt;
  }
  if (typed && busy(typed->Type)) {
    if (retry + 1 >= kBusyCalls) return std::nullopt;
    // The retry number starts at 0, which gives 1, 2, 4, 8, 16, 30 and 30 seconds. Capping the
    // shift at 5 yields 32, which the minimum then brings down to 30.
    return std::min<clock::Duration>(std::chrono::seconds(1 << std::min(retry, 5)), kBusyMaxWait);
  }
  if (retry + 1 >= kCalls) return std::nullopt;
  // Failures without a service type also land here. The check above keeps retry at 3 or less, so
  // the shift stays small.
  return std::chrono::seconds(1 << retry);
}

errors::Result<drovan::InitUploadResponse> RetryClient::InitUpload(std::stop_token ctx,
                                                                   const drovan::InitUploadRequest& request) {
  return retry("InitUpload", ctx, *clock_, [&] { return service_.InitUpload(ctx, request); });
}

errors::Result<drovan::ReservePartResponse> RetryClient::ReservePart(std::stop_token ctx,
                                                                     const std::string& uploadID, std::int64_t part,
                                                                     const std::string& md5) {
  return retry("ReservePart", ctx, *clock_, [&] { return service_.ReservePart(ctx, uploadID, part, md5); });
}

errors::Error RetryClient::ReportPart(std::stop_token ctx, const std::string& uploadID, std::int64_t part,
                                      const drovan::ReportPartRequest& request) {
  return retry("ReportPart", ctx, *clock_, [&] { return service_.ReportPart(ctx, uploadID, part, request); });
}

errors::Error RetryClient::CompleteUpload(std::stop_token ctx, const std::string& uploadID) {
  return retry("CompleteUpload", ctx, *clock_, [&] { return service_.CompleteUpload(ctx, uploadID); });
}

errors::Error RetryClient::AbortUpload(std::stop_token ctx, const std::string& uploadID) {
  return retry("AbortUpload", ctx, *clock_, [&] { return service_.AbortUpload(ctx, uploadID); });
}

errors::Result<drovan::GetFileResponse> RetryClient::GetFile(std::stop_token ctx, const std::string& projectID,
                                                             const std::string& path) {
  return retry("GetFile", ctx, *clock_, [&] { return service_.GetFile(ctx, projectID, path); });
}

}  // namespace zv::zvuploader::file
