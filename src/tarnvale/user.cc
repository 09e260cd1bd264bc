/*
 * Decodes the platform's user record and supplies the two user methods that need more than a
 * one-line accessor. Both work on the info_ record that the getters read.
 */
#include "tarnvale/user.h"

#include "tarnvale/urls.h"

namespace zv::tarnvale {

void decodeRecord(CaseBlindObjectReader& in, userInfo& r) {
  in.read("href", r.Href);
  in.read("username", r.Username);
  in.read("email", r.Email);
  in.read("first_name", r.FirstName);
  in.read("last_name", r.LastName);
  in.read("affiliation", r.Affiliation);
  in.read("phone", r.Phone);
  in.read("address", r.Address);
  in.read("city", r.City);
  in.read("state", r.State);
  in.read("country", r.Country);
  in.read("zip_code", r.ZipCode);
}

// The username held now picks the record, so a name changed by SetUsername redirects the reload;
// an empty one fails before any request.
errors::Error restUser::Reload() {
  auto name = pathSegment(info_.Username);
  if (!name) return name.error();
  return reloadFrom(transport_->buildRelativeURL({"users", *name}));
}

std::pair<User&, std::string> restUser::SetAffiliation(std::string value) {
  // Copied, not moved, because the same text is also returned to the caller.
  info_.Affiliation = value;
  return {*this, std::move(value)};
}

}  // namespace zv::tarnvale
