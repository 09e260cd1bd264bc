// Storage's error answers, read by the Server header: the XML of the object
// stores, the JSON of the upload server, the bare body of others. The first
// byte picks the server, the rest is the body. No body crashes the reading
// or throws out of it; the message is the body unless one of the readers
// found a message in it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zvuploader/file/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kServers[] = {"AmazonS3", "AliyunOSS", "UploadServer", "nginx"};
  zv::http::Response response;
  response.status = 400 + data[0];
  response.headers.set("Server", kServers[data[0] % 4]);
  response.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string got = zv::zvuploader::file::parseStorageError(response);
  const std::string prefix = "status code: " + std::to_string(response.status) + ", message: ";
  if (!got.starts_with(prefix)) std::abort();
  if (data[0] % 4 == 3 && got.substr(prefix.size()) != response.body) std::abort();
  return 0;
}
