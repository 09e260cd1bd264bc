#include "cmd/kit/validation.h"

#include "lib/text/text.h"
#include "lib/uuid/uuid.h"

#include <cstddef>

namespace zv::cmd {
namespace {

bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool isLetterOrDigit(char c) { return isLowerOrDigit(c) || (c >= 'A' && c <= 'Z'); }
using text::isDigit;

bool isOwnerChar(char c) { return isLowerOrDigit(c) || c == '-' || c == '_' || c == '\\' || c == '.'; }
bool isProjectChar(char c) { return isLowerOrDigit(c) || c == '-' || c == '_'; }
bool isAppChar(char c) { return isLetterOrDigit(c) || c == '-' || c == '_' || c == '\\' || c == '.'; }
bool isPathChar(char c) { return isLetterOrDigit(c) || c == '/' || c == '_' || c == '-' || c == '.'; }

// True when text is one or more characters, all accepted by pred.
template <typename Pred>
bool allOf(std::string_view text, Pred pred) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

// Splits text at its first "/" into head and tail; false when there is none.
bool splitAtSlash(std::string_view text, std::string_view& head, std::string_view& tail) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  head = text.substr(0, slash);
  tail = text.substr(slash + 1);
  return true;
}

}  // namespace

bool isValidUsername(std::string_view text) { return allOf(text, isOwnerChar); }

bool isValidProjectID(std::string_view text) {
  std::string_view owner, project;
  return splitAtSlash(text, owner, project) && allOf(owner, isOwnerChar) && allOf(project, isProjectChar);
}

bool isValidAppID(std::string_view text) {
  std::string_view owner, rest, project, app;
  if (!splitAtSlash(text, owner, rest) || !splitAtSlash(rest, project, rest)) return false;
  if (!allOf(owner, isOwnerChar) || !allOf(project, isProjectChar)) return false;
  // App characters exclude "/", so the app ends at the next slash; a revision
  // attached without a slash is part of the app name's characters already.
  std::string_view revision;
  if (!splitAtSlash(rest, app, revision)) return allOf(rest, isAppChar);
  return allOf(app, isAppChar) && (revision.empty() || allOf(revision, isDigit));
}

bool isValidPlatformPath(std::string_view text) {
  std::string_view owner, rest;
  if (!splitAtSlash(text, owner, rest) || !allOf(owner, isOwnerChar)) return false;
  // The project needs one character of its own; whatever follows may use the
  // wider set of path characters, which contains every project character.
  if (rest.empty() || !isProjectChar(rest.front())) return false;
  for (char c : rest.substr(1)) {
    if (!isPathChar(c)) return false;
  }
  return true;
}

bool isValidUploadName(std::string_view text) {
  if (text.empty() || text.size() > 20 || !isLetterOrDigit(text.front())) return false;
  for (char c : text.substr(1)) {
    if (!isLetterOrDigit(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

bool isValidUUID(std::string_view text) { return uuid::isUUID(text); }

bool isUUID(std::string_view text) { return isValidUUID(text); }

}  // namespace zv::cmd
