/*
 * Measures the upload speed to a destination and words the outcome for the archive. measure builds
 * a client from the profile, resolves the destination to a project and a folder and runs the test
 * there; runSpeedTest turns its failure into ordinary text.
 */
#include "cmd/troubleshoot/speed_test.h"

#include <fmt/core.h>

#include "cmd/kit/drovan_client.h"
#include "zvuploader/speedtest/speedtest.h"

namespace zv::cmd::troubleshoot {

namespace {

errors::Result<std::string> measure(const std::string& profile, const std::string& destination) {
  auto drovan = newDrovanClientFromProfile(profile);
  if (!drovan) return errors::Wrap(drovan.error(), "failed to fetch drovan client");
  auto where = fetchProjectIDAndDestination(std::stop_token{}, destination, **drovan);
  if (!where) return errors::Wrap(where.error(), "failed to fetch destination folder and project id");
  auto test = zvuploader::speedtest::New(*(*drovan)->UploadService, where->projectID, where->folderPath);
  auto speeds = test->Start();
  if (!speeds) return speeds.error();
  // The "ps" follows the humanized byte count directly, so that the amount reads as a rate per
  // second.
  return fmt::format(
      "Speed test successful:\nUpload speed including ZV file system calls: {}ps\nUpload speed to cloud storage: {}ps\n",
      humanizeBytes(speeds->overall), humanizeBytes(speeds->storage));
}

}  // namespace

errors::Result<std::string> runSpeedTest(const std::string& profile, const std::string& destination) {
  auto outcome = measure(profile, destination);
  // The string becomes a successful result, so the caller gets content for the archive either way.
  if (!outcome) return "Speed test failed: " + errors::message(outcome.error()) + "\n";
  return outcome;
}

}  // namespace zv::cmd::troubleshoot
