// The members of a project: kept in the collection
// projects/<owner>/<project>/members, named by username. Reading one member
// is the collection's own; adding, changing permissions and removing are here.
#include <string>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"

namespace zv::fakes {
namespace {

using nlohmann::json;

// The id already holds the slash between owner and project: "ann/deep-sea" gives
// "projects/ann/deep-sea/members".
std::string membersOf(const std::string& projectId) { return "projects/" + projectId + "/members"; }

Answer memberNotFound() { return Answer::error(404, 404, "Member not found."); }

}  // namespace

void addMembersRoutes(FakePlatform& fake) {
  // One capture group spans owner and project, so captures[0] is the whole project id in every
  // route here, and the username in the member path is captures[1]. Splitting the group would
  // shift both.
  const std::string members = "/v2/projects/([^/]+/[^/]+)/members";
  const std::string member = members + "/([^/]+)";

  // A project nobody was added to lists no members.
  fake.addRoute("GET", members, [&fake](const Request& r) {
    // Checked first because an empty list alone could not tell an unknown project from one without
    // members.
    if (!fake.record("projects", r.captures[0])) return Answer::error(404, 404, "Project not found.");
    return fake.pagedAnswer(r, membersOf(r.captures[0]), fake.records(membersOf(r.captures[0])));
  });

  fake.addRoute("POST", members, [&fake](const Request& r) {
    if (!fake.record("projects", r.captures[0])) return Answer::error(404, 404, "Project not found.");
    const json body = json::parse(r.entry->body, nullptr, false);
    // is_object() has to come first, since value() throws on anything else. A missing username
    // reads as null, so it fails the string test like a number would.
    if (!body.is_object() || !body.value("username", json()).is_string()) {
      return Answer::error(400, 400, "A member needs a username.");
    }
    const std::string username = body["username"];
    json added = {{"username", username},
                  {"email", username + "@example.org"},
                  {"permissions", body.value("permissions", json())}};
    // Members are told apart by username alone, so a second POST for the same one gets 409 and
    // leaves the first entry's permissions as they were.
    if (fake.record(membersOf(r.captures[0]), username)) {
      return Answer::error(409, 409, "The user is already a member of the project.");
    }
    fake.appendRecord(membersOf(r.captures[0]), added);
    return Answer::json(201, *fake.record(membersOf(r.captures[0]), username));
  });

  // The body is the whole permission map.
  fake.addRoute("PUT", member + "/permissions", [&fake](const Request& r) {
    // The member is looked up before the body is parsed, so an unknown member gives 404 even when
    // the body is malformed too.
    auto found = fake.record(membersOf(r.captures[0]), r.captures[1]);
    if (!found) return memberNotFound();
    const json permissions = json::parse(r.entry->body, nullptr, false);
    if (!permissions.is_object()) return Answer::error(400, 400, "The permissions are not a JSON object.");
    (*found)["permissions"] = permissions;
    // Only permissions was assigned, so username and email are written back unchanged. The map is
    // replaced, not merged: stored read and write with a body of just read leaves read alone.
    fake.replaceRecord(membersOf(r.captures[0]), r.captures[1], *found);
    return Answer::json(200, permissions);
  });

  fake.addRoute("DELETE", member, [&fake](const Request& r) {
    return fake.removeRecord(membersOf(r.captures[0]), r.captures[1]) ? Answer::empty(204) : memberNotFound();
  });
}

}  // namespace zv::fakes
