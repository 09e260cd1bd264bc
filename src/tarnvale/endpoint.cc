#include "tarnvale/endpoint.h"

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

errors::Error errPageLoop() { return errors::New("the next page link leads to a page already read"); }

Payload emptyPayload() { return Payload(nlohmann::ordered_json("")); }

}  // namespace zv::tarnvale
