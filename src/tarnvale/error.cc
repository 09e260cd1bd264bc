#include "tarnvale/error.h"

#include <nlohmann/json.hpp>

namespace zv::tarnvale {

Error::Error(std::string requestID, int status, int code, std::string message, std::string moreInfo)
    : errors::ErrorValue(message, nullptr, {}),
      RequestID(std::move(requestID)),
      Status(status),
      Code(code),
      Message(std::move(message)),
      MoreInfo(std::move(moreInfo)) {}

std::string Error::fields() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["RequestID"] = RequestID;
  out["status"] = Status;
  out["code"] = Code;
  out["message"] = Message;
  out["moreInfo"] = MoreInfo;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

const Error* asAPIError(const errors::Error& err) { return dynamic_cast<const Error*>(err.get()); }

}  // namespace zv::tarnvale
