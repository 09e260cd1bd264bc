// The speed test's member of the troubleshooting archive.
#pragma once

#include <string>

#include "lib/errors/errors.h"

namespace zv::cmd::troubleshoot {

// The outcome as the member's text: both speeds, or "Speed test failed: ..."
// with the reason; a failed test does not fail the archive.
errors::Result<std::string> runSpeedTest(const std::string& profile, const std::string& destination);

}  // namespace zv::cmd::troubleshoot
