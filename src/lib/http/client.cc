/*
 * Sends a request through the transport and follows redirects in a loop until an answer is final,
 * a step fails or a hop is refused. willFollow is asked both in the body filter given to the
 * transport and again after the round trip; the two calls must use the same inputs, or the filter
 * and the loop would disagree about which answer is final. Answered requests that lead to another
 * hop move into via, oldest first, for the redirect check. Failures leave through requestError
 * under the method of the first request.
 */
#include <fmt/core.h>

#include "lib/http/http.h"
#include "lib/text/text.h"

namespace zv::http {

namespace {

constexpr std::size_t kDefaultRedirectLimit = 10;

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// 307 and 308 repeat the request with its body; the others turn into a GET.
bool keepsMethodAndBody(int status) { return status == 307 || status == 308; }

// A streamed body is read once and cannot be sent again.
bool bodyReplayable(const Request& request) { return !request.bodySource || request.bodyLength == 0; }

// A redirect without a usable Location is a final answer, not an error. So is a 307 or 308 to a
// streamed body, while a 303 to the same request is followed because the body is dropped.
bool willFollow(int status, const Headers& headers, bool follows, bool replayable) {
  if (!follows || !isRedirect(status)) return false;
  auto location = headers.get("Location");
  if (!location || location->empty()) return false;
  return replayable || !keepsMethodAndBody(status);
}

// Quotes as Go's %q does for the texts met here.
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Unsigned, so that bytes from 0x80 up are not taken for control characters where char is
    // signed; they pass unchanged, while a newline becomes \x0a.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

errors::Error requestError(std::string_view method, std::string_view url, errors::Error cause) {
  std::string op = method.empty() ? "GET" : std::string(method);
  // "POST" reads "Post" in the message, and an empty method reads "Get".
  for (std::size_t i = 0; i < op.size(); ++i) op[i] = i == 0 ? text::upper(op[i]) : text::lower(op[i]);
  return errors::Wrap(std::move(cause), op + " " + quote(maskUserInfo(url)));
}

// Takes off one layer, the one requestError adds; an error without a cause comes back itself.
errors::Error requestCause(const errors::Error& err) { return err && err->cause() ? err->cause() : err; }

errors::Result<Response> Client::send(Request request) const {
  // Copied because request is moved from below and a redirect may change the method.
  const std::string firstMethod = request.method;
  if (!transport_) return requestError(firstMethod, request.url, errors::New("no transport"));
  // Kept apart because the loop replaces bodySinkFilter; handing the replacement on to the next
  // hop would nest the filters and apply the old hop's values.
  const auto callersFilter = request.bodySinkFilter;
  std::vector<Request> via;
  Request current = std::move(request);
  for (;;) {
    if (current.bodySink) {
      current.bodySinkFilter = [callersFilter, follows = current.followRedirects,
                                replayable = bodyReplayable(current)](int status, const Headers& headers) {
        if (willFollow(status, headers, follows, replayable)) return false;
        return !callersFilter || callersFilter(status, headers);
      };
    }
    auto result = transport_->roundTrip(current);
    if (!result) return requestError(firstMethod, current.url, result.error());
    const Response& response = *result;
    if (!willFollow(response.status, response.headers, current.followRedirects, bodyReplayable(current))) {
      return result;
    }
    // willFollow has just found a Location that is not empty, so the value exists.
    std::string location = *response.headers.get("Location");

    auto base = URL::parse(current.url);
    if (!base) return requestError(firstMethod, current.url, base.error());
    auto target = base->resolve(location);
    if (!target) {
      return requestError(firstMethod, current.url,
                          errors::Wrap(target.error(), "failed to parse Location header " + quote(location)));
    }
    // The answer of an https request is not taken from plain http, whoever
    // asks: the hop ends the chain before the http address is reached.
    if (base->scheme == "https" && target->scheme == "http") {
      return requestError(firstMethod, target->string(), ErrInsecureHop);
    }

    Request next;
    next.method = current.method;
    next.url = target->string();
    next.headers = current.headers;
    if (keepsMethodAndBody(response.status)) {
      next.body = current.body;
      next.bodySource = current.bodySource;
      next.bodyLength = current.bodyLength;
    } else {
      // A POST answered with 302 goes on as a GET without a body; HEAD stays HEAD.
      if (next.method != "GET" && next.method != "HEAD") next.method = "GET";
      // The body is gone, so its length must not be announced.
      next.headers.remove("Content-Length");
    }
    next.bodySink = current.bodySink;
    next.bodySinkFilter = callersFilter;
    next.timeout = current.timeout;
    next.stallTimeout = current.stallTimeout;
    next.cancel = current.cancel;
    // From here current is moved from, so next has to be filled before this.
    via.push_back(std::move(current));

    errors::Error refusal;
    if (checkRedirect_) {
      // A check that is set replaces the default limit, so it has to end endless chains itself.
      refusal = checkRedirect_(next, via);
    } else if (via.size() >= kDefaultRedirectLimit) {
      // via already holds the request just answered: the tenth redirect answer is refused, after
      // ten requests sent and nine hops followed.
      refusal = errors::New(fmt::format("stopped after {} redirects", kDefaultRedirectLimit));
    }
    // Names the Location as received, which may be relative.
    if (refusal) return requestError(firstMethod, location, std::move(refusal));
    current = std::move(next);
  }
}

}  // namespace zv::http
