/*
 * Lists, fetches, starts, reruns, renames and stops automation runs, and reads their logs and
 * state. The free functions take a transport and wrap each decoded record in a restAutomationRun
 * that shares it; the methods of that run build their URLs from its id through runURL. The
 * automation and package embedded in a run record are handed out on a transport that refuses
 * requests. Loops that follow links or tokens from the platform remember those already used and
 * end with an error when one comes round again.
 */
#include "tarnvale/automation_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "lib/json/jsondoc.h"
#include "lib/nesting/nesting.h"
#include "lib/text/text.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

namespace {

// The transport of the automation and package inside a run record: they
// were never fetched on their own, so every request they try is refused
// rather than sent without credentials or crashing.
class detachedEndpoint final : public apiServerEndpoint {
 public:
  // Building a URL cannot report an error, so it gives an empty text; the refusal comes from the
  // request made with it.
  std::string buildRelativeURL(const std::vector<std::string>&) const override { return {}; }
  std::string buildRelativeURLWithParams(const std::map<std::string, std::string>&,
                                         const std::vector<std::string>&) const override {
    return {};
  }
  errors::Error del(const std::string&, const Payload&) override { return refused(); }
  errors::Result<std::string> get(const std::string&, const Payload&, const ResultRecord&) override {
    return refused();
  }
  errors::Error patch(const std::string&, const Payload&, const ResultRecord&) override { return refused(); }
  errors::Error post(const std::string&, const Payload&, const ResultRecord&) override { return refused(); }
  errors::Error postNoResponse(const std::string&, const Payload&) override { return refused(); }
  errors::Error put(const std::string&, const Payload&, const ResultRecord&) override { return refused(); }

 private:
  static errors::Error refused() {
    return errors::New("the automation and package of a run record cannot make requests");
  }
};

// One endpoint serves all embedded records, as it holds no state. The static is made on first use,
// once even when several threads arrive together.
std::shared_ptr<apiServerEndpoint> detached() {
  static const auto endpoint = std::make_shared<detachedEndpoint>();
  return endpoint;
}

// A missing key leaves field alone, null clears it and an object replaces it. A value of another
// kind still goes through decodeValue with the reader's decoder, but field keeps what it had.
template <class Info>
void readEmbedded(CaseBlindObjectReader& in, std::string_view key, std::optional<Info>& field) {
  auto value = in.find(key);
  if (!value) return;
  if (value->isNull()) {
    field.reset();
    return;
  }
  Info info;
  decodeValue(*value, info, in.decoder(), key);
  if (value->isObject()) field = std::move(info);
}

// One answer of live-logs: a piece of the log and the token with which to ask for what follows.
struct liveLogPage {
  std::string Log;
  std::string NextForwardToken;
};

void decodeRecord(CaseBlindObjectReader& in, liveLogPage& r) {
  in.read("Log", r.Log);
  in.read("NextForwardToken", r.NextForwardToken);
}

// An empty object counts as no entries, so the request bodies leave its key out just as for an
// absent map.
bool hasEntries(const RawJSON& map) { return map.isObject() && !map.isEmpty(); }

std::shared_ptr<AutomationRun> made(automationRunInfo&& info, const std::shared_ptr<apiServerEndpoint>& transport) {
  return std::make_shared<restAutomationRun>(std::move(info), transport);
}

// Only the id goes through pathSegment; the parts are used as given, so callers pass fixed words.
// For id 42 and the parts actions and stop, the path is automation, runs, 42, actions, stop.
errors::Result<std::string> runURL(const apiServerEndpoint& transport, const std::string& id,
                                   const std::vector<std::string>& parts) {
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  std::vector<std::string> path{"automation", "runs", *segment};
  path.insert(path.end(), parts.begin(), parts.end());
  return transport.buildRelativeURL(path);
}

}  // namespace

void decodeRecord(CaseBlindObjectReader& in, automationRunInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("name", r.Name);
  readEmbedded(in, "automation", r.Automation);
  readEmbedded(in, "package", r.Package);
  readRawObject(in, "inputs", r.Inputs);
  readRawObject(in, "outputs", r.Outputs);
  readRawObject(in, "settings", r.Settings);
  in.read("created_on", r.CreatedOn);
  in.read("start_time", r.StartTime);
  in.read("end_time", r.EndTime);
  in.read("resumed_from", r.ResumedFrom);
  in.read("created_by", r.CreatedBy);
  in.read("status", r.Status);
  in.read("message", r.Message);
  in.read("execution_details", r.ExecutionDetails);
  readMemoryLimit(in, r.MemoryLimit);
  in.read("project_id", r.ProjectID);
}

void decodeRecord(CaseBlindObjectReader& in, automationRunLogInfo& r) {
  in.read("href", r.Href);
  in.read("created_at", r.CreatedAt);
  in.read("file_id", r.FileID);
}

// The first page's own URL counts as followed from the start, so a next link leading back to it is
// caught as a loop.
AutomationRunLogs::AutomationRunLogs(std::vector<AutomationRunLog> log, std::string next, const std::string& firstURL,
                                     std::shared_ptr<apiServerEndpoint> transport)
    : log_(std::move(log)), next_(std::move(next)), followed_{firstURL}, transport_(std::move(transport)) {}

namespace {

std::vector<AutomationRunLog> logsOf(collectionPage<automationRunLogInfo>&& page) {
  std::vector<AutomationRunLog> out;
  out.reserve(page.items.size());
  for (auto& info : page.items) out.emplace_back(std::move(info));
  return out;
}

}  // namespace

// Without a next link this returns no error and keeps the present page. The new page is decoded
// apart, and the members change only after the request succeeds, so a failed call can be repeated
// from the same place.
errors::Error AutomationRunLogs::Next() {
  if (!next_ || next_->empty()) return nullptr;
  if (followed_.contains(*next_)) return errPageLoop();
  collectionPage<automationRunLogInfo> page;
  auto after = transport_->get(*next_, emptyPayload(), page);
  if (!after) return after.error();
  // Must come before next_ is overwritten below, as it records the link just used.
  followed_.insert(*next_);
  log_ = logsOf(std::move(page));
  next_ = std::move(*after);
  return nullptr;
}

errors::Result<std::string> restAutomationRun::urlOf(const std::vector<std::string>& parts) const {
  return runURL(*transport_, info_.ID, parts);
}

// The case of the action does not matter: "stop" and "Stop" both match.
errors::Result<std::shared_ptr<AutomationRun>> restAutomationRun::Action(const std::string& action) {
  if (text::upper(action) == "STOP") return Stop();
  return errors::New("action \"" + action + "\" is not supported for automation run");
}

// Each call makes a new object from a copy of the embedded record, so its setters do not change
// this run. Null when the record has no automation.
std::shared_ptr<Automation> restAutomationRun::GetAutomation() const {
  if (!info_.Automation) return nullptr;
  return std::make_shared<restAutomation>(*info_.Automation, detached());
}

std::shared_ptr<AutomationPackage> restAutomationRun::GetPackage() const {
  if (!info_.Package) return nullptr;
  return std::make_shared<restAutomationPackage>(*info_.Package, detached());
}

// Works in two ways. With a limit it makes one request and returns one text; with 0 it starts from
// the first answer and follows the tokens until the platform has nothing further. An error on the
// way discards the texts gathered so far.
errors::Result<std::vector<std::string>> restAutomationRun::LiveLog(std::int64_t limit, clock::Clock& clock) {
  auto url = urlOf({"live-logs"});
  if (!url) return url.error();
  std::vector<std::string> parts;
  liveLogPage page;
  if (limit != 0) {
    // The limit sent is capped: 500 goes out as 500, 25000 as 10000.
    const std::string query = encodeQuery(
        {{"limit", {std::to_string(std::min<std::int64_t>(limit, 10000))}}, {"startFromHead", {"false"}}});
    auto next = transport_->get(*url + "?" + query, emptyPayload(), page);
    if (!next) return next.error();
    parts.push_back(std::move(page.Log));
    return parts;
  }
  // The time is taken before the request, so the second is counted from one request's start to the
  // next. An answer that took 0.3 s leaves a wait of 0.7 s, one that took 1.4 s leaves none.
  auto asked = clock.now();
  if (auto next = transport_->get(*url, emptyPayload(), page); !next) return next.error();
  parts.push_back(std::move(page.Log));
  std::string token = std::move(page.NextForwardToken);
  std::set<std::string> passed;
  for (;;) {
    // The platform is asked again once a second at most.
    const auto due = asked + std::chrono::seconds(1);
    if (const auto now = clock.now(); now < due) clock.sleepFor(due - now, {});
    asked = clock.now();
    QueryValues query{{"startFromHead", {"true"}}};
    if (!token.empty()) query["nextToken"] = {token};
    liveLogPage later;
    if (auto got = transport_->get(*url + "?" + encodeQuery(query), emptyPayload(), later); !got) return got.error();
    // Empty later pieces are dropped, while the first is kept even when empty, so a successful
    // result has at least one element.
    if (!later.Log.empty()) parts.push_back(std::move(later.Log));
    // Getting back the token just sent marks the end of the log. The text is stored before this
    // test so that the last piece is not lost. With the tokens a, b, b, the request sent with b is
    // the last one.
    if (later.NextForwardToken == token) return parts;
    // A token the log was at before leads round in a circle.
    passed.insert(token);
    // This must follow the test for the end, since the token just sent is now in the set as well.
    // With the tokens a, b, a, the set holds a and b when a returns, and the call fails instead of
    // asking forever.
    if (passed.contains(later.NextForwardToken)) return errPageLoop();
    token = std::move(later.NextForwardToken);
  }
}

// Fetches the first page only; the result shares the transport and gets further pages through its
// Next.
errors::Result<AutomationRunLogs> restAutomationRun::Log() {
  auto url = urlOf({"logs"});
  if (!url) return url.error();
  collectionPage<automationRunLogInfo> page;
  auto next = transport_->get(*url, emptyPayload(), page);
  if (!next) return next.error();
  return AutomationRunLogs(logsOf(std::move(page)), std::move(*next), *url, transport_);
}

// The address comes from the id, not from the record's href, so a record without an href can be
// reloaded.
errors::Error restAutomationRun::Reload() {
  auto url = urlOf({});
  if (!url) return url.error();
  return reloadFrom(*url);
}

errors::Result<std::string> restAutomationRun::State() {
  auto url = urlOf({"state"});
  if (!url) return url.error();
  std::string body;
  // The body is taken as raw text so that its nesting can be checked before stateDocument parses
  // it.
  auto next = transport_->get(*url, emptyPayload(), ResultRecord::undecoded(body));
  if (!next) return next.error();
  if (errors::Error err = nesting::checkJSONText(body)) return err;
  return stateDocument(body);
}

// The answer becomes a new run; this object keeps its old record, status included, until Reload.
errors::Result<std::shared_ptr<AutomationRun>> restAutomationRun::Stop() {
  auto url = urlOf({"actions", "stop"});
  if (!url) return url.error();
  automationRunInfo answer;
  if (errors::Error err = transport_->post(*url, emptyPayload(), answer)) return err;
  return made(std::move(answer), transport_);
}

// Text that does not parse, or whose root is not an object, gives the word null and no error: [1]
// becomes null. An object is written out anew from its parsed form, so the result need not match
// the platform's text byte for byte.
std::string stateDocument(std::string_view state) {
  auto doc = JSONDocument::parse(state);
  if (!doc || !doc->root().isObject()) return "null";
  auto sorted = RawJSON::of(doc->root());
  if (!sorted) return "null";
  std::string out;
  sorted->appendTo(out, 4, 0);
  return out;
}

std::string startAutomationRunRequest(const AutomationRunStart& s) {
  json::ObjectWriter body(json::Markup::Kept);
  body.text("name", s.name).text("package", s.packageID);
  // Inputs keep their key in every case, unlike the settings below: an empty object is sent as it
  // is, and anything but an object as null.
  body.raw("inputs", s.inputs.isObject() ? s.inputs : RawJSON::null());
  if (hasEntries(s.settings)) body.raw("settings", s.settings);
  if (hasEntries(s.secretSettings)) body.raw("secret_settings", s.secretSettings);
  if (!s.resumeFrom.empty()) body.text("resume_from", s.resumeFrom);
  // Checked here because writeMemoryLimit would write null for an absent limit, and this body is
  // to leave the key out.
  if (s.memoryLimit) writeMemoryLimit(body, "memory_limit", s.memoryLimit);
  return body.finish();
}

// Apart from merge, a key is written only when the caller gave a value, so empty inputs do not
// travel here as they do when a run is started. With just the name x and merge false, the body
// holds those two keys.
std::string rerunAutomationRequest(const AutomationRunStart& s, bool merge) {
  json::ObjectWriter body(json::Markup::Kept);
  if (!s.name.empty()) body.text("name", s.name);
  if (!s.packageID.empty()) body.text("package", s.packageID);
  if (hasEntries(s.inputs)) body.raw("inputs", s.inputs);
  if (hasEntries(s.settings)) body.raw("settings", s.settings);
  if (hasEntries(s.secretSettings)) body.raw("secret_settings", s.secretSettings);
  if (!s.resumeFrom.empty()) body.text("resume_from", s.resumeFrom);
  body.boolean("merge", merge);
  if (s.memoryLimit) writeMemoryLimit(body, "memory_limit", s.memoryLimit);
  return body.finish();
}

// An empty name gives an object without keys.
std::string editAutomationRunRequest(const std::string& name) {
  json::ObjectWriter body(json::Markup::Kept);
  if (!name.empty()) body.text("name", name);
  return body.finish();
}

namespace {

// The run listing, each record handed to take as its page is read, until
// the limit is held.
template <class Take>
errors::Error walkAutomationRuns(apiServerEndpoint& transport,
                                 const AutomationRunFilters& f, Take&& take) {
  std::map<std::string, std::string> query{
      {"name", f.name},           {"automation_id", f.automationID}, {"package_id", f.packageID},
      {"status", f.status},       {"created_by", f.createdBy},       {"created_from", f.createdFrom},
      {"created_to", f.createdTo}, {"order_by", f.orderBy},          {"order", f.order}};
  // Only 1 to 99 is sent to the platform; a larger limit is kept by the count below. A limit of
  // 250 sends no limit key, and with pages of 100 the walk stops after 50 records of the third
  // page. With 0 or less, all pages are read.
  if (f.limit >= 1 && f.limit <= 99) query["limit"] = std::to_string(f.limit);
  if (f.offset > 0) query["offset"] = std::to_string(f.offset);
  std::string url = transport.buildRelativeURLWithParams(query, {"automation", "runs"});
  std::set<std::string> followed{url};
  std::int64_t held = 0;
  for (;;) {
    collectionPage<automationRunInfo> page;
    auto next = transport.get(url, emptyPayload(), page);
    if (!next) return next.error();
    for (auto& info : page.items) {
      take(std::move(info));
      // Counted after the record is handed over, so the one that reaches the limit is still
      // delivered and no further page is fetched.
      if (f.limit > 0 && ++held >= f.limit) return nullptr;
    }
    if (next->empty()) return nullptr;
    // The set holds the first URL too, so a link back to any page already read ends the walk with
    // an error. It stores its own copy, which lets the link be moved out next.
    if (!followed.insert(*next).second) return errPageLoop();
    url = std::move(*next);
  }
}

}  // namespace

// The run given to each lives only for that call, so a caller must copy what it wants to keep.
// When a later page fails, the records of earlier pages have already been handed over.
errors::Error eachAutomationRun(const std::shared_ptr<apiServerEndpoint>& transport,
                                const AutomationRunFilters& f, const Listed<AutomationRun>& each) {
  return walkAutomationRuns(*transport, f, [&](automationRunInfo&& info) {
    const restAutomationRun run(std::move(info), transport);
    each(run);
  });
}

errors::Result<std::shared_ptr<AutomationRun>> getAutomationRunByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                                    const std::string& id) {
  auto url = runURL(*transport, id, {});
  if (!url) return url.error();
  automationRunInfo info;
  auto next = transport->get(*url, emptyPayload(), info);
  if (!next) return next.error();
  return made(std::move(info), transport);
}

errors::Result<std::shared_ptr<AutomationRun>> startAutomationRun(const std::shared_ptr<apiServerEndpoint>& transport,
                                                                  const AutomationRunStart& start) {
  automationRunInfo answer;
  if (errors::Error err = transport->post(transport->buildRelativeURL({"automation", "runs"}),
                                          Payload::text(startAutomationRunRequest(start)), answer)) {
    return err;
  }
  return made(std::move(answer), transport);
}

errors::Result<std::shared_ptr<AutomationRun>> rerunAutomation(const std::shared_ptr<apiServerEndpoint>& transport,
                                                               const std::string& runID,
                                                               const AutomationRunStart& start, bool merge) {
  // An empty id is refused with a message of its own before a URL is built.
  if (runID.empty()) return errors::New("automationRunID is required to rerun automation");
  auto url = runURL(*transport, runID, {"actions", "rerun"});
  if (!url) return url.error();
  automationRunInfo answer;
  if (errors::Error err = transport->post(*url, Payload::text(rerunAutomationRequest(start, merge)), answer)) return err;
  return made(std::move(answer), transport);
}

// The new name shows in the returned run; a run object the caller already holds keeps its old one
// until reloaded.
errors::Result<std::shared_ptr<AutomationRun>> updateAutomationRun(const std::shared_ptr<apiServerEndpoint>& transport,
                                                                   const std::string& runID, const std::string& name) {
  auto url = runURL(*transport, runID, {});
  if (!url) return url.error();
  automationRunInfo answer;
  if (errors::Error err = transport->patch(*url, Payload::text(editAutomationRunRequest(name)), answer)) return err;
  return made(std::move(answer), transport);
}

// The log arrives as one JSON string, so its quotes and escapes are decoded: a body of "a\nb"
// gives two lines. A body that does not parse or is of another kind, such as null, gives an empty
// text; an error means that the id or the request failed.
errors::Result<std::string> getAutomationRunLog(const std::shared_ptr<apiServerEndpoint>& transport,
                                                const std::string& runID) {
  auto url = runURL(*transport, runID, {"log"});
  if (!url) return url.error();
  std::string body;
  auto next = transport->get(*url, emptyPayload(), ResultRecord::undecoded(body));
  if (!next) return next.error();
  auto doc = json::JSONDocument::parse(body);
  if (!doc || doc->root().kind() != json::JSONValue::Kind::String) return std::string();
  return std::string(doc->root().text());
}

}  // namespace zv::tarnvale
