// Checks of identifiers given on the command line. Each is true only when the
// whole text has the accepted form; an empty text is never accepted.
#pragma once

#include <string_view>

namespace zv::cmd {

// Lower-case letters, digits, "-", "_", "\" and ".".
bool isValidUsername(std::string_view text);
// owner "/" project: the owner as a username, the project of lower-case
// letters, digits, "-" and "_".
bool isValidProjectID(std::string_view text);
// owner "/" project "/" app, then an optional "/" and an optional revision of
// digits; the app of letters, digits, "-", "_", "\" and ".".
bool isValidAppID(std::string_view text);
// A project ID followed by any characters among "/", letters, digits, "_",
// "-" and ".".
bool isValidPlatformPath(std::string_view text);
// 1 to 20 characters: a letter or digit, then letters, digits, "-", "_", ".".
bool isValidUploadName(std::string_view text);
// A version-4 identifier in lower-case hexadecimal; the variant character may
// also be "A" or "B".
bool isValidUUID(std::string_view text);
bool isUUID(std::string_view text);

}  // namespace zv::cmd
