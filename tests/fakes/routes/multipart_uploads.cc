// The REST API's multipart upload of a file into a project, in the
// collection upload/multipart (each record named by its upload_id): opening
// an upload, part instructions, part reports, completion into a file of the
// collection "files", and abort. The instructions point at the second
// listener; no bytes are checked, the reported ETags are kept as the parts.
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"

namespace zv::fakes {

namespace {

using json = nlohmann::json;

// Serves both as the collection's name and as the path after /v2/ in published(), so changing it
// changes the hrefs too, while the route patterns below spell the path out.
constexpr const char* kUploads = "upload/multipart";
constexpr const char* kInitiated = "2026-12-15T21:30:00Z";
// 5 << 20 is 5,242,880 bytes, used when the opening request names no part_size.
constexpr std::int64_t kDefaultPartSize = 5 << 20;

// A missing key and a value that is not a string both read as empty, so callers can compare or
// test for empty without catching exceptions.
std::string text(const json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Hands out a copy of the record. A handler that changes it has to store it again with
// replaceRecord, or the change is lost.
std::optional<json> findUpload(FakePlatform& fake, const std::string& id) {
  for (const json& u : fake.records(kUploads)) {
    if (text(u, "id") == id) return u;
  }
  return std::nullopt;
}

// Takes the upload by value, so adding href and dropping id touch only the answer. The stored
// record must keep its id, because findUpload searches by it.
json published(FakePlatform& fake, json upload) {
  upload["href"] = fake.baseUrl() + "/v2/" + kUploads + "/" + text(upload, "upload_id");
  upload.erase("id");
  return upload;
}

Answer notFound() { return Answer::error(404, 404, "Upload not found."); }

}  // namespace

void addMultipartUploadRoutes(FakePlatform& fake) {
  // The current uploads in one answer, without paging.
  fake.addRoute("GET", "/v2/upload/multipart", [&fake](const Request&) {
    json items = json::array();
    for (const json& u : fake.records(kUploads)) items.push_back(published(fake, u));
    return Answer::json(200, {{"items", items}});
  });

  fake.addRoute("POST", "/v2/upload/multipart", [&fake](const Request& r) {
    const json body = json::parse(r.entry->body, nullptr, false);
    // An empty project or name is refused like a missing one, because text() returns an empty
    // string for both.
    if (!body.is_object() || text(body, "project").empty() || text(body, "name").empty()) {
      return Answer::error(400, 9000, "Project and name are required.");
    }
    // Only the exact value "true" turns overwriting on; "1" or "True" still leads to the conflict
    // answer.
    const bool overwrite = r.param("overwrite") == "true";
    for (const json& f : fake.records("files")) {
      // A conflict needs both project and name to match, so the same name in another project is
      // accepted. Only finished files are compared, not uploads still open.
      if (text(f, "project") == text(body, "project") && text(f, "name") == text(body, "name") && !overwrite) {
        return Answer::error(409, 5001, "A file of that name already exists.");
      }
    }
    const std::string id = "mp" + std::to_string(fake.records(kUploads).size() + 1);
    // The one value goes in twice: as id for lookups within the fake, and as upload_id, the name
    // that remains once published() has removed id.
    json upload = {{"id", id},
                   {"upload_id", id},
                   {"project", body["project"]},
                   {"name", body["name"]},
                   {"initiated", kInitiated},
                   {"parallel_uploads", true},
                   {"part_size", body.value("part_size", kDefaultPartSize)},
                   {"size", body.value("size", 0)},
                   {"uploaded_parts_count", 0},
                   {"parts", json::array()}};
    fake.appendRecord(kUploads, upload);
    // The open answer is short; the client reads the whole record back.
    return Answer::json(201, {{"upload_id", id}, {"href", published(fake, upload)["href"]}});
  });

  fake.addRoute("GET", "/v2/upload/multipart/([^/]+)", [&fake](const Request& r) {
    auto upload = findUpload(fake, r.captures[0]);
    return upload ? Answer::json(200, published(fake, *upload)) : notFound();
  });

  // Aborting drops the record, so later part, report or completion requests for that id get the
  // same 404 as an id never issued.
  fake.addRoute("DELETE", "/v2/upload/multipart/([^/]+)", [&fake](const Request& r) {
    return fake.removeRecord(kUploads, r.captures[0]) ? Answer::empty(204) : notFound();
  });

  fake.addRoute("GET", "/v2/upload/multipart/([^/]+)/part/([0-9]+)", [&fake](const Request& r) {
    if (!findUpload(fake, r.captures[0])) return notFound();
    // The url below leads to the second listener, so it is started before the client is told to
    // send anything there.
    fake.startSecondListener();
    // Part 3 of upload mp1 gets a url ending in /parts/mp1/3, and ?md5= with the given value
    // follows only when the request had an md5. The part number is taken from the path as it
    // stands and is not compared with size or part_size.
    const std::string url = fake.secondBaseUrl() + "/parts/" + r.captures[0] + "/" + r.captures[1];
    return Answer::json(200, {{"method", "PUT"},
                              {"url", url + (r.param("md5").empty() ? "" : "?md5=" + r.param("md5"))},
                              {"expires", "2026-12-15T22:30:00Z"},
                              {"headers", {{"ETag", "\"expected-" + r.captures[1] + "\""}}},
                              {"report", {{"headers", {{"ETag", "\"etag-" + r.captures[1] + "\""}}}}},
                              {"success_codes", {200, 201}}});
  });

  fake.addRoute("POST", "/v2/upload/multipart/([^/]+)/part", [&fake](const Request& r) {
    auto upload = findUpload(fake, r.captures[0]);
    if (!upload) return notFound();
    const json body = json::parse(r.entry->body, nullptr, false);
    // Only part_number is compulsory; a report without a response is kept with an empty object in
    // its place.
    if (!body.is_object() || !body.contains("part_number")) return Answer::error(400, 9000, "part_number is required.");
    (*upload)["parts"].push_back({{"part_number", body["part_number"]},
                                  {"response", body.value("response", json::object())}});
    (*upload)["uploaded_parts_count"] = (*upload)["parts"].size();
    // The count was taken from the array after the push, so the two agree in what is stored.
    // Reports are appended, not matched by number: reporting part 1 twice gives two entries and a
    // count of 2.
    fake.replaceRecord(kUploads, r.captures[0], *upload);
    return Answer::empty(204);
  });

  fake.addRoute("POST", "/v2/upload/multipart/([^/]+)/complete", [&fake](const Request& r) {
    auto upload = findUpload(fake, r.captures[0]);
    if (!upload) return notFound();
    // The file's id is a fixed prefix followed by the upload's id, so a test can predict it: mp1
    // ends up as the prefix plus "mp1". The parts are not consulted, so an upload without reports
    // completes as well.
    json file = {{"id", "66f0c0de2b9e4a00110000" + text(*upload, "upload_id")},
                 {"name", (*upload)["name"]},
                 {"project", (*upload)["project"]},
                 {"size", (*upload)["size"]},
                 {"type", "file"},
                 {"created_on", kInitiated},
                 {"modified_on", kInitiated}};
    fake.putRecord("files", file);
    // Completion ends the upload: its record goes once the file is stored, and completing the same
    // id again answers 404.
    fake.removeRecord(kUploads, r.captures[0]);
    file["href"] = fake.baseUrl() + "/v2/files/" + text(file, "id");
    return Answer::json(200, file);
  });
}

}  // namespace zv::fakes
