// Projects: created under the current user with an id made from the name,
// changed by a merge of the fields sent, deleted, and listed by owner.
#include <cctype>
#include <string>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"

namespace zv::fakes {
namespace {

using nlohmann::json;

// "Deep Sea 2" becomes "deep-sea-2": letters and digits kept, in lower case,
// every other run of characters one dash.
std::string shortNameOf(const std::string& name) {
  std::string out;
  bool dash = false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && std::isalnum(u)) {
      if (dash && !out.empty()) out += '-';
      out += static_cast<char>(std::tolower(u));
      dash = false;
    } else {
      dash = true;
    }
  }
  return out;
}

// The body of a request as a JSON object, or nothing.
std::optional<json> objectBody(const Request& r) {
  json body = json::parse(r.entry->body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

Answer badRequest(std::string message) { return Answer::error(400, 400, std::move(message)); }
Answer projectNotFound() { return Answer::error(404, 404, "Project not found."); }

}  // namespace

void addProjectsRoutes(FakePlatform& fake) {
  fake.addRoute("POST", "/v2/projects", [&fake](const Request& r) {
    const auto body = objectBody(r);
    if (!body) return badRequest("The request body is not a JSON object.");
    const json name = body->value("name", json());
    if (!name.is_string() || shortNameOf(name.get<std::string>()).empty()) return badRequest("A project needs a name.");
    const std::string owner = fake.currentUser().value("username", "");
    json project = {{"id", owner + "/" + shortNameOf(name.get<std::string>())}, {"name", name}};
    for (const char* key : {"description", "billing_group", "type"}) {
      const json value = body->value(key, json());
      if (value.is_string() && !value.get<std::string>().empty()) project[key] = value;
    }
    if (body->contains("tags")) project["tags"] = (*body)["tags"];
    project["settings"] = body->value("settings", json::object());
    const std::string id = project["id"];
    if (fake.record("projects", id)) return Answer::error(409, 409, "A project with this name already exists.");
    fake.appendRecord("projects", project);
    return Answer::json(201, *fake.record("projects", id));
  });

  // Fields sent replace the project's; settings merge, so an update without
  // `locked` leaves the lock as it was.
  fake.addRoute("PATCH", "/v2/projects/([^/]+/[^/]+)", [&fake](const Request& r) {
    auto project = fake.record("projects", r.captures[0]);
    if (!project) return projectNotFound();
    auto body = objectBody(r);
    if (!body) return badRequest("The request body is not a JSON object.");
    body->erase("id");
    body->erase("href");
    project->merge_patch(*body);
    fake.replaceRecord("projects", r.captures[0], *project);
    return Answer::json(200, *project);
  });

  fake.addRoute("DELETE", "/v2/projects/([^/]+/[^/]+)", [&fake](const Request& r) {
    return fake.removeRecord("projects", r.captures[0]) ? Answer::empty(204) : projectNotFound();
  });

  // The projects of one owner, paged as the whole listing is.
  fake.addRoute("GET", "/v2/projects/([^/]+)", [&fake](const Request& r) {
    std::vector<json> owned;
    for (const json& p : fake.records("projects")) {
      if (p.value("id", "").starts_with(r.captures[0] + "/")) owned.push_back(p);
    }
    return fake.pagedAnswer(r, "projects", owned);
  });
}

}  // namespace zv::fakes
