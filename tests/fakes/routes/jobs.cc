// Import and export jobs: the collections storage/imports and storage/exports
// list them and give one by id; starting a job adds a PENDING one.
#include <string>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"

namespace zv::fakes {

namespace {

using json = nlohmann::json;

// A body that does not parse comes back as null instead of throwing, so the is_object() test in
// both handlers turns it into a 400 answer.
json bodyOf(const Request& r) {
  json body = json::parse(r.entry->body, nullptr, false);
  return body.is_discarded() ? json() : body;
}

// 32 characters, as the platform's job ids are: the kind and the job's number.
std::string newJobID(FakePlatform& fake, const std::string& collection, const char* kind) {
  // The number is the count of stored jobs plus one: with two imports stored, the next id is
  // "import", 25 zeros and "3", since 32 - 6 - 1 = 25. Kind and number together must not exceed 32
  // characters, because the unsigned subtraction would wrap to a huge count.
  const std::string n = std::to_string(fake.records(collection).size() + 1);
  const std::string head(kind);
  return head + std::string(32 - head.size() - n.size(), '0') + n;
}

}  // namespace

void addJobsRoutes(FakePlatform& fake) {
  fake.addRoute("POST", "/v2/storage/imports", [&fake](const Request& r) {
    const json body = bodyOf(r);
    // The body is const, and operator[] on a const object must not be given a missing key, so this
    // test is what permits reading source and destination below.
    if (!body.is_object() || !body.contains("source") || !body.contains("destination")) {
      return Answer::error(400, 9000, "Bad request: source and destination are required.");
    }
    json job = {{"id", newJobID(fake, "storage/imports", "import")},
                {"state", "PENDING"},
                {"overwrite", body.value("overwrite", false)},
                {"source", body["source"]},
                {"destination", body["destination"]},
                {"started_on", "2024-03-13T15:54:03Z"}};
    fake.appendRecord("storage/imports", job);
    // Set after the append, so the record handed over for storing carries no href; only the answer
    // gets it.
    job["href"] = fake.baseUrl() + "/v2/storage/imports/" + job["id"].get<std::string>();
    return Answer::json(201, job);
  });

  fake.addRoute("POST", "/v2/storage/exports", [&fake](const Request& r) {
    const json body = bodyOf(r);
    if (!body.is_object() || !body.contains("source") || !body.contains("destination")) {
      return Answer::error(400, 9000, "Bad request: source and destination are required.");
    }
    // Unlike an import, an export also keeps properties, which become an empty object when the
    // body has none.
    json job = {{"id", newJobID(fake, "storage/exports", "export")},
                {"state", "PENDING"},
                {"source", body["source"]},
                {"destination", body["destination"]},
                {"started_on", "2024-03-13T15:54:03Z"},
                {"properties", body.contains("properties") ? body["properties"] : json::object()},
                {"overwrite", body.value("overwrite", false)}};
    fake.appendRecord("storage/exports", job);
    job["href"] = fake.baseUrl() + "/v2/storage/exports/" + job["id"].get<std::string>();
    return Answer::json(201, job);
  });
}

}  // namespace zv::fakes
