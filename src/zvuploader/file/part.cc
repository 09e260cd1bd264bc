#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>

#include <fmt/core.h>
#include <pugixml.hpp>

#include "client/drovan/drovan.h"
#include "lib/fsutil/fsutil.h"
#include "lib/json/jsondoc.h"
#include "zvuploader/file/internal.h"

namespace zv::zvuploader::file {

namespace {

// Storage's answers are small records; a larger one is not storage speaking.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;

bool validMethod(const std::string& method) {
  return !method.empty() && std::all_of(method.begin(), method.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::string xmlMessage(const std::string& body) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return body;
  pugi::xpath_node found = doc.select_node("//Message");
  if (!found) return body;
  return found.node().text().as_string();
}

// The key as written, and of a key written twice the last value.
std::string jsonMessage(const std::string& body) {
  auto doc = zv::json::JSONDocument::parse(body);
  if (!doc) return body;
  const auto message = doc->root().lastMember("message");
  if (!message || message->kind() != zv::json::JSONValue::Kind::String) return body;
  return std::string(message->text());
}

}  // namespace

std::string parseStorageError(const http::Response& response) {
  const std::string server = response.headers.get("Server").value_or("");
  std::string message;
  if (server == "AmazonS3" || server == "AliyunOSS") {
    message = xmlMessage(response.body);
  } else if (server == "UploadServer") {
    message = jsonMessage(response.body);
  } else {
    message = response.body;
  }
  return fmt::format("status code: {}, message: {}", response.status, message);
}

StoragePart::StoragePart(std::shared_ptr<http::Client> client, client::drovan::ReservePartResponse reserved,
                         std::shared_ptr<ratelimit::TokenBucket> limiter)
    : client_(std::move(client)), reserved_(std::move(reserved)), limiter_(std::move(limiter)) {}

errors::Result<http::Response> StoragePart::Upload(const upload::Context& ctx, upload::Reader& body) {
  const std::int64_t length = upload::GetContentLength(ctx);
  const std::string& method = reserved_.HTTPMethod;
  const std::string& url = reserved_.UploadURL;
  auto parsed = http::URL::parse(url);
  if (!validMethod(method)) return errors::New(fmt::format("creating http request failed: invalid method \"{}\"", method));
  if (!parsed) return errors::Wrap(parsed.error(), "creating http request failed");

  http::Request request;
  request.method = method;
  request.url = url;
  for (const auto& [name, value] : reserved_.Headers) request.headers.set(name, value);
  // The headers are the service's signature for this URL alone: a redirect
  // is a failed attempt, not a hop to another host with them. The stall
  // guard is the client transport's.
  request.followRedirects = false;
  request.maxBodyBytes = kMaxAnswerBytes;
  request.cancel = std::make_shared<std::atomic<bool>>(false);
  std::stop_callback onStop(ctx.stop(), [flag = request.cancel] { flag->store(true); });

  // The bytes stream from the file as the transport asks for them.
  errors::Error readErr;
  if (length != 0) {
    request.bodyLength = length;
    request.bodySource = [&, stop = ctx.stop()](char* buffer, std::size_t n) -> std::size_t {
      if (readErr) return 0;
      upload::ReadResult r = body.Read(buffer, n);
      if (r.err && !fsutil::isEndOfInput(r.err)) readErr = r.err;
      if (r.count > 0 && limiter_ && !limiter_->take(static_cast<std::int64_t>(r.count), stop)) {
        readErr = errors::New("speed limit wait canceled");
        return 0;
      }
      return r.err && !fsutil::isEndOfInput(r.err) ? 0 : r.count;
    };
  }

  auto response = client_->send(std::move(request));
  const std::string where = client::drovan::withoutQuery(url);
  if (!response) {
    // Only the cause's text: the URL carries the storage signatures. The cause stays in the
    // chain, so that the part tactic does not retry a refused certificate.
    errors::Error cause = readErr ? readErr : http::requestCause(response.error());
    log(logging::Level::Info, fmt::format("{} {} failed: {}", method, where, errors::message(cause)));
    return errors::Wrap(std::move(cause), "http request failed");
  }
  const auto& codes = reserved_.SuccessCodes;
  if (std::find(codes.begin(), codes.end(), response->status) == codes.end()) {
    log(logging::Level::Info, fmt::format("{} {} failed: {}", method, where, parseStorageError(*response)));
    return errors::New(fmt::format("unexpected status code: {}", response->status));
  }
  response->body.clear();
  return response;
}

}  // namespace zv::zvuploader::file
