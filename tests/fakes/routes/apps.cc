// Apps, named <owner>/<project>/<short name>/<revision>: copied into another
// project as revision 0 of the same short name, and created from a raw
// description. Both show in the listing from then on.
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

}  // namespace

void addAppsRoutes(FakePlatform& fake) {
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

  // The raw description becomes the app's "raw"; its label, when it has one,
  // the app's name.
  fake.addRoute("POST", "/v2/apps/([^/]+/[^/]+/[^/]+/[0-9]{1,9})/raw", [&fake](const Request& r) {
    const json raw = json::parse(r.entry->body, nullptr, false);
    if (!raw.is_object()) return Answer::error(400, 400, "The app description is not a JSON object.");
    const std::vector<std::string> parts = segmentsOf(r.captures[0]);
    const json label = raw.value("label", json());
    json app = {{"id", r.captures[0]},
                {"name", label.is_string() ? label.get<std::string>() : parts[2]},
                {"project", parts[0] + "/" + parts[1]},
                {"revision", std::stol(parts[3])},
                {"raw", raw}};
    fake.putRecord("apps", app);
    return Answer::json(200, *fake.record("apps", r.captures[0]));
  });
}

}  // namespace zv::fakes
