/*
 * Gets from a credentials profile to a working client of the upload service. The profile first
 * yields an API client, which is asked for the service's address; that address must pass the
 * scheme check before a second client is given the token. Causes go to the log, while callers
 * mostly receive short fixed messages. The file also resolves upload destinations and scales byte
 * counts to binary units for display.
 */
#include "cmd/kit/drovan_client.h"

#include <cmath>

#include <fmt/core.h>

#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/validation.h"
#include "lib/console/console.h"
#include "lib/http/http.h"
#include "lib/logging/logging.h"
#include "lib/text/text.h"
#include "tarnvale/client.h"
#include "tarnvale/config.h"
#include "tarnvale/credentials/credentials.h"
#include "tarnvale/interceptor.h"

namespace zv::cmd {

namespace {

// Credentials go only over the scheme of the API: with an https API, the
// token is never sent to an upload service that is not reached over https
// (an address without a scheme is).
errors::Error checkCredentialScheme(std::string_view apiEndpoint, std::string_view address) {
  auto api = http::URL::parse(apiEndpoint);
  // The restriction applies only to an https API; an endpoint that does not parse or uses another
  // scheme leaves the address unchecked.
  if (!api || api->scheme != "https") return nullptr;
  const auto schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos || text::equalFold(address.substr(0, schemeEnd), "https")) return nullptr;
  // The address is shown in the message, so user information in it is masked and the text
  // sanitized first.
  return errors::New(fmt::format(
      "Refusing to send the auth token to the upload service at `{}`: the API endpoint uses https and this address does not.",
      console::sanitize(http::maskUserInfo(address))));
}

}  // namespace

errors::Result<std::shared_ptr<client::drovan::Client>> newDrovanClientFromProfile(const std::string& name) {
  // Ends the process if the path cannot be determined; the failures after this are returned.
  const std::string path = mustGetTarnValeCredentialsPath();
  auto profile = loadProfileConfigV1FromFile(path, name);
  if (!profile) {
    logging::warnf("Failed to read profile '{}': {}", name, errors::message(profile.error()));
    return errors::Wrap(profile.error(), fmt::format("The credentials profile ({}) could not be found", name));
  }
  logging::debugf("Using profile {} for Drovan client", name);
  return newDrovanClientFromProfileConfigV1(*profile);
}

errors::Result<std::shared_ptr<client::drovan::Client>> newDrovanClientFromProfileConfigV1(
    const ProfileConfigV1& profile) {
  auto config = tarnvale::NewConfigBuilder()
                    .WithCredentials(tarnvale::credentials::NewStaticCredentials(profile.AuthToken))
                    .WithEndpoint(profile.APIEndpoint)
                    .WithUserAgent(kProgramName, kVersion)
                    .WithClientInterceptor(tarnvale::NewSimpleInterceptor(nullptr, versionNoticeHook))
                    .WithAdvanceAccess(profile.AdvanceAccess)
                    .Build();
  if (!config) {
    logging::warnf("Bad ZV API configuration: {}", errors::message(config.error()));
    return errors::New("Invalid TarnVale API configuration");
  }
  auto api = tarnvale::NewClient(*config);
  if (!api) {
    logging::warnf("ZV API error: {}", errors::message(api.error()));
    return errors::New("Cannot communicate to the server");
  }
  auto info = tarnvale::GetDrovanInfo(**api);
  if (!info) {
    logging::warnf("ZV API error: {}", errors::message(info.error()));
    return errors::New("Cannot communicate to the server");
  }
  // An empty address means there is no service to use, and the answer's own message goes to the
  // caller as the reason.
  if (info->URL.empty()) {
    logging::warnf("ZV API error: {}", info->Message);
    return errors::New(info->Message);
  }
  // Has to stay ahead of the client below, which is the first to carry the token to this address.
  if (auto err = checkCredentialScheme(profile.APIEndpoint, info->URL)) {
    logging::warnf("ZV API error: {}", errors::message(err));
    return err;
  }
  return client::drovan::Client::NewWithTimeout(
      info->URL + "/v1", std::chrono::seconds(20),
      {client::drovan::WithAuthToken(profile.AuthToken), client::drovan::WithUserAgent(kProgramName, kVersion)});
}

errors::Result<uploadDestination> fetchProjectIDAndDestination(std::stop_token ctx, const std::string& destination,
                                                               client::drovan::Client& drovan) {
  // Exactly one of the two arguments carries the destination, and the other is empty. Whatever is
  // not a valid platform path is sent as a folder id.
  const bool isPath = isValidPlatformPath(destination);
  auto got = drovan.UploadService->GetDestination(ctx, isPath ? "" : destination, isPath ? destination : "");
  if (!got) {
    logging::warnf("failed to get destination: {}", errors::message(got.error()));
    return errors::New("Cannot communicate to the server");
  }
  // Missing permission and a missing destination give the same message; callers cannot tell them
  // apart.
  if (!got->Authorized || !got->DestinationExists) return errors::New("Destination not found");
  return uploadDestination{got->ProjectID, got->DestinationFolderPath};
}

// Picks one unit for the whole list so the numbers can be compared. For {512, 1536} the larger
// value gives log2 of about 10.58, divided by 10 and floored to 1, so the result is {0.5, 1.5} in
// "KiB".
std::pair<std::vector<double>, std::string> alignUnits(const std::vector<std::int64_t>& values) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int largest = 0;
  for (std::int64_t v : values) {
    // Zero and negative values have no usable logarithm. They do not influence the unit but are
    // still scaled, and a list with nothing else stays in "B".
    if (v < 1) continue;
    largest = std::max(largest, static_cast<int>(std::floor(std::log2(static_cast<double>(v)) / 10)));
  }
  // Keeps the index within the seven units; the largest 64-bit value, near 2 to the 63rd, already
  // floors to 6.
  largest = std::min(largest, 6);
  std::vector<double> scaled;
  scaled.reserve(values.size());
  for (std::int64_t v : values) scaled.push_back(static_cast<double>(v) / std::pow(2.0, 10.0 * largest));
  return {scaled, kUnits[largest]};
}

std::string humanizeBytes(std::int64_t bytes) {
  // A negative count therefore stays in bytes: -2048 gives "-2048.00 B".
  const auto [scaled, unit] = alignUnits({bytes});
  return fmt::format("{:.2f} {}", scaled[0], unit);
}

}  // namespace zv::cmd
