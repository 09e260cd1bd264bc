// How commands obtain the platform API client, and the version notice that
// the first answer of a run may carry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/client.h"
#include "tarnvale/interceptor.h"

namespace zv::cmd {

errors::Result<std::shared_ptr<tarnvale::Client>> newTarnValeClient();
// The client, or the end of the process with "Unable to initialize Tarnvale client.".
std::shared_ptr<tarnvale::Client> newTarnValeClientOrPanic();

// The after-hook that examines the x-tvl-zv-info header of the first answer of the process.
extern tarnvale::InterceptResponse versionNoticeHook;

struct frameMsg {
  std::string coloredText;
  std::size_t msgLen = 0;
};
std::string colorizeUpdateInfo(const std::string& text);
std::string frameMessages(const std::string& theme, const std::vector<frameMsg>& lines);

}  // namespace zv::cmd
