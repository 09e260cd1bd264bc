// Automations, their members and code packages, and the multipart upload of
// a package archive.
//
// Collections: automation/automations (automations; a listing leaves out
// archived ones unless include_archived=true, and filters by exact name),
// automation/automations/<id>/members (each automation's members, keyed by
// member id), automation/packages (every package, its "automation" naming
// its automation; a listing per automation leaves out archived ones unless
// include_archived=true) and automation/uploads (one record per upload:
// "state" open, completed or aborted, the reported part ETags, and once
// completed the reassembled archive as "content_base64").
//
// Parts go to an object storage of the routes' own, started with the first
// upload, which takes a part only with its signed URL and exactly the
// headers handed out (the part's Content-MD5): a request that brings any
// other header, such as the API's token, is refused. The record "upload" of
// the collection automation/settings changes how uploads behave:
//   part_size          the part size the platform decides (default: the one asked for)
//   refuse_part        this part's instruction lists 201 alone as success, which storage never answers
//   report_headers     the storage headers to report (default ["ETag"])
//   part_delay_ms      each part instruction is answered this late
//   complete_delay_ms  the completion is answered this late
//   abort_delay_ms     the abort is answered this late, the upload aborted at once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/object_storage.h"
#include "fakes/routes/routes.h"

namespace zv::fakes {

namespace {

using json = nlohmann::json;

constexpr const char* kAutomations = "automation/automations";
constexpr const char* kPackages = "automation/packages";
constexpr const char* kUploads = "automation/uploads";
constexpr const char* kSettings = "automation/settings";
constexpr const char* kCreatedOn = "2026-12-15T20:35:00Z";
// Unlike kCreatedOn this time carries no zone letter, so a client meets both forms in one
// automation.
constexpr const char* kModifiedOn = "2026-12-15T20:35:00";

// Broken JSON becomes null instead of an exception. Handlers must check is_object before calling
// value, which throws on anything but an object.
json bodyOf(const Request& r) {
  json body = json::parse(r.entry->body, nullptr, false);
  return body.is_discarded() ? json() : body;
}

// Each automation has a member collection of its own, so one member id can appear under several
// automations with different permissions.
std::string membersOf(const std::string& automation) { return std::string(kAutomations) + "/" + automation + "/members"; }

// Version-4 ids: the kind's digit and the record's number.
std::string newID(char kind, std::size_t n) {
  // newID('a', 7) gives aaaaaaaa-0000-4000-8000-000000000007. The kind must be a hexadecimal digit
  // for the id to look like a UUID, and n may have at most 12 digits, since the padding is 12
  // minus its length.
  std::string tail = std::to_string(n);
  tail = std::string(12 - tail.size(), '0') + tail;
  return std::string(8, kind) + "-0000-4000-8000-" + tail;
}

Answer notFound(const std::string& what) { return Answer::error(404, 404, what + " not found."); }

// Upper-case digits count as invalid, so an MD5 written in capitals is refused by rawOfHex.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The raw digest of 32 lower-case hexadecimal digits; empty for anything else.
std::string rawOfHex(const std::string& hex) {
  // A valid digest always gives 16 bytes, so the empty result is free to mean failure.
  if (hex.size() != 32) return "";
  std::string raw;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digitValue(hex[i]), lo = digitValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return "";
    // Two digits make one byte: 4f is 4 * 16 + 15 = 79.
    raw += static_cast<char>(hi * 16 + lo);
  }
  return raw;
}

// Shared by the handlers of all four route groups through a shared_ptr, so it lives as long as a
// handler that holds it. It keeps only what is no record, the object storage and the id counter;
// the rest is read from the platform on each request.
class AutomationState {
 public:
  explicit AutomationState(FakePlatform& fake) : fake_(fake) {}

  // Hands out a copy of the first match, so an edit has no effect until replaceRecord stores it.
  std::optional<json> find(const std::string& collection, const std::string& id) const {
    for (const json& r : fake_.records(collection)) {
      if (r.value("id", "") == id) return r;
    }
    return std::nullopt;
  }

  // Looked up anew on each call, so a test can change the settings between two requests of the
  // same upload. Without the record, an empty object leaves every default in place.
  json settings() const { return find(kSettings, "upload").value_or(json::object()); }

  // The record as the platform answers it, with its address.
  json withHref(json record, const std::string& collection) const {
    record["href"] = fake_.baseUrl() + "/v2/" + collection + "/" + record.value("id", "");
    return record;
  }

  // Starts the storage on first use. The lock makes sure that two simultaneous first uploads start
  // only one. The reference stays valid after the lock is released, because storage_ is never
  // replaced once set.
  ObjectStorage& storage() {
    std::lock_guard lock(mu_);
    if (!storage_) {
      storage_ = std::make_unique<ObjectStorage>();
      storage_->start();
    }
    return *storage_;
  }

  // One counter numbers automations, packages and uploads together: after an automation with 1 and
  // a package with 2, the next upload is upload-3. Numbers are not reused, even when a request
  // fails after taking one.
  std::size_t nextNumber() {
    std::lock_guard lock(mu_);
    return ++made_;
  }

  FakePlatform& fake() { return fake_; }

 private:
  FakePlatform& fake_;
  // Guards storage_ and made_ only. Records are reached through fake_ without it.
  std::mutex mu_;
  std::unique_ptr<ObjectStorage> storage_;
  std::size_t made_ = 0;
};

// Blocks the thread that serves the request. A missing key or a value of zero or less means no
// delay.
void sleepFor(const json& settings, const char* key) {
  const int ms = settings.value(key, 0);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void addAutomationEntityRoutes(FakePlatform& fake, const std::shared_ptr<AutomationState>& state) {
  fake.addRoute("GET", "/v2/automation/automations", [&fake](const Request& r) {
    const bool archivedToo = r.param("include_archived") == "true";
    const std::string name = r.param("name");
    std::vector<json> listed;
    for (const json& a : fake.records(kAutomations)) {
      // A record without the archived key counts as active.
      if (a.value("archived", false) && !archivedToo) continue;
      if (!name.empty() && a.value("name", "") != name) continue;
      listed.push_back(a);
    }
    return fake.pagedAnswer(r, kAutomations, listed);
  });

  fake.addRoute("POST", "/v2/automation/automations", [state](const Request& r) {
    const json body = bodyOf(r);
    // An absent name reads as empty and is refused like an empty one.
    if (!body.is_object() || body.value("name", "").empty()) return Answer::error(400, 9000, "Name is required.");
    const std::string user = state->fake().currentUser().value("username", "");
    // Optional fields get explicit values, an empty text, false or null, so a client sees the same
    // keys whatever it sent.
    json created = {{"id", newID('a', state->nextNumber())},
                    {"name", body["name"]},
                    {"description", body.value("description", "")},
                    {"owner", user},
                    {"created_by", user},
                    {"created_on", kCreatedOn},
                    {"modified_by", user},
                    {"modified_on", kModifiedOn},
                    {"billing_group", body.value("billing_group", "")},
                    {"archived", false},
                    {"memory_limit", body.contains("memory_limit") ? body["memory_limit"] : json()},
                    {"project_based", body.value("project_based", false)}};
    state->fake().appendRecord(kAutomations, created);
    return Answer::json(201, state->withHref(created, kAutomations));
  });

  fake.addRoute("PATCH", "/v2/automation/automations/([^/]+)", [state](const Request& r) {
    auto found = state->find(kAutomations, r.captures[0]);
    if (!found) return notFound("Automation");
    const json body = bodyOf(r);
    if (!body.is_object()) return Answer::error(400, 9000, "Bad request.");
    json updated = *found;
    // Only these fields can be changed; others in the body are ignored without an error. A key
    // left out keeps its value, while an explicit null is stored as null.
    for (const char* key : {"name", "description", "billing_group", "memory_limit", "project_based"}) {
      if (body.contains(key)) updated[key] = body[key];
    }
    updated["modified_by"] = state->fake().currentUser().value("username", "");
    updated["modified_on"] = kModifiedOn;
    state->fake().replaceRecord(kAutomations, r.captures[0], updated);
    return Answer::json(200, state->withHref(updated, kAutomations));
  });

  fake.addRoute("POST", "/v2/automation/automations/([^/]+)/actions/(archive|restore)", [state](const Request& r) {
    auto found = state->find(kAutomations, r.captures[0]);
    if (!found) return notFound("Automation");
    json changed = *found;
    // The word in the path decides the flag. Archiving an archived automation succeeds again and
    // changes nothing.
    changed["archived"] = r.captures[1] == "archive";
    state->fake().replaceRecord(kAutomations, r.captures[0], changed);
    return Answer::json(200, state->withHref(changed, kAutomations));
  });
}

void addMemberRoutes(FakePlatform& fake, const std::shared_ptr<AutomationState>& state) {
  // The pattern's first capture is the automation. Routes that append another group get the member
  // id as the second.
  const std::string members = "/v2/automation/automations/([^/]+)/members";
  fake.addRoute("GET", members, [state](const Request& r) {
    if (!state->find(kAutomations, r.captures[0])) return notFound("Automation");
    const std::string collection = membersOf(r.captures[0]);
    std::vector<json> listed;
    for (const json& m : state->fake().records(collection)) listed.push_back(state->withHref(m, collection));
    return state->fake().pagedAnswer(r, collection, listed);
  });

  fake.addRoute("POST", members, [state](const Request& r) {
    if (!state->find(kAutomations, r.captures[0])) return notFound("Automation");
    const std::string collection = membersOf(r.captures[0]);
    const json body = bodyOf(r);
    // The body may be null here, and value throws on a non-object, hence the check before each
    // read. An unusable body then fails the test for an empty id below.
    const std::string id = body.is_object() ? body.value("id", "") : "";
    const std::string type = body.is_object() ? body.value("type", "") : "";
    if (id.empty() || (type != "USER" && type != "TEAM" && type != "DIVISION")) {
      return Answer::error(400, 9000, "A member needs an id and a type.");
    }
    // The id alone decides about duplicates: a USER and a TEAM with the same id cannot both be
    // members.
    if (state->find(collection, id)) return Answer::error(409, 409, "Member already exists.");
    json added = {{"id", id}, {"type", type}, {"name", id + " (" + type + ")"}, {"permissions", body["permissions"]}};
    // Only users carry a username; teams and divisions are answered without the key.
    if (type == "USER") added["username"] = id;
    state->fake().appendRecord(collection, added);
    return Answer::json(201, state->withHref(added, collection));
  });

  fake.addRoute("PATCH", members + "/([^/]+)", [state](const Request& r) {
    const std::string collection = membersOf(r.captures[0]);
    // The automation itself is not looked up, so under an unknown one the answer speaks of the
    // member.
    auto found = state->find(collection, r.captures[1]);
    if (!found) return notFound("Member");
    const json body = bodyOf(r);
    if (!body.is_object() || !body.contains("permissions")) return Answer::error(400, 9000, "Bad request.");
    json changed = *found;
    // Permissions are replaced as a whole, not merged: a right left out of the body is gone
    // afterwards.
    changed["permissions"] = body["permissions"];
    state->fake().replaceRecord(collection, r.captures[1], changed);
    return Answer::json(200, state->withHref(changed, collection));
  });

  fake.addRoute("DELETE", members + "/([^/]+)", [state](const Request& r) {
    if (!state->fake().removeRecord(membersOf(r.captures[0]), r.captures[1])) return notFound("Member");
    return Answer::empty(204);
  });
}

void addPackageRoutes(FakePlatform& fake, const std::shared_ptr<AutomationState>& state) {
  const std::string packages = "/v2/automation/automations/([^/]+)/packages";
  fake.addRoute("GET", packages, [state](const Request& r) {
    if (!state->find(kAutomations, r.captures[0])) return notFound("Automation");
    const bool archivedToo = r.param("include_archived") == "true";
    std::vector<json> listed;
    // Packages of all automations lie in one collection, so the listing has to pick out those of
    // this automation before it pages them.
    for (const json& p : state->fake().records(kPackages)) {
      if (p.value("automation", "") != r.captures[0]) continue;
      if (p.value("archived", false) && !archivedToo) continue;
      listed.push_back(state->withHref(p, kPackages));
    }
    return state->fake().pagedAnswer(r, kPackages, listed);
  });

  fake.addRoute("POST", packages, [state](const Request& r) {
    if (!state->find(kAutomations, r.captures[0])) return notFound("Automation");
    const json body = bodyOf(r);
    if (!body.is_object() || body.value("version", "").empty() || body.value("location", "").empty()) {
      return Answer::error(400, 9000, "A package needs a version and a location.");
    }
    // Archived packages take part in this check, so archiving a version does not free its number.
    // Another automation may use the same version.
    for (const json& p : state->fake().records(kPackages)) {
      if (p.value("automation", "") == r.captures[0] && p.value("version", "") == body["version"]) {
        return Answer::error(409, 409, "Code package with this version already exists.");
      }
    }
    json created = {{"id", newID('c', state->nextNumber())},
                    {"automation", r.captures[0]},
                    {"version", body["version"]},
                    {"location", body["location"]},
                    {"created_by", state->fake().currentUser().value("username", "")},
                    {"created_on", kCreatedOn},
                    {"archived", false},
                    {"custom_url", ""},
                    {"schema", body.contains("schema") ? body["schema"] : json()},
                    {"memory_limit", body.contains("memory_limit") ? body["memory_limit"] : json()},
                    {"python", body.value("python", "3.11")}};
    state->fake().appendRecord(kPackages, created);
    return Answer::json(201, state->withHref(created, kPackages));
  });

  fake.addRoute("PATCH", "/v2/automation/packages/([^/]+)", [state](const Request& r) {
    auto found = state->find(kPackages, r.captures[0]);
    if (!found) return notFound("Package");
    const json body = bodyOf(r);
    if (!body.is_object()) return Answer::error(400, 9000, "Bad request.");
    json changed = *found;
    // Version, location and the rest are fixed once the package exists; a body that names them is
    // accepted and those keys are ignored.
    for (const char* key : {"custom_url", "memory_limit"}) {
      if (body.contains(key)) changed[key] = body[key];
    }
    state->fake().replaceRecord(kPackages, r.captures[0], changed);
    return Answer::json(200, state->withHref(changed, kPackages));
  });

  fake.addRoute("POST", packages + "/([^/]+)/actions/(archive|restore)", [state](const Request& r) {
    auto found = state->find(kPackages, r.captures[1]);
    // The package id would be enough to find the record. The second test makes a package reached
    // through the wrong automation look as if it did not exist.
    if (!found || found->value("automation", "") != r.captures[0]) return notFound("Package");
    json changed = *found;
    changed["archived"] = r.captures[2] == "archive";
    state->fake().replaceRecord(kPackages, r.captures[1], changed);
    return Answer::json(200, state->withHref(changed, kPackages));
  });
}

// Rounds up: 10 bytes in parts of 4 give 2 full parts and one of 2 bytes, so 3, while 8 bytes give
// exactly 2. An empty file has no parts, and a part size of zero gives 0 instead of a division by
// zero.
std::int64_t partsOf(const json& upload) {
  const std::int64_t size = upload.value("size", std::int64_t{0});
  const std::int64_t partSize = upload.value("part_size", std::int64_t{0});
  return partSize > 0 ? size / partSize + (size % partSize != 0) : 0;
}

// Signing, reporting and completing must build the same key to meet the same stored object, for
// example automations/upload-3/2.
std::string partKey(const std::string& upload, int n) { return "automations/" + upload + "/" + std::to_string(n); }

// An upload runs in a fixed order: open it, then for each part fetch an instruction, PUT the bytes
// to the storage and report the ETag, and at last complete. The platform never sees the part bytes
// until completion reads them from the storage.
void addUploadRoutes(FakePlatform& fake, const std::shared_ptr<AutomationState>& state) {
  fake.addRoute("POST", "/v2/automation/upload", [state](const Request& r) {
    const json body = bodyOf(r);
    if (!body.is_object() || !body["size"].is_number_integer() || !body["part_size"].is_number_integer() ||
        rawOfHex(body.value("md5", "")).empty() || body.value("name", "").empty()) {
      return Answer::error(400, 9000, "An upload needs a name, a size, a part size and an MD5.");
    }
    // The checks come before the number is taken and the record stored, so a refused request
    // leaves no upload behind.
    if (!state->find(kAutomations, body.value("automation_id", ""))) return notFound("Automation");
    const json settings = state->settings();
    const std::string id = "upload-" + std::to_string(state->nextNumber());
    json upload = {{"id", id},
                   {"upload_id", id},
                   {"automation_id", body["automation_id"]},
                   {"name", body["name"]},
                   {"size", body["size"]},
                   {"part_size", settings.contains("part_size") ? settings["part_size"] : body["part_size"]},
                   {"parallel_uploads", false},
                   {"md5", body["md5"]},
                   {"state", "open"},
                   {"parts", json::object()}};
    state->fake().appendRecord(kUploads, upload);
    json answer = state->withHref(upload, kUploads);
    // Bookkeeping the client does not get; it knows the upload by upload_id. The erasing has to
    // follow withHref, which reads the id.
    for (const char* internal : {"id", "md5", "state", "parts"}) answer.erase(internal);
    return Answer::json(201, answer);
  });

  fake.addRoute("GET", "/v2/automation/upload/([^/]+)/part/([0-9]+)", [state](const Request& r) {
    auto upload = state->find(kUploads, r.captures[0]);
    // A completed or aborted upload is answered like an unknown one, so no new part can be signed
    // for it.
    if (!upload || upload->value("state", "") != "open") return notFound("Upload");
    const int n = std::stoi(r.captures[1]);
    // Parts are numbered from 1, so 3 parts allow 1 to 3.
    if (n < 1 || n > partsOf(*upload)) return Answer::error(400, 9000, "No such part.");
    const std::string raw = rawOfHex(r.param("md5"));
    if (raw.empty()) return Answer::error(400, 9000, "The part's MD5 is required.");
    const json settings = state->settings();
    // The delay comes after the checks, so only a valid request waits and errors are answered at
    // once.
    sleepFor(settings, "part_delay_ms");
    // The query carries the digest as hexadecimal digits, but a Content-MD5 header holds the
    // Base64 text of the 16 raw bytes, 24 characters long.
    const std::string md5 = base64Of(raw);
    // The signature covers the header, so the same value must go into the headers of the answer
    // below. If the two differed, the storage would refuse the part.
    const std::string url = state->storage().sign(partKey(r.captures[0], n), {{"Content-MD5", md5}});
    // Without the setting the value is 0, which no part number equals, so no part is refused.
    const bool refused = settings.value("refuse_part", 0) == n;
    return Answer::json(200, {{"method", "PUT"},
                              {"url", url},
                              {"expires", "2026-12-15T21:35:00Z"},
                              {"headers", {{"Content-MD5", md5}}},
                              {"success_codes", refused ? json::array({201}) : json::array({200, 201})},
                              {"report", {{"headers", settings.value("report_headers", json::array({"ETag"}))}}}});
  });

  fake.addRoute("POST", "/v2/automation/upload/([^/]+)/part", [state](const Request& r) {
    auto upload = state->find(kUploads, r.captures[0]);
    if (!upload || upload->value("state", "") != "open") return notFound("Upload");
    const json body = bodyOf(r);
    if (!body.is_object() || !body["part_number"].is_number_integer()) return Answer::error(400, 9000, "Bad report.");
    const int n = body["part_number"];
    // The object is there only once the part's bytes have arrived, so a report sent before the PUT
    // is refused like one with a wrong ETag.
    const auto stored = state->storage().object(partKey(r.captures[0], n));
    const json headers = body["response"].is_object() ? body["response"]["headers"] : json();
    const std::string etag = headers.is_object() ? headers.value("ETag", "") : "";
    if (!stored || stored->etag != etag) return Answer::error(400, 9000, "The part's ETag does not match.");
    json changed = *upload;
    // Keyed by the number as text, because JSON object keys are strings. A part reported again
    // overwrites its earlier ETag.
    changed["parts"][std::to_string(n)] = etag;
    state->fake().replaceRecord(kUploads, r.captures[0], changed);
    return Answer::json(200, json::object());
  });

  fake.addRoute("POST", "/v2/automation/upload/([^/]+)/complete", [state](const Request& r) {
    auto upload = state->find(kUploads, r.captures[0]);
    if (!upload || upload->value("state", "") != "open") return notFound("Upload");
    sleepFor(state->settings(), "complete_delay_ms");
    std::string content;
    // Counting upward puts the parts in file order, whatever order they arrived in. Walking the
    // parts object would not do, since its text keys sort 10 before 2.
    for (int n = 1; n <= partsOf(*upload); ++n) {
      const auto stored = state->storage().object(partKey(r.captures[0], n));
      // A part must be both reported and stored. The first gap ends the attempt with the upload
      // still open, so the client can report that part and complete again.
      if (!upload->at("parts").contains(std::to_string(n)) || !stored) {
        return Answer::error(400, 9000, "Part " + std::to_string(n) + " was not reported.");
      }
      content += stored->bytes;
    }
    // The length is compared before the digest of the whole archive. Part digests alone would not
    // show that the file was cut in the wrong places or announced with another size.
    if (static_cast<std::int64_t>(content.size()) != upload->value("size", std::int64_t{0}) ||
        hexOf(md5Raw(content)) != upload->value("md5", "")) {
      return Answer::error(400, 9000, "The parts do not make the announced file.");
    }
    json changed = *upload;
    changed["state"] = "completed";
    changed["content_base64"] = base64Of(content);
    state->fake().replaceRecord(kUploads, r.captures[0], changed);
    // Filled up to the 24 characters of a file id: upload-3 has 8, so 16 times f goes in front.
    // The upload id must not be longer than 24. No file record is stored here; the archive stays
    // in the upload's own record.
    const std::string file = std::string(24 - r.captures[0].size(), 'f') + r.captures[0];
    return Answer::json(200, {{"href", state->fake().baseUrl() + "/v2/files/" + file},
                              {"path", "/automations/" + upload->value("name", "")},
                              {"id", file},
                              {"project", "rfranklin/automations"},
                              {"name", upload->value("name", "")},
                              {"type", "file"},
                              {"size", content.size()},
                              {"created_on", kCreatedOn},
                              {"modified_on", kCreatedOn}});
  });

  fake.addRoute("DELETE", "/v2/automation/upload/([^/]+)", [state](const Request& r) {
    auto upload = state->find(kUploads, r.captures[0]);
    if (!upload) return notFound("Upload");
    json changed = *upload;
    changed["state"] = "aborted";
    // Stored before the delay, so while the client still waits for the answer, other requests
    // already find the upload closed.
    state->fake().replaceRecord(kUploads, r.captures[0], changed);
    sleepFor(state->settings(), "abort_delay_ms");
    return Answer::empty(204);
  });
}

}  // namespace

void addAutomationRoutes(FakePlatform& fake) {
  // The four groups must get the same state. With one each, their counters would start alike and
  // could no longer keep numbers apart across kinds.
  auto state = std::make_shared<AutomationState>(fake);
  addAutomationEntityRoutes(fake, state);
  addMemberRoutes(fake, state);
  addPackageRoutes(fake, state);
  addUploadRoutes(fake, state);
}

}  // namespace zv::fakes
