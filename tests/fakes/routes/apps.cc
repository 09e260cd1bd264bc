// Apps, named <owner>/<project>/<short name>/<revision>, and without the
// revision their latest one: copied into another project as revision 0 of
// the same short name, and created from a raw description, without a
// revision as the next one. Both show in the listing from then on.
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"

namespace zv::fakes {
namespace {

using nlohmann::json;

std::vector<std::string> segmentsOf(const std::string& id) {
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    const size_t slash = id.find('/', start);
    out.push_back(id.substr(start, slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

// The app of the highest revision under <owner>/<project>/<short name>.
std::optional<json> latestRevision(FakePlatform& fake, const std::string& name) {
  std::optional<json> latest;
  for (const json& app : fake.records("apps")) {
    const std::string id = app.value("id", "");
    if (!id.starts_with(name + "/") || !app.value("revision", json()).is_number_integer()) continue;
    if (!latest || app["revision"].get<long>() > (*latest)["revision"].get<long>()) latest = app;
  }
  return latest;
}

// A raw description stored as the app id, its "raw"; its label, when it has
// one, the app's name.
Answer storeRaw(FakePlatform& fake, const std::string& id, const std::string& body) {
  const json raw = json::parse(body, nullptr, false);
  if (!raw.is_object()) return Answer::error(400, 400, "The app description is not a JSON object.");
  const std::vector<std::string> parts = segmentsOf(id);
  const json label = raw.value("label", json());
  json app = {{"id", id},
              {"name", label.is_string() ? label.get<std::string>() : parts[2]},
              {"project", parts[0] + "/" + parts[1]},
              {"revision", std::stol(parts[3])},
              {"raw", raw}};
  fake.putRecord("apps", app);
  return Answer::json(200, *fake.record("apps", id));
}

}  // namespace

void addAppsRoutes(FakePlatform& fake) {
  fake.addRoute("GET", "/v2/apps/([^/]+/[^/]+/[^/]+)", [&fake](const Request& r) {
    const auto app = latestRevision(fake, r.captures[0]);
    // None: the platform's answer for any unknown resource.
    return app ? Answer::json(200, *app) : Answer::error(404, 404, "Resource not found.");
  });

  fake.addRoute("POST", "/v2/apps/([^/]+/[^/]+/([^/]+)/[^/]+)/actions/copy", [&fake](const Request& r) {
    const auto source = fake.record("apps", r.captures[0]);
    if (!source) return Answer::error(404, 404, "App not found.");
    const json body = json::parse(r.entry->body, nullptr, false);
    if (!body.is_object() || !body.value("project", json()).is_string()) {
      return Answer::error(400, 400, "A copy needs a destination project.");
    }
    const std::string project = body["project"];
    json copy = *source;
    copy.erase("href");
    copy["id"] = project + "/" + r.captures[1] + "/0";
    copy["project"] = project;
    copy["revision"] = 0;
    copy["name"] = body.value("name", source->value("name", json()));
    fake.putRecord("apps", copy);
    return Answer::json(201, *fake.record("apps", copy["id"].get<std::string>()));
  });

  fake.addRoute("POST", "/v2/apps/([^/]+/[^/]+/[^/]+/[0-9]{1,9})/raw",
                [&fake](const Request& r) { return storeRaw(fake, r.captures[0], r.entry->body); });
  fake.addRoute("POST", "/v2/apps/([^/]+/[^/]+/[^/]+)/raw", [&fake](const Request& r) {
    const auto latest = latestRevision(fake, r.captures[0]);
    const long next = latest ? (*latest)["revision"].get<long>() + 1 : 0;
    return storeRaw(fake, r.captures[0] + "/" + std::to_string(next), r.entry->body);
  });
}

}  // namespace zv::fakes
