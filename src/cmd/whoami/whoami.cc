/*
 * Prints the profile of the current user. The main step copies the user's fields into a
 * userInfoMessage, which turns itself into a Record with JSON, text and table forms. JSON carries
 * every field that is not empty, while text and table show only the username and email.
 */
#include <memory>

#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/records.h"
#include "lib/console/console.h"

namespace zv::cmd::whoami {

namespace {

struct userInfoMessage {
  std::string Username, Email, FirstName, LastName, Affiliation, Phone, Address, City, State, Country, ZipCode;

  // The three forms share one copy of the fields, which may be large.
  Record record() && {
    Record r;
    // The fields are moved out, which leaves this message spent; that is why record() can be
    // called only on a temporary or a moved object. Each closure holds the shared pointer, so the
    // copy lives as long as any form that may still need it.
    auto shared = std::make_shared<const userInfoMessage>(std::move(*this));
    r.jsonText = [shared] {
      const userInfoMessage& u = *shared;
      json::ObjectWriter j(marshalIndent());
      // The table points at the fields instead of copying them, and its order is the order of the
      // keys in the JSON.
      const std::pair<const char*, const std::string*> fields[] = {
          {"username", &u.Username}, {"email", &u.Email},     {"first_name", &u.FirstName},
          {"last_name", &u.LastName}, {"affiliation", &u.Affiliation}, {"phone", &u.Phone},
          {"address", &u.Address},   {"city", &u.City},       {"state", &u.State},
          {"country", &u.Country},   {"zip_code", &u.ZipCode},
      };
      for (const auto& [key, value] : fields) {
        if (!value->empty()) j.text(key, *value);
      }
      return j.finish();
    };
    r.text = [shared] {
      return "Username: " + console::sanitize(shared->Username) + "\nEmail:    " + console::sanitize(shared->Email);
    };
    r.table = [shared] {
      return TableLayout{{"Username", "Email"}, {{shared->Username, shared->Email}}, true, false};
    };
    return r;
  }
};

userInfoMessage fromTarnValeUser(const tarnvale::User& u) {
  // Eleven values fill the struct by position, so this order has to follow the field declarations.
  return {u.GetUsername(), u.GetEmail(), u.GetFirstName(), u.GetLastName(), u.GetAffiliation(), u.GetPhone(),
          u.GetAddress(),  u.GetCity(),  u.GetState(),     u.GetCountry(),  u.GetZipCode()};
}

errors::Error mainWhoami() {
  auto client = newTarnValeClientOrPanic();
  printMsg(fromTarnValeUser(*client->GetCurrentUser()).record());
  return nullptr;
}

CommandRecord whoamiRecord() {
  CommandRecord r;
  r.use = "whoami";
  r.shortDesc = "Display information about the current user.";
  r.longDesc = "Get information about the current user who is accessing the Tarnvale Platform.";
  // The command takes no arguments, so no check step is set.
  r.kind = CommandKind::NoArgsLeaf;
  r.nonFailing = true;
  r.untimed = true;
  r.main = mainWhoami;
  return r;
}

const Registration registration(whoamiRecord);

}  // namespace

}  // namespace zv::cmd::whoami
