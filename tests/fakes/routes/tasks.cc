// Tasks: listings filtered by status, project and parent; creation (run at
// once with ?action=run), edits, the run and abort actions, and deletion,
// each kept in the "tasks" collection.
#include <atomic>
#include <memory>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"

namespace zv::fakes {

namespace {

using json = nlohmann::json;

// Gives a copy of the first record with this id, so callers hand an edited task back through
// putRecord. A record without an id reads as "" and matches nothing, because the routes capture at
// least one character.
std::optional<json> findTask(const FakePlatform& fake, const std::string& id) {
  for (const json& t : fake.records("tasks")) {
    if (t.value("id", "") == id) return t;
  }
  return std::nullopt;
}

Answer taskNotFound() { return Answer::error(404, 404, "Task not found."); }

// The false argument makes bad JSON, an empty body included, a discarded value instead of an
// exception. Callers get an object or nullopt and need no type check of their own.
std::optional<json> parsedBody(const Request& r) {
  json body = json::parse(r.entry->body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

}  // namespace

void addTasksRoutes(FakePlatform& fake) {
  // The handler holds the counter through the shared pointer, so it goes on counting after this
  // function returns. It is atomic because the server's worker threads can run the handler at the
  // same time.
  auto created = std::make_shared<std::atomic<int>>(0);

  fake.addRoute("GET", "/v2/tasks/?", [&fake](const Request& r) {
    std::vector<json> listed;
    for (const json& t : fake.records("tasks")) {
      bool keep = true;
      // A task has to match each filter that is given. An empty parameter filters nothing, and a
      // task that lacks the key reads as "", so it drops out once that filter is set.
      for (const char* key : {"status", "project", "parent"}) {
        const std::string wanted = r.param(key);
        if (!wanted.empty() && t.value(key, "") != wanted) keep = false;
      }
      if (keep) listed.push_back(t);
    }
    return fake.pagedAnswer(r, "tasks", listed);
  });

  fake.addRoute("POST", "/v2/tasks", [&fake, created](const Request& r) {
    auto body = parsedBody(r);
    if (!body || !body->contains("app") || !body->contains("project")) {
      return Answer::error(400, 400, "Missing app or project.");
    }
    // The count is padded to twelve digits, so the first id ends in 000000000001. Without inputs
    // in the body, operator[] yields null and the task stores that.
    json task = {{"id", fmt::format("5e1f0000-0000-4000-8000-{:012}", ++*created)},
                 {"name", body->value("name", "")},
                 {"status", r.param("action") == "run" ? "QUEUED" : "DRAFT"},
                 {"project", (*body)["project"]},
                 {"app", (*body)["app"]},
                 {"type", "v2"},
                 {"batch", body->contains("batch_input")},
                 {"created_by", fake.currentUser().value("username", "")},
                 {"inputs", (*body)["inputs"]}};
    if (body->contains("description")) task["description"] = (*body)["description"];
    if (body->contains("batch_input")) task["batch_input"] = (*body)["batch_input"];
    if (body->contains("batch_by")) task["batch_by"] = (*body)["batch_by"];
    fake.putRecord("tasks", task);
    return Answer::json(201, task);
  });

  fake.addRoute("PATCH", "/v2/tasks/([^/]+)", [&fake](const Request& r) {
    auto task = findTask(fake, r.captures[0]);
    if (!task) return taskNotFound();
    auto body = parsedBody(r);
    if (!body) return Answer::error(400, 400, "The body is not a JSON object.");
    // Other keys are ignored, so a patch cannot change id, status or project. A key sent as null
    // overwrites the old value, while a key left out keeps it.
    for (const char* key : {"name", "description", "inputs", "batch_input", "batch_by"}) {
      if (body->contains(key)) (*task)[key] = (*body)[key];
    }
    fake.putRecord("tasks", *task);
    return Answer::json(200, *task);
  });

  fake.addRoute("POST", "/v2/tasks/([^/]+)/actions/(run|abort)", [&fake](const Request& r) {
    auto task = findTask(fake, r.captures[0]);
    if (!task) return taskNotFound();
    const std::string status = task->value("status", "");
    // Run takes DRAFT to QUEUED, and abort takes QUEUED or RUNNING to ABORTED. A refused action
    // returns before putRecord, so a second run of the same task gets a 400 and changes nothing.
    if (r.captures[1] == "run") {
      if (status != "DRAFT") return Answer::error(400, 400, "Only a draft task can be run.");
      (*task)["status"] = "QUEUED";
    } else {
      if (status != "RUNNING" && status != "QUEUED") return Answer::error(400, 400, "Only a running or queued task can be aborted.");
      (*task)["status"] = "ABORTED";
    }
    fake.putRecord("tasks", *task);
    return Answer::json(200, *task);
  });

  fake.addRoute("DELETE", "/v2/tasks/([^/]+)", [&fake](const Request& r) {
    return fake.removeRecord("tasks", r.captures[0]) ? Answer::empty(204) : taskNotFound();
  });
}

}  // namespace zv::fakes
