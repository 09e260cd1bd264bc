/*
 * Builds the API client from the endpoint, token and advance-access setting in the configuration
 * registry, so the registry must be filled before a command asks for a client. One entry point
 * returns failures, the other ends the process on them.
 */
#include "cmd/kit/client.h"

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/globals.h"
#include "tarnvale/credentials/credentials.h"

namespace zv::cmd {

errors::Result<std::shared_ptr<tarnvale::Client>> newTarnValeClient() {
  std::string endpoint = configString("api_endpoint");
  std::string token = configString("auth_token");
  bool advanceAccess = configBool("advance_access");
  // Only the hook on answers is installed; the other slot stays null.
  auto interceptor = tarnvale::NewSimpleInterceptor(nullptr, versionNoticeHook);
  auto credentials = tarnvale::credentials::NewStaticCredentials(token);
  auto config = tarnvale::NewConfigBuilder()
                    .WithCredentials(credentials)
                    .WithEndpoint(endpoint)
                    .WithUserAgent(kProgramName, kVersion)
                    .WithClientInterceptor(interceptor)
                    .WithAdvanceAccess(advanceAccess)
                    .Build();
  if (!config) return config.error();
  return tarnvale::NewClient(*config);
}

std::shared_ptr<tarnvale::Client> newTarnValeClientOrPanic() {
  auto client = newTarnValeClient();
  // fatalIf returns only when there is no error, so the dereference below always has a client.
  fatalIf(errors::WithStack(client.error()), "Unable to initialize Tarnvale client.");
  return *client;
}

}  // namespace zv::cmd
