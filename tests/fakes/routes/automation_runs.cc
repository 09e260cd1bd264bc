// Automation runs: the collection automation/runs (listed with the filters
// and order of its query), starts, reruns, renames and stops, the state
// document, the stored log files of a run in automation/runs/<id>/logs, and
// the live log. A run record may carry keys the platform keeps to itself:
//   _state  the state document, answered as this exact text
//   _live   the live log as chunks [{"log", "token"}], one chunk a poll
//   _log    the text of GET .../log
#include <algorithm>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"

namespace zv::fakes {

namespace {

using json = nlohmann::json;

// The value serves as the collection name and as the path after /v2/ in each run's href. The route
// patterns spell that path out themselves, so a change here does not move them.
constexpr const char* kRuns = "automation/runs";
constexpr const char* kPackages = "automation/packages";
constexpr const char* kAutomations = "automation/automations";
// Runs started or rerun here share this fixed time, which keeps answers repeatable. They tie when
// sorted by creation time.
constexpr const char* kCreatedOn = "2026-12-15T21:00:00Z";

// A missing key, a null and a value of another type all read as an empty string, where json::value
// would throw on a wrong type. Callers cannot tell an absent field from an empty one.
std::string text(const json& record, const char* key) {
  const auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string upper(std::string s) {
  // The cast to unsigned char matters: std::toupper is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Parsing runs without exceptions, and broken JSON becomes null, so a handler's is_object check
// covers malformed bodies and wrong types alike.
json bodyOf(const Request& r) {
  json body = json::parse(r.entry->body, nullptr, false);
  return body.is_discarded() ? json() : body;
}

// Returns a copy of the first match. A handler that changes it must hand it to replaceRecord, or
// the change is lost.
std::optional<json> findIn(FakePlatform& fake, const std::string& collection, const std::string& id) {
  for (const json& r : fake.records(collection)) {
    if (text(r, "id") == id) return r;
  }
  return std::nullopt;
}

// The run as the platform answers it: its address, its private keys left out.
json published(FakePlatform& fake, json run) {
  // The run came by value, so neither the added address nor the erased keys touch the stored
  // record.
  run["href"] = fake.baseUrl() + "/v2/" + kRuns + "/" + text(run, "id");
  for (const char* key : {"_state", "_live", "_log"}) run.erase(key);
  return run;
}

// Version-4 ids for runs made here.
std::string newRunID(std::size_t n) {
  std::string tail = std::to_string(n);
  // Pads to 12 digits: 42 gets ten zeros in front and ends the id as 000000000042. The min keeps
  // the unsigned subtraction from wrapping when the number is longer than 12 digits.
  tail = std::string(12 - std::min<std::size_t>(12, tail.size()), '0') + tail;
  return "9c7e0000-0000-4000-8000-" + tail;
}

// A shallow merge: {"a":1,"b":2} with {"b":3} gives {"a":1,"b":3}. Nested objects are replaced
// whole, and a null in changes is stored as null rather than removing the key. A base that is no
// object counts as empty.
json merged(const json& base, const json& changes) {
  json out = base.is_object() ? base : json::object();
  if (changes.is_object()) {
    for (const auto& [k, v] : changes.items()) out[k] = v;
  }
  return out;
}

Answer notFound() { return Answer::error(404, 404, "Automation run not found."); }

// Every line of the chunks, the last n of them.
std::string lastLines(const json& chunks, long n) {
  std::vector<std::string> lines;
  for (const json& c : chunks) {
    const std::string log = text(c, "log");
    std::size_t start = 0;
    // Each chunk is split by itself, so a line never continues into the next chunk, and a chunk
    // ending in a newline adds an empty line.
    for (;;) {
      const auto at = log.find('\n', start);
      lines.push_back(log.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
  }
  // With three lines, n = 2 starts at index 1 and drops the first. Zero, a negative n or one not
  // below the line count keeps them all.
  const std::size_t from = n > 0 && static_cast<std::size_t>(n) < lines.size() ? lines.size() - n : 0;
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) out += (i > from ? "\n" : "") + lines[i];
  return out;
}

// The token names the chunk the client got last, and the answer is the one after it. With tokens
// t1 and t2: no token brings the first chunk and t1, t1 brings the second and t2, t2 brings an
// empty log and t2 again.
Answer liveLog(const json& run, const Request& r) {
  const json chunks = run.value("_live", json::array());
  if (chunks.empty()) return Answer::json(200, {{"Log", ""}, {"NextForwardToken", ""}});
  // Reading from the end answers the last lines together with the last chunk's token, so a client
  // that goes on polling with it gets nothing twice.
  if (r.param("startFromHead") == "false") {
    long n = 0;
    // A limit that is absent or not a number leaves n at 0, which lastLines takes as no limit.
    try {
      n = std::stol(r.param("limit"));
    } catch (const std::exception&) {
    }
    return Answer::json(200, {{"Log", lastLines(chunks, n)}, {"NextForwardToken", text(chunks.back(), "token")}});
  }
  const std::string token = r.param("nextToken");
  // The first poll spells its keys in lower case, the others with a capital, so a client has to
  // understand both.
  if (token.empty()) return Answer::json(200, {{"log", text(chunks[0], "log")}, {"nextForwardToken", text(chunks[0], "token")}});
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (text(chunks[i], "token") != token) continue;
    // The same token goes back at the end, so the client can repeat the poll without an error.
    if (i + 1 == chunks.size()) return Answer::json(200, {{"Log", ""}, {"NextForwardToken", token}});
    return Answer::json(200, {{"Log", text(chunks[i + 1], "log")}, {"NextForwardToken", text(chunks[i + 1], "token")}});
  }
  return Answer::error(400, 9000, "Unknown token.");
}

}  // namespace

// The handlers hold fake by reference, so the platform must outlive its routes.
void addAutomationRunsRoutes(FakePlatform& fake) {
  fake.addRoute("GET", "/v2/automation/runs", [&fake](const Request& r) {
    std::vector<json> listed;
    for (const json& run : fake.records(kRuns)) {
      // The filters combine, and an empty or absent parameter filters nothing. Only the status
      // ignores case.
      if (!r.param("name").empty() && text(run, "name") != r.param("name")) continue;
      if (!r.param("status").empty() && upper(text(run, "status")) != upper(r.param("status"))) continue;
      if (!r.param("created_by").empty() && text(run, "created_by") != r.param("created_by")) continue;
      // A run whose automation is null has no id to compare and drops out once this filter is set.
      if (!r.param("automation_id").empty() && text(run.value("automation", json::object()), "id") != r.param("automation_id")) continue;
      if (!r.param("package_id").empty() && text(run.value("package", json::object()), "id") != r.param("package_id")) continue;
      listed.push_back(published(fake, run));
    }
    if (r.param("order_by") == "creation_time") {
      const bool ascending = r.param("order") == "asc";
      // Times of one format and zone sort correctly as text. The stable sort keeps runs of equal
      // time in stored order, and an order other than asc means descending.
      std::stable_sort(listed.begin(), listed.end(), [ascending](const json& a, const json& b) {
        return ascending ? text(a, "created_on") < text(b, "created_on") : text(a, "created_on") > text(b, "created_on");
      });
    }
    return fake.pagedAnswer(r, kRuns, listed);
  });

  fake.addRoute("GET", "/v2/automation/runs/([^/]+)", [&fake](const Request& r) {
    auto run = findIn(fake, kRuns, r.captures[0]);
    return run ? Answer::json(200, published(fake, *run)) : notFound();
  });

  fake.addRoute("POST", "/v2/automation/runs", [&fake](const Request& r) {
    const json body = bodyOf(r);
    if (!body.is_object()) return Answer::error(400, 9000, "Bad request.");
    auto package = findIn(fake, kPackages, body.value("package", ""));
    if (!package) return Answer::error(400, 9000, "Package not found.");
    // The number is the count of stored runs plus one, so the first run in an empty collection
    // ends in 000000000001.
    json run = {{"id", newRunID(fake.records(kRuns).size() + 1)},
                {"name", body.value("name", "")},
                {"automation", findIn(fake, kAutomations, text(*package, "automation")).value_or(json())},
                {"package", *package},
                {"inputs", body.value("inputs", json())},
                {"outputs", json::object()},
                {"settings", body.value("settings", json::object())},
                {"created_on", kCreatedOn},
                {"created_by", fake.currentUser().value("username", "")},
                {"status", "QUEUED"},
                {"memory_limit", body.value("memory_limit", json())},
                {"project_id", ""}};
    if (body.contains("resume_from")) run["resumed_from"] = body["resume_from"];
    fake.appendRecord(kRuns, run);
    return Answer::json(201, published(fake, run));
  });

  fake.addRoute("PATCH", "/v2/automation/runs/([^/]+)", [&fake](const Request& r) {
    auto run = findIn(fake, kRuns, r.captures[0]);
    if (!run) return notFound();
    const json body = bodyOf(r);
    if (body.is_object() && body.contains("name")) (*run)["name"] = body["name"];
    fake.replaceRecord(kRuns, r.captures[0], *run);
    return Answer::json(200, published(fake, *run));
  });

  fake.addRoute("POST", "/v2/automation/runs/([^/]+)/actions/rerun", [&fake](const Request& r) {
    auto original = findIn(fake, kRuns, r.captures[0]);
    if (!original) return notFound();
    const json body = bodyOf(r);
    if (!body.is_object()) return Answer::error(400, 9000, "Bad request.");
    const bool merge = body.value("merge", false);
    // Starting from the published form leaves the private keys behind: the rerun does not inherit
    // the state document or logs of the original.
    json run = published(fake, *original);
    run.erase("href");
    run["id"] = newRunID(fake.records(kRuns).size() + 1);
    if (body.contains("name")) run["name"] = body["name"];
    for (const char* key : {"inputs", "settings"}) {
      // Without merge, inputs and settings come from the body alone, and one left out becomes an
      // empty object instead of keeping the original's.
      run[key] = merge ? merged((*original)[key], body.value(key, json::object())) : body.value(key, json::object());
    }
    if (body.contains("memory_limit")) run["memory_limit"] = body["memory_limit"];
    // Unless the body names another run, the rerun points back to the one in the path.
    run["resumed_from"] = body.value("resume_from", r.captures[0]);
    run["status"] = "QUEUED";
    run["created_on"] = kCreatedOn;
    run["end_time"] = nullptr;
    fake.appendRecord(kRuns, run);
    return Answer::json(201, published(fake, run));
  });

  fake.addRoute("POST", "/v2/automation/runs/([^/]+)/actions/stop", [&fake](const Request& r) {
    auto run = findIn(fake, kRuns, r.captures[0]);
    if (!run) return notFound();
    // Only a queued or running run can be stopped, so a second stop is answered with 409.
    if (text(*run, "status") != "RUNNING" && text(*run, "status") != "QUEUED") {
      return Answer::error(409, 9000, "The automation run is not running.");
    }
    (*run)["status"] = "STOPPED";
    fake.replaceRecord(kRuns, r.captures[0], *run);
    return Answer::json(200, published(fake, *run));
  });

  fake.addRoute("GET", "/v2/automation/runs/([^/]+)/state", [&fake](const Request& r) {
    auto run = findIn(fake, kRuns, r.captures[0]);
    if (!run) return notFound();
    // Sent verbatim because passing it through the JSON library could change spacing or key order.
    return Answer::verbatim(200, run->contains("_state") ? text(*run, "_state") : "{}");
  });

  fake.addRoute("GET", "/v2/automation/runs/([^/]+)/log", [&fake](const Request& r) {
    auto run = findIn(fake, kRuns, r.captures[0]);
    if (!run) return notFound();
    // The log travels as one JSON string, quoted and escaped, and is an empty string when the run
    // has none.
    return Answer::json(200, text(*run, "_log"));
  });

  fake.addRoute("GET", "/v2/automation/runs/([^/]+)/logs", [&fake](const Request& r) {
    if (!findIn(fake, kRuns, r.captures[0])) return notFound();
    const std::string collection = std::string(kRuns) + "/" + r.captures[0] + "/logs";
    std::vector<json> listed;
    // Each entry is copied, so the address is added to the answer and not to the stored log file.
    for (json log : fake.records(collection)) {
      log["href"] = fake.baseUrl() + "/v2/" + collection + "/" + text(log, "id");
      listed.push_back(log);
    }
    return fake.pagedAnswer(r, collection, listed);
  });

  fake.addRoute("GET", "/v2/automation/runs/([^/]+)/live-logs", [&fake](const Request& r) {
    auto run = findIn(fake, kRuns, r.captures[0]);
    return run ? liveLog(*run, r) : notFound();
  });
}

}  // namespace zv::fakes
