/*
 * Answers the upload API over HTTP from maps held in memory, so a client can run a whole upload
 * without a real platform. Each request enters through serve, which matches it to an endpoint
 * name, journals it, takes a planned fault if one is due and answers through route, which checks
 * the token and calls one function per endpoint. An upload goes through initUpload, then
 * reservePart, a PUT to the storage and reportPart for each part, then completeUpload, which turns
 * it into an entry of files_. The maps are guarded by mu_, which the endpoint functions take
 * themselves.
 */
#include "fakes/upload_service.h"

#include <regex>
#include <nlohmann/json.hpp>

namespace zv::fakes {

namespace {

using nlohmann::json;

// 1 MiB, enough for the JSON bodies expected here: the bytes of a part go to the object storage
// and do not pass through this listener.
constexpr std::size_t kMaxBody = 1 << 20;
constexpr std::int64_t kDefaultPartSize = 5 * 1024 * 1024;

// Brings paths to the form used in the map keys: "/a/b/" becomes "a/b", and a path of slashes
// alone becomes "", the project's root.
std::string trimSlashes(std::string path) {
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// A file in the root gets its bare name, without a leading slash, so that its key agrees with a
// trimmed path.
std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The separator is a newline because project ids and paths both contain slashes: joined by "/",
// project "a/b" with path "c" and project "a" with path "b/c" would give the same key.
// getDestination splits the key at the first newline again.
std::string keyOf(const std::string& a, const std::string& b) { return a + "\n" + b; }

Answer ok(json body = json::object()) { return Answer::json(200, body); }
Answer badRequest(std::string message) { return serviceError(400, "BadRequest", std::move(message)); }
Answer notFound(std::string message) { return serviceError(404, "NotFound", std::move(message)); }

// The false argument makes the parser return a discarded value instead of throwing, so bad JSON
// becomes nullopt. Valid JSON of another kind, such as a number or null, still gets through, which
// is why callers also test for an object or an array.
std::optional<json> parseBody(const std::string& body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// A missing key and a value that is not a string both give "", so callers need just one test for
// empty to find a required field absent.
std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Endpoint {
  const char* method;
  std::regex pattern;
  const char* name;
};

// Built once, on the first request, as compiling the patterns each time would be waste. Patterns
// must match the whole path and a group takes one segment, so "/v1/upload/x/complete" cannot pass
// for an AbortUpload path, and the order of the list does not matter. The method alone tells
// ReservePart from ReportPart.
const std::vector<Endpoint>& endpoints() {
  static const std::vector<Endpoint> list = {
      {"POST", std::regex("/v1/upload"), "InitUpload"},
      {"GET", std::regex("/v1/upload/([^/]+)/part/([^/]+)"), "ReservePart"},
      {"PUT", std::regex("/v1/upload/([^/]+)/part/([^/]+)"), "ReportPart"},
      {"POST", std::regex("/v1/upload/([^/]+)/complete"), "CompleteUpload"},
      {"DELETE", std::regex("/v1/upload/([^/]+)"), "AbortUpload"},
      {"POST", std::regex("/v1/directory"), "MakeDirectory"},
      {"GET", std::regex("/v1/destination"), "GetDestination"},
      {"GET", std::regex("/v1/file"), "GetFile"},
      {"GET", std::regex("/v1/check"), "Check"},
      {"POST", std::regex("/v1/tracking"), "Tracking"},
  };
  return list;
}

}  // namespace

FakeUploadService::FakeUploadService(FakePlatform* platform) : platform_(platform) {
  // json::array fixes the outer list as an array, whatever the brace rules would make of a list
  // with a single element.
  checkLinks_ = json::array({
      {{"volume_id", "rfranklin/us-east-uploads"},
       {"provider", "s3"},
       {"region", "us-east-1"},
       {"bucket_name", "tvl-uploads-us-east-1"},
       {"download_link", "https://tvl-uploads-us-east-1.storage.invalid/probe.bin"}},
  });
}

// server_ is declared before mu_ and the maps and so is destroyed after them. Stopping it here
// keeps a request from reaching members that are already gone.
FakeUploadService::~FakeUploadService() { stop(); }

// The storage starts first, so that no upload URL is handed out before it listens. The platform is
// told last, because baseUrl is that of the started server.
void FakeUploadService::start() {
  storage_.start();
  server_.start([this](Exchange& exchange) { serve(exchange); });
  if (platform_) platform_->setDrovanInfo({{"url", baseUrl()}, {"version", "1"}, {"status", "OK"}, {"message", ""}});
}

void FakeUploadService::stop() {
  server_.stop();
  storage_.stop();
}

std::string FakeUploadService::baseUrl() const { return server_.baseUrl(); }

// Counts only without a platform: with one, route asks the platform for its token at each request.
void FakeUploadService::setToken(std::string token) {
  std::lock_guard lock(mu_);
  token_ = std::move(token);
}

// Acts on uploads created from now on. An upload keeps the part size it was created with, as its
// part numbers depend on it.
void FakeUploadService::setPartSize(std::int64_t partSize) {
  std::lock_guard lock(mu_);
  partSize_ = partSize;
}

// While no project is added, every project id is accepted. The first one added turns the check on,
// and from then on unknown projects are refused.
void FakeUploadService::addProject(std::string projectId) {
  std::lock_guard lock(mu_);
  projects_.insert(std::move(projectId));
}

// Missing parents are created with ids of their own, and folderId goes to the last folder of the
// path alone. With an empty path it becomes the id of the project's root, which getDestination can
// then find.
void FakeUploadService::addFolder(std::string projectId, std::string path, std::string folderId) {
  std::lock_guard lock(mu_);
  makeFolders(projectId, path);
  if (!folderId.empty()) folders_[keyOf(projectId, trimSlashes(path))] = folderId;
}

// A size given by the caller is kept, so a file can claim a size without carrying the bytes.
// parentPath enters the key as it stands and must have no outer slashes, since lookups trim
// theirs. A file already at that path is replaced.
void FakeUploadService::addFile(PlatformFile file) {
  std::lock_guard lock(mu_);
  if (file.size == 0) file.size = static_cast<std::int64_t>(file.bytes.size());
  if (file.id.empty()) file.id = newId("file-");
  makeFolders(file.project, file.parentPath);
  files_[keyOf(file.project, joinPath(file.parentPath, file.name))] = file;
}

void FakeUploadService::onCompleted(std::function<void(const PlatformFile&)> hook) {
  std::lock_guard lock(mu_);
  completed_ = std::move(hook);
}

std::optional<PlatformFile> FakeUploadService::file(const std::string& projectId, const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(keyOf(projectId, trimSlashes(path)));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::vector<PlatformFile> FakeUploadService::files() const {
  std::lock_guard lock(mu_);
  std::vector<PlatformFile> out;
  for (const auto& [key, f] : files_) out.push_back(f);
  return out;
}

// Sorted by id as text, so "upl-10" comes before "upl-9": this is not the order of creation.
// Aborted uploads are no longer in the list.
std::vector<UploadRecord> FakeUploadService::uploads() const {
  std::lock_guard lock(mu_);
  std::vector<UploadRecord> out;
  for (const auto& [id, u] : uploads_) out.push_back({u.id, u.jobId, u.fileTag, u.name, u.completed});
  return out;
}

void FakeUploadService::setCheckLinks(nlohmann::json links) {
  std::lock_guard lock(mu_);
  checkLinks_ = std::move(links);
}

std::vector<JournalEntry> FakeUploadService::journal() const {
  std::lock_guard lock(mu_);
  return journal_;
}

std::vector<nlohmann::json> FakeUploadService::trackingBatches() const {
  std::lock_guard lock(mu_);
  return batches_;
}

void FakeUploadService::clearJournal() {
  std::lock_guard lock(mu_);
  journal_.clear();
  batches_.clear();
  storage_.clearJournal();
}

void FakeUploadService::clearFaults() {
  faults_.clear();
  storage_.clearFaults();
}

// Expects mu_ to be held, as it changes ids_. One counter serves uploads, files and folders, so a
// number is not used twice even across prefixes.
std::string FakeUploadService::newId(const char* prefix) { return prefix + std::to_string(++ids_); }

// Walks the path from the outside in: "a/b" tries "a", then "a/b", and returns those that were
// new. It must not lock mu_ itself, because its callers hold it and a std::mutex cannot be locked
// twice by one thread.
std::vector<std::string> FakeUploadService::makeFolders(const std::string& project, const std::string& path) {
  std::vector<std::string> created;
  std::string sofar;
  std::string rest = trimSlashes(path);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string segment = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    sofar = joinPath(sofar, segment);
    // emplace leaves an existing folder and its id alone. newId runs in either case, so folder ids
    // are unique but may have gaps.
    if (folders_.emplace(keyOf(project, sofar), newId("folder-")).second) created.push_back(sofar);
  }
  return created;
}

void FakeUploadService::serve(Exchange& exchange) {
  const RawRequest& req = exchange.request();
  JournalEntry entry;
  entry.method = req.method;
  entry.target = req.target;
  entry.headers = req.headers;
  auto body = exchange.readSmallBody(kMaxBody);
  // Such a request ends here: it gets no journal entry and does not count towards a fault rule.
  if (!body) return exchange.reply(badRequest("request body too large"));
  entry.body = *body;

  std::string endpoint;
  std::vector<std::string> captures;
  for (const auto& e : endpoints()) {
    std::smatch m;
    if (req.method != e.method || !std::regex_match(req.path, m, e.pattern)) continue;
    endpoint = e.name;
    for (std::size_t i = 1; i < m.size(); ++i) captures.push_back(m[i].str());
    break;
  }
  std::size_t index = 0;
  {
    // Journaled before it is answered, so that requests stand in order of arrival even when
    // answers overlap. The status is filled in at the end, and the lock is released in between
    // because route takes it again.
    std::lock_guard lock(mu_);
    journal_.push_back(entry);
    index = journal_.size() - 1;
  }
  // A path that matches no endpoint takes no fault, but still goes to route, where a bad token
  // gives 401 before the unknown path gives 404.
  auto fault = endpoint.empty() ? std::nullopt : faults_.take(endpoint);
  // Stays 0 in the journal when route was not run and the fault brings no answer of its own.
  int status = 0;
  answerWith(
      exchange, fault,
      [&] {
        Answer a = route(req, endpoint, captures, *body, fault);
        status = a.status;
        return a;
      },
      server_.stopping());
  if (fault && fault->kind == Fault::Kind::Answer) status = fault->answer.status;
  std::lock_guard lock(mu_);
  // clearJournal may have run while the request was being answered. The index can then lie past
  // the end or point at a newer entry, and one with another target is left alone.
  if (index < journal_.size() && journal_[index].target == entry.target) journal_[index].status = status;
}

Answer FakeUploadService::route(const RawRequest& req, const std::string& endpoint,
                                const std::vector<std::string>& captures, const std::string& body,
                                const std::optional<Fault>& fault) {
  {
    std::string token = platform_ ? platform_->token() : std::string();
    // Held for the token check only: the endpoint functions below lock mu_ themselves and would
    // deadlock if it were still held. The platform's token is fetched before the lock is taken.
    std::lock_guard lock(mu_);
    if (!platform_) token = token_;
    // The header's presence is tested separately, so a request without it is refused whatever the
    // token is.
    if (!req.hasHeader("X-TVL-Auth-Token") || req.header("X-TVL-Auth-Token") != token) {
      return serviceError(401, "Unauthorized", "missing or invalid auth token");
    }
  }
  if (endpoint == "InitUpload") return initUpload(body, fault);
  if (endpoint == "ReservePart") return reservePart(captures[0], captures[1], req);
  if (endpoint == "ReportPart") return reportPart(captures[0], captures[1], body);
  if (endpoint == "CompleteUpload") return completeUpload(captures[0]);
  if (endpoint == "AbortUpload") return abortUpload(captures[0]);
  if (endpoint == "MakeDirectory") return makeDirectory(body);
  if (endpoint == "GetDestination") return getDestination(req);
  if (endpoint == "GetFile") return getFile(req, fault);
  if (endpoint == "Tracking") return tracking(body);
  if (endpoint == "Check") {
    std::lock_guard lock(mu_);
    return ok({{"links", checkLinks_}});
  }
  return notFound("no such endpoint");
}

// Creates an upload, or finds the one with the same job id and file tag and answers with what is
// still missing. On a resume the name, size, folder and part size of the first request stand, and
// those sent now are not used.
Answer FakeUploadService::initUpload(const std::string& body, const std::optional<Fault>& fault) {
  auto j = parseBody(body);
  if (!j || !j->is_object()) return badRequest("invalid request body");
  const std::string job = text(*j, "upload_job_id"), tag = text(*j, "file_tag");
  const std::string project = text(*j, "project_id"), conflict = text(*j, "conflict_resolution");
  const std::string folder = trimSlashes(text(*j, "destination_folder"));
  std::string name = text(*j, "file_name");
  // The default of -1 makes a missing size fail the check below, while 0 passes as an empty file.
  std::int64_t size = j->value("size", std::int64_t{-1});
  std::int64_t proposed = j->value("part_size", std::int64_t{0});
  if (project.empty() || name.empty() || size < 0) return badRequest("project_id, file_name and size are required");

  std::lock_guard lock(mu_);
  if (!projects_.empty() && !projects_.count(project)) return notFound("project not found");
  Upload* upload = nullptr;
  if (auto it = byTag_.find(keyOf(job, tag)); it != byTag_.end()) {
    upload = &uploads_[it->second];
    if (upload->completed) return serviceError(409, "Conflict", "file already uploaded");
  } else {
    if (auto existing = files_.find(keyOf(project, joinPath(folder, name))); existing != files_.end()) {
      const PlatformFile& f = existing->second;
      if (f.uploadJobId == job && f.fileTag == tag) return serviceError(409, "Conflict", "file already uploaded");
      if (conflict == "skip") return serviceError(409, "Conflict", "file skipped: " + joinPath(folder, name) + " exists");
      if (conflict == "autorename") {
        // The number goes before the last extension: "reads.fastq.gz" becomes "reads.fastq
        // (1).gz". A leading dot starts no extension, so ".profile" becomes ".profile (1)".
        // Numbers are tried from 1 until the name is free in that folder.
        const auto dot = name.rfind('.');
        const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
        const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
        for (int n = 1;; ++n) {
          std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
          if (!files_.count(keyOf(project, joinPath(folder, candidate)))) {
            name = candidate;
            break;
          }
        }
      } else if (conflict != "overwrite") {
        return badRequest("invalid conflict resolution: " + conflict);
      }
    }
    Upload made;
    made.id = newId("upl-");
    made.jobId = job;
    made.fileTag = tag;
    made.conflict = conflict;
    made.project = project;
    made.folder = folder;
    made.name = name;
    made.size = size;
    // The part size fixes the number of parts, rounded up: 12 MiB in parts of 5 MiB makes 3, and
    // an empty file makes 0, so it can be completed without any part.
    made.partSize = partSize_ > 0 ? partSize_ : (proposed > 0 ? proposed : kDefaultPartSize);
    made.fileId = newId("file-");
    made.createdFolders = makeFolders(project, folder);
    byTag_[keyOf(job, tag)] = made.id;
    // made.id is read here, before made is moved from. Pointers to map entries stay valid when
    // others are inserted, so upload can be used to the end.
    upload = &uploads_[made.id];
    *upload = std::move(made);
  }
  json missing = json::array();
  // A part counts as done once it is reported, so one that was reserved, or even stored, but not
  // reported is listed again.
  for (std::int64_t n = 1; n <= upload->partCount(); ++n) {
    auto p = upload->parts.find(n);
    if (p == upload->parts.end() || !p->second.reported) missing.push_back(n);
  }
  // Changes the answer only. The upload itself still expects its real parts.
  if (fault && fault->kind == Fault::Kind::PartNumbers) missing = fault->parts;
  json attrs = json::object();
  if (j->contains("metadata") && (*j)["metadata"].is_object()) {
    // Attribute values are always strings in the answer: text is passed on as it is, anything else
    // as its JSON text, so 3 becomes "3".
    for (const auto& [k, v] : (*j)["metadata"].items()) attrs[k] = {{"value", v.is_string() ? v.get<std::string>() : v.dump()}};
  }
  return ok({{"upload_id", upload->id},
             {"file_name", upload->name},
             {"file_id", upload->fileId},
             {"part_size", upload->partSize},
             {"created_folders", upload->createdFolders},
             {"parts_to_be_uploaded", missing},
             {"node",
              {{"id", upload->fileId},
               {"type", "FILE"},
               {"name", upload->name},
               {"parent_path", upload->folder},
               {"attrs", attrs},
               {"creator_id", "rfranklin"},
               {"time_created", 1626771600},
               {"time_updated", 1626771600}}}});
}

// Hands out a signed URL for one part. Reserving a part again is allowed and uses the same object
// key, but the part must then be reported again.
Answer FakeUploadService::reservePart(const std::string& uploadId, const std::string& part, const RawRequest& req) {
  const std::string md5 = req.param("md5");
  std::lock_guard lock(mu_);
  auto it = uploads_.find(uploadId);
  if (it == uploads_.end() || it->second.completed) return notFound("upload not found");
  Upload& upload = it->second;
  char* end = nullptr;
  const long long n = std::strtoll(part.c_str(), &end, 10);
  // A number with trailing characters, such as "3x", leaves end before the terminator. One too
  // large for long long comes back as the largest value and fails the range check.
  if (part.empty() || *end != '\0' || n < 1 || n > upload.partCount()) return badRequest("invalid part number " + part);
  // Exactly 32 lowercase hexadecimal digits, which also ensures that std::stoi below cannot throw.
  if (!std::regex_match(md5, std::regex("[0-9a-f]{32}"))) return badRequest("invalid md5");
  std::string raw;
  // Content-MD5 is the base64 of the 16 raw bytes, not of the hexadecimal text, so each pair of
  // digits is turned into a byte first: "0a" becomes the byte 10.
  for (std::size_t i = 0; i < 32; i += 2) raw += static_cast<char>(std::stoi(md5.substr(i, 2), nullptr, 16));
  const std::string contentMd5 = base64Of(raw);
  Part& p = upload.parts[n];
  p.md5 = md5;
  p.reported = false;
  p.objectKey = uploadId + "/" + std::to_string(n);
  // The same value goes into the signature and into the headers the client is told to send, so the
  // two agree.
  const std::string url = storage_.sign(p.objectKey, {{"Content-MD5", contentMd5}});
  return ok({{"http_method", "PUT"},
             {"upload_url", url},
             {"success_codes", {200, 201}},
             {"headers", {{"Content-MD5", contentMd5}}}});
}

// Marks a part as done, but only when the storage holds its object and the client names that
// object's etag.
Answer FakeUploadService::reportPart(const std::string& uploadId, const std::string& part, const std::string& body) {
  auto j = parseBody(body);
  if (!j || !j->is_object()) return badRequest("invalid request body");
  std::string etag = text(*j, "etag");
  std::lock_guard lock(mu_);
  auto it = uploads_.find(uploadId);
  if (it == uploads_.end() || it->second.completed) return notFound("upload not found");
  char* end = nullptr;
  const long long n = std::strtoll(part.c_str(), &end, 10);
  auto p = it->second.parts.find(n);
  // The end test matters although the part was looked up: "2x" parses as 2 and would find part 2.
  if (part.empty() || *end != '\0' || p == it->second.parts.end()) return badRequest("part " + part + " not reserved");
  auto stored = storage_.object(p->second.objectKey);
  if (!stored) return badRequest("part " + part + " not in storage");
  // The etag is accepted as stored or without its surrounding quotes, since clients may strip
  // them.
  if (etag != stored->etag && "\"" + etag + "\"" != stored->etag) return badRequest("etag mismatch for part " + part);
  p->second.reported = true;
  p->second.etag = stored->etag;
  return ok();
}

// Checks everything before it changes anything, so after a refusal the upload and its stored parts
// are intact, and the client can supply what is missing and complete again.
Answer FakeUploadService::completeUpload(const std::string& uploadId) {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(uploadId);
  if (it == uploads_.end()) return notFound("upload not found");
  Upload& upload = it->second;
  if (upload.completed) return badRequest("upload already completed");
  std::string bytes;
  std::int64_t got = 0;
  for (std::int64_t n = 1; n <= upload.partCount(); ++n) {
    auto p = upload.parts.find(n);
    if (p == upload.parts.end() || !p->second.reported) return badRequest("part " + std::to_string(n) + " missing");
    auto stored = storage_.object(p->second.objectKey);
    if (!stored) return badRequest("part " + std::to_string(n) + " not in storage");
    bytes += stored->bytes;
    got += stored->size;
  }
  // Compares the sizes the storage gives for the objects with the size announced at the start.
  if (got != upload.size) {
    return badRequest("size mismatch: expected " + std::to_string(upload.size) + ", got " + std::to_string(got));
  }
  for (auto& [n, p] : upload.parts) storage_.removeObject(p.objectKey);
  PlatformFile f;
  f.id = upload.fileId;
  f.project = upload.project;
  f.parentPath = upload.folder;
  // Collects the id of each folder on the way: for "a/b" the first round finds the slash at 1 and
  // takes "a", the second finds none and takes the whole "a/b", which ends the loop. The root has
  // no ids.
  for (std::size_t end = 0; end != std::string::npos && !f.parentPath.empty();) {
    end = f.parentPath.find('/', end + 1);
    f.folderIds.push_back(folders_[keyOf(f.project, f.parentPath.substr(0, end))]);
  }
  f.name = upload.name;
  f.uploadJobId = upload.jobId;
  f.fileTag = upload.fileTag;
  f.size = got;
  f.bytes = std::move(bytes);
  // std::move is only a cast here, so f is still whole when the key is built from it; the
  // assignment then moves it into the map. The hook gets the stored entry.
  const PlatformFile& stored = files_[keyOf(f.project, joinPath(f.parentPath, f.name))] = std::move(f);
  upload.completed = true;
  if (completed_) completed_(stored);
  return ok();
}

// Forgets the upload, so the same job id and file tag start a new one with a new id. Folders made
// for it stay.
Answer FakeUploadService::abortUpload(const std::string& uploadId) {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(uploadId);
  if (it == uploads_.end() || it->second.completed) return notFound("upload not found");
  for (auto& [n, p] : it->second.parts) storage_.removeObject(p.objectKey);
  // Must come before the erase below, as the key is read from the entry that it points to.
  byTag_.erase(keyOf(it->second.jobId, it->second.fileTag));
  uploads_.erase(it);
  return ok();
}

Answer FakeUploadService::makeDirectory(const std::string& body) {
  auto j = parseBody(body);
  if (!j || !j->is_object()) return badRequest("invalid request body");
  const std::string project = text(*j, "project_id");
  const std::string path = text(*j, "folder_path");
  if (project.empty() || trimSlashes(path).empty()) return badRequest("project_id and folder_path are required");
  std::lock_guard lock(mu_);
  if (!projects_.empty() && !projects_.count(project)) return notFound("project not found");
  // Lists only the folders that were new, so a path that already exists succeeds with an empty
  // list.
  return ok({{"created_folders", makeFolders(project, path)}});
}

// Resolves a folder id or a path into project and folder; the id wins when both are given. An
// unknown id is a 404, but an unknown path or project is a normal answer with its flags set to
// false.
Answer FakeUploadService::getDestination(const RawRequest& req) {
  const std::string folderId = req.param("folder");
  const std::string path = trimSlashes(req.param("path"));
  std::lock_guard lock(mu_);
  std::string project, folder;
  if (!folderId.empty()) {
    bool found = false;
    // folders_ is keyed by path, so an id has to be searched for, and project and folder are read
    // back from the key.
    for (const auto& [key, id] : folders_) {
      if (id != folderId) continue;
      project = key.substr(0, key.find('\n'));
      folder = key.substr(key.find('\n') + 1);
      found = true;
    }
    if (!found) return notFound("folder not found");
  } else if (!path.empty()) {
    // A project id is the first two segments: "rfranklin/genomics/in/raw" has its second slash at
    // 18 and gives project "rfranklin/genomics" and folder "in/raw". Without a second slash the
    // whole path is the project and the folder is its root.
    const auto first = path.find('/');
    const auto second = first == std::string::npos ? std::string::npos : path.find('/', first + 1);
    project = path.substr(0, second);
    folder = second == std::string::npos ? std::string() : path.substr(second + 1);
  } else {
    return badRequest("folder or path is required");
  }
  const bool authorized = projects_.empty() || projects_.count(project) > 0;
  // The root has no entry of its own unless addFolder gave it one, so an empty folder counts as
  // existing. Without authorization nothing is reported to exist.
  const bool exists = authorized && (folder.empty() || folders_.count(keyOf(project, folder)) > 0);
  return ok({{"project_id", project},
             {"destination_folder_path", folder},
             {"destination_exists", exists},
             {"authorized", authorized}});
}

Answer FakeUploadService::getFile(const RawRequest& req, const std::optional<Fault>& fault) {
  std::lock_guard lock(mu_);
  auto it = files_.find(keyOf(req.param("project_id"), trimSlashes(req.param("path"))));
  if (it == files_.end()) return notFound("file not found");
  const PlatformFile& f = it->second;
  std::int64_t size = f.size;
  // Off by one byte in the answer only, enough for a client that compares sizes to notice; the
  // stored file is unchanged.
  if (fault && fault->kind == Fault::Kind::SizeMismatch) ++size;
  return ok({{"id", f.id},
             {"name", f.name},
             {"parent_path", f.parentPath},
             {"size", size},
             {"state", f.state},
             {"upload_job_id", f.uploadJobId},
             {"file_tag", f.fileTag}});
}

// The statements are kept as they came, one batch per request, and only the outer array is
// checked.
Answer FakeUploadService::tracking(const std::string& body) {
  auto j = parseBody(body);
  if (!j || !j->is_array()) return badRequest("a list of statements is required");
  std::lock_guard lock(mu_);
  batches_.push_back(std::move(*j));
  return ok();
}

}  // namespace zv::fakes
