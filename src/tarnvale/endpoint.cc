#include "tarnvale/endpoint.h"

#include <set>

namespace zv::tarnvale {

Payload Payload::unencodable() {
  Payload p;
  p.encodable_ = false;
  return p;
}

Payload Payload::text(std::string json) {
  Payload p;
  p.text_ = std::move(json);
  return p;
}

std::string Payload::encode() const {
  if (!encodable_) return {};
  if (!text_.empty()) return text_.size() == 2 ? "{}" : text_;
  std::string text = value_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (text.size() == 2) return "{}";
  return text;
}

errors::Error forEachPage(apiServerEndpoint& endpoint, const std::string& url,
                          const std::function<errors::Error(std::string& body)>& decodePage) {
  std::set<std::string> followed{url};
  std::string body;
  auto next = endpoint.get(url, emptyPayload(), ResultRecord::undecoded(body));
  if (!next) return next.error();
  std::string nextURL = std::move(*next);
  // Each page is decoded while the next one is on its way. What a retry
  // repeats or a transport leaves undone is done here, and only once.
  std::string decoding;
  while (!nextURL.empty()) {
    if (!followed.insert(nextURL).second) return errPageLoop();
    decoding.swap(body);
    bool decoded = false;
    errors::Error decodeError;
    auto decodeOnce = [&] {
      if (decoded) return;
      decoded = true;
      decodeError = decodePage(decoding);
    };
    auto after = endpoint.get(nextURL, emptyPayload(), ResultRecord::undecoded(body, decodeOnce));
    decodeOnce();
    if (decodeError) return decodeError;
    if (!after) return after.error();
    nextURL = std::move(*after);
  }
  return decodePage(body);
}

errors::Error errPageLoop() { return errors::New("the next page link leads to a page already read"); }

Payload emptyPayload() { return Payload(nlohmann::ordered_json("")); }

}  // namespace zv::tarnvale
