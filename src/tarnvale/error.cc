/*
 * Builds the platform's refusal as an error value, writes its fields as a JSON object and finds
 * such a record behind a general error.
 */
#include "tarnvale/error.h"

#include "lib/json/writer.h"

namespace zv::tarnvale {

// The base is built before the members, so only the later use of message may move it.
Error::Error(std::string requestID, int status, int code, std::string message, std::string moreInfo)
    : errors::ErrorValue(message, nullptr, {}),
      RequestID(std::move(requestID)),
      Status(status),
      Code(code),
      Message(std::move(message)),
      MoreInfo(std::move(moreInfo)) {}

std::string Error::fields() const {
  json::ObjectWriter out;
  out.text("RequestID", RequestID);
  out.integer("status", Status);
  out.integer("code", Code);
  out.text("message", Message);
  out.text("moreInfo", MoreInfo);
  return out.finish();
}

const Error* asAPIError(const errors::Error& err) { return dynamic_cast<const Error*>(err.get()); }

}  // namespace zv::tarnvale
