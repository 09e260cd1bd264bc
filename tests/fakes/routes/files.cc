// Files and folders: the project's entries in the collection "files", each
// with a "parent" folder; a project's top level is the entries whose parent
// is its root folder (or none). Filters of the file query, folder listings,
// changes, copies, moves, new folders and the download information, whose
// signed URL leads to content of the same id on the second listener.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"

namespace zv::fakes {

namespace {

using json = nlohmann::json;

constexpr const char* kFiles = "files";

std::string text(const json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string rootFolderOf(FakePlatform& fake, const std::string& projectID) {
  for (const json& p : fake.records("projects")) {
    if (text(p, "id") == projectID) return text(p, "root_folder");
  }
  return {};
}

const json* findFile(const std::vector<json>& files, const std::string& id) {
  for (const json& f : files) {
    if (text(f, "id") == id) return &f;
  }
  return nullptr;
}

// The first id of the form 64f0c0ffee<n> that no entry has, n from the count of entries.
std::string newID(const std::vector<json>& files) {
  for (std::size_t n = files.size();; ++n) {
    char id[32];
    std::snprintf(id, sizeof id, "64f0c0ffee%014zu", n);
    if (!findFile(files, id)) return id;
  }
}

// Every pair of a name and of a tag must match; metadata.<key> and origin.task too.
bool matches(const json& f, const Request& r) {
  for (const Header& p : r.params) {
    if (p.name == "name" && text(f, "name") != p.value) return false;
    if (p.name == "tag") {
      const json tags = f.value("tags", json::array());
      if (std::find(tags.begin(), tags.end(), json(p.value)) == tags.end()) return false;
    }
    if (p.name == "origin.task" && text(f.value("origin", json::object()), "task") != p.value) return false;
    if (p.name.starts_with("metadata.")) {
      const json metadata = f.value("metadata", json::object());
      const auto v = metadata.find(p.name.substr(9));
      if (v == metadata.end() || !v->is_string() || v->get<std::string>() != p.value) return false;
    }
  }
  return true;
}

bool filtered(const Request& r) {
  return std::any_of(r.params.begin(), r.params.end(), [](const Header& p) {
    return p.name == "name" || p.name == "tag" || p.name == "origin.task" || p.name.starts_with("metadata.");
  });
}

Answer listFiles(FakePlatform& fake, const Request& r) {
  const std::string project = r.param("project");
  const std::string parent = r.param("parent");
  if (project.empty() && parent.empty()) return Answer::error(400, 400, "Missing project or parent.");
  const std::string root = project.empty() ? "" : rootFolderOf(fake, project);
  std::vector<json> listed;
  for (const json& f : fake.records(kFiles)) {
    if (!root.empty() && text(f, "id") == root) continue;
    if (!parent.empty() && text(f, "parent") != parent) continue;
    if (!project.empty()) {
      if (text(f, "project") != project) continue;
      // A search covers the whole project; a plain listing its top level.
      const std::string p = text(f, "parent");
      if (!filtered(r) && !p.empty() && p != root) continue;
    }
    if (matches(f, r)) listed.push_back(f);
  }
  return fake.pagedAnswer(r, kFiles, listed);
}

// A copy or a move: the body's name, project and parent folder, each when given.
json relocated(FakePlatform& fake, json f, const json& body) {
  if (body.contains("name")) f["name"] = body["name"];
  if (body.contains("project")) {
    f["project"] = body["project"];
    f["parent"] = rootFolderOf(fake, body["project"]);
  }
  if (body.contains("parent")) {
    f["parent"] = body["parent"];
    const auto files = fake.records(kFiles);
    if (const json* folder = findFile(files, body["parent"])) f["project"] = (*folder)["project"];
  }
  f.erase("href");
  return f;
}

}  // namespace

void addFilesRoutes(FakePlatform& fake) {
  fake.addRoute("GET", "/v2/files", [&fake](const Request& r) { return listFiles(fake, r); });

  fake.addRoute("GET", "/v2/files/([^/]+)/list/?", [&fake](const Request& r) {
    const auto files = fake.records(kFiles);
    if (!findFile(files, r.captures[0])) return Answer::error(404, 404, "File not found.");
    std::vector<json> children;
    for (const json& f : files) {
      if (text(f, "parent") == r.captures[0]) children.push_back(f);
    }
    return fake.pagedAnswer(r, kFiles, children);
  });

  fake.addRoute("GET", "/v2/files/([^/]+)/download_info", [&fake](const Request& r) {
    const auto files = fake.records(kFiles);
    const json* f = findFile(files, r.captures[0]);
    if (!f || text(*f, "type") == "folder") return Answer::error(404, 404, "File not found.");
    fake.startSecondListener();
    return Answer::json(200, {{"url", fake.fileUrl(r.captures[0]) + "?X-Signature=s3cr3t&Expires=1700000000"}});
  });

  // Given keys replace the stored ones.
  fake.addRoute("PATCH", "/v2/files/([^/]+)", [&fake](const Request& r) {
    const auto files = fake.records(kFiles);
    const json* found = findFile(files, r.captures[0]);
    if (!found) return Answer::error(404, 404, "File not found.");
    json f = *found;
    const json body = json::parse(r.entry->body);
    for (const auto& [key, value] : body.items()) f[key] = value;
    fake.replaceRecord(kFiles, r.captures[0], f);
    return Answer::json(200, f);
  });

  fake.addRoute("DELETE", "/v2/files/([^/]+)", [&fake](const Request& r) {
    if (!fake.removeRecord(kFiles, r.captures[0])) return Answer::error(404, 404, "File not found.");
    return Answer::empty(204);
  });

  fake.addRoute("POST", "/v2/files/([^/]+)/actions/(copy|move)", [&fake](const Request& r) {
    const auto files = fake.records(kFiles);
    const json* found = findFile(files, r.captures[0]);
    if (!found) return Answer::error(404, 404, "File not found.");
    json f = relocated(fake, *found, json::parse(r.entry->body));
    if (r.captures[1] == "copy") {
      f["id"] = newID(files);
      fake.appendRecord(kFiles, f);
      return Answer::json(201, f);
    }
    fake.replaceRecord(kFiles, r.captures[0], f);
    return Answer::json(200, f);
  });

  // A new folder under a folder.
  fake.addRoute("POST", "/v2/files", [&fake](const Request& r) {
    const json body = json::parse(r.entry->body);
    const auto files = fake.records(kFiles);
    const json* parent = findFile(files, body.value("parent", ""));
    if (!parent) return Answer::error(404, 404, "Parent folder not found.");
    json folder = {{"id", newID(files)},
                   {"name", body.value("name", "")},
                   {"type", "folder"},
                   {"parent", body["parent"]},
                   {"project", (*parent)["project"]},
                   {"created_on", "2024-03-01T12:00:00Z"},
                   {"modified_on", "2024-03-01T12:00:00Z"}};
    fake.appendRecord(kFiles, folder);
    return Answer::json(201, folder);
  });
}

}  // namespace zv::fakes
