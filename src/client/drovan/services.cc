// The operations of the upload service and of its tracking endpoint, each
// one request, one answer and one log line.
#include <fmt/core.h>

#include "client/drovan/call.h"
#include "client/drovan/drovan.h"
#include "lib/json/writer.h"

namespace zv::client::drovan {

namespace {

using logging::Level;

// An upload id travels as one path segment; one that would change the path is refused.
errors::Result<std::string> uploadSegment(const std::string& uploadID) {
  // A dot needs no escaping in a URL, so "." and ".." would reach the path as they are: with "..",
  // "/upload/../complete" resolves to "/complete". An empty id would leave an empty segment,
  // "/upload//complete".
  if (uploadID.empty() || uploadID == "." || uploadID == "..") {
    return errors::New("Invalid identifier `" + uploadID + "`.");
  }
  // Everything else is escaped rather than refused: "a/b" becomes "a%2Fb" and stays one segment.
  return http::pathSegmentEscape(uploadID);
}

// The debug lines show the answers as the records' JSON writes them.
std::string listText(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const auto& item : list) {
    // The bracket alone makes the size 1, so a larger size means an item is already there. Even an
    // empty string writes its two quotes, so the test holds for it too. An empty list gives "[]".
    if (out.size() > 1) out += ',';
    json::appendJSONString(out, item, json::Markup::Kept);
  }
  out += ']';
  return out;
}

// The instruction as it may be logged: the signed URL without its query and
// the header values left out.
std::string reservedText(const ReservePartResponse& r) {
  std::vector<std::string> names;
  for (const auto& [name, value] : r.Headers) names.push_back(name);
  json::ObjectWriter out(json::Markup::Kept);
  out.texts("headers", names).text("http_method", r.HTTPMethod);
  // The array has to be closed before upload_url is written, so that the URL becomes a field of
  // the object and not part of the array.
  auto codes = out.array("success_codes");
  for (const int code : r.SuccessCodes) codes.integer(code);
  codes.close();
  out.text("upload_url", withoutQuery(r.UploadURL));
  return out.finish();
}

// A call with a JSON body; a body that does not encode fails the call
// before anything is sent.
errors::Result<http::Response> sendJSON(const Client& client, std::stop_token ctx, std::string method,
                                        std::string path, errors::Result<std::string> body) {
  // Callers pass encodeJSON's Result straight in, so an encoding error comes back the same way as
  // a failed send and they need one check for both.
  if (!body) return body.error();
  return client.send(ctx, {std::move(method), std::move(path), {}, std::move(*body)});
}

// Turns the outcome of a send into a record of type T. A send error passes through untouched, and
// 204 is the one status looked at here; what else counts as a failure is left to the client's
// send.
template <class T>
errors::Result<T> decodeAnswer(const errors::Result<http::Response>& response) {
  if (!response) return response.error();
  T record{};
  // A 204 has no body by definition, and parsing an empty text as JSON would fail. The caller gets
  // a value-initialised record as a success and cannot tell it from an answer with empty fields.
  if (response->status == 204) return record;
  // The record is filled in place, so on an error it may be half filled; it is dropped and only
  // the error goes back.
  if (auto err = decodeJSON(response->body, record)) return err;
  return record;
}

// Every operation sends through client_, logs the outcome at Error or Debug level and returns it
// to the caller. Those that take an upload id pass it through uploadSegment first; a refused id is
// logged and returned like a failed request, but nothing is sent.
class restUploadService final : public UploadService {
 public:
  explicit restUploadService(Client& client) : client_(client) {}

  // Only the error of the answer is kept; its body is not read. The log lines carry the id as the
  // caller gave it, while the path carries the escaped segment.
  errors::Error AbortUpload(std::stop_token ctx, const std::string& uploadID) override {
    errors::Error err;
    if (auto segment = uploadSegment(uploadID)) {
      err = client_.send(ctx, {"DELETE", "/upload/" + *segment, {}, {}}).error();
    } else {
      err = segment.error();
    }
    if (err) {
      client_.log(Level::Error, fmt::format("[UploadID {}] upload abort request failed: {}", uploadID, errors::message(err)));
    } else {
      client_.log(Level::Debug, fmt::format("[UploadID {}] upload abort request success", uploadID));
    }
    return err;
  }

  // Unwraps the answer to its list of links. A 204 therefore gives an empty list, not an error.
  errors::Result<std::vector<DownloadLink>> Check(std::stop_token ctx) override {
    auto answer = decodeAnswer<CheckResponse>(client_.send(ctx, {"GET", "/check", {}, {}}));
    if (!answer) {
      client_.log(Level::Error, fmt::format("get access files request failed: {}", errors::message(answer.error())));
      return answer.error();
    }
    client_.log(Level::Debug, fmt::format("get access files request success: {}", toJSON(answer->Links)));
    // The links are moved out here, so the debug line that reads them has to come first.
    return std::move(answer->Links);
  }

  // Takes the same course as AbortUpload. The POST has an empty body: the upload is named by the
  // path alone.
  errors::Error CompleteUpload(std::stop_token ctx, const std::string& uploadID) override {
    errors::Error err;
    if (auto segment = uploadSegment(uploadID)) {
      err = client_.send(ctx, {"POST", "/upload/" + *segment + "/complete", {}, {}}).error();
    } else {
      err = segment.error();
    }
    if (err) {
      client_.log(Level::Error,
                  fmt::format("[UploadID {}] upload complete request failed: {}", uploadID, errors::message(err)));
    } else {
      client_.log(Level::Debug, fmt::format("[UploadID {}] upload complete request success", uploadID));
    }
    return err;
  }

  // The folder and the path travel as named values beside the URL path, so they need no
  // uploadSegment check. Both are handed over even when empty.
  errors::Result<GetDestinationResponse> GetDestination(std::stop_token ctx, const std::string& folder,
                                                        const std::string& path) override {
    auto answer = decodeAnswer<GetDestinationResponse>(
        client_.send(ctx, {"GET", "/destination", {{"folder", folder}, {"path", path}}, {}}));
    if (!answer) {
      client_.log(Level::Error, fmt::format("get destination request failed: {}", errors::message(answer.error())));
      return answer.error();
    }
    client_.log(Level::Debug, fmt::format("get destination request success: {}", toJSON(*answer)));
    return answer;
  }

  // The values are matched by name, so their order in the request need not follow that of the
  // parameters.
  errors::Result<GetFileResponse> GetFile(std::stop_token ctx, const std::string& projectID,
                                          const std::string& path) override {
    auto answer = decodeAnswer<GetFileResponse>(
        client_.send(ctx, {"GET", "/file", {{"path", path}, {"project_id", projectID}}, {}}));
    if (!answer) {
      client_.log(Level::Error, fmt::format("get file request failed: {}", errors::message(answer.error())));
      return answer.error();
    }
    client_.log(Level::Debug, fmt::format("get file request success: {}", toJSON(*answer)));
    return answer;
  }

  errors::Result<InitUploadResponse> InitUpload(std::stop_token ctx, const InitUploadRequest& request) override {
    // Held until the method returns, so encoding, sending, decoding and logging of one init finish
    // before the next begins on this service. The mutex belongs to the object: other operations,
    // and other service objects, do not wait for it.
    std::lock_guard serial(initUploadSerializer_);
    auto answer = decodeAnswer<InitUploadResponse>(sendJSON(client_, ctx, "POST", "/upload", encodeJSON(request)));
    if (!answer) {
      client_.log(Level::Error, fmt::format("init upload request failed: {}", errors::message(answer.error())));
      return answer.error();
    }
    client_.log(Level::Debug, fmt::format("init request success: {}", toJSON(*answer)));
    return answer;
  }

  // Takes no lock, unlike InitUpload, so calls may overlap. The debug line shows just the created
  // folders, "[]" after a 204, while the caller gets the whole record.
  errors::Result<MakeDirectoryResponse> MakeDirectory(std::stop_token ctx, const MakeDirectoryRequest& request) override {
    auto answer = decodeAnswer<MakeDirectoryResponse>(sendJSON(client_, ctx, "POST", "/directory", encodeJSON(request)));
    if (!answer) {
      client_.log(Level::Error, fmt::format("make directory request failed: {}", errors::message(answer.error())));
      return answer.error();
    }
    client_.log(Level::Debug, fmt::format("make directory request success: {}", listText(answer->CreatedFolders)));
    return answer;
  }

  errors::Error ReportPart(std::stop_token ctx, const std::string& uploadID, std::int64_t partNumber,
                           const ReportPartRequest& request) override {
    errors::Error err;
    if (auto segment = uploadSegment(uploadID)) {
      // For id "abc" and part 3 this is a PUT to "/upload/abc/part/3". The request is encoded only
      // once the id has been accepted.
      err = sendJSON(client_, ctx, "PUT", fmt::format("/upload/{}/part/{}", *segment, partNumber), encodeJSON(request))
                .error();
    } else {
      err = segment.error();
    }
    if (err) {
      client_.log(Level::Error, fmt::format("[UploadID {}] report part {} request failed: {}", uploadID, partNumber,
                                            errors::message(err)));
    } else {
      client_.log(Level::Debug, fmt::format("[UploadID {}]: report part {} request success", uploadID, partNumber));
    }
    return err;
  }

  errors::Result<ReservePartResponse> ReservePart(std::stop_token ctx, const std::string& uploadID,
                                                  std::int64_t partNumber, const std::string& md5) override {
    // The Result needs some value before the branches choose one. Both overwrite it, so this empty
    // error never reaches the caller.
    errors::Result<ReservePartResponse> answer = errors::Error();
    if (auto segment = uploadSegment(uploadID)) {
      // The path is the one ReportPart uses; the method tells the two apart. As a GET it may be
      // sent a second time by the retrying transport when no answer came, which never happens to
      // the PUT.
      answer = decodeAnswer<ReservePartResponse>(
          client_.send(ctx, {"GET", fmt::format("/upload/{}/part/{}", *segment, partNumber), {{"md5", md5}}, {}}));
    } else {
      answer = segment.error();
    }
    if (!answer) {
      client_.log(Level::Error, fmt::format("[UploadID {}] reserve part {} request failed: {}", uploadID, partNumber,
                                            errors::message(answer.error())));
      return answer.error();
    }
    // Logged through reservedText and not toJSON, because the record holds a signed URL and header
    // values that must stay out of the log.
    client_.log(Level::Debug, fmt::format("[UploadID {}] reserved part {} request success: {}", uploadID, partNumber,
                                          reservedText(*answer)));
    return answer;
  }

 private:
  // Not owned: the client must outlive the service.
  Client& client_;
  std::mutex initUploadSerializer_;
};

// Sends tracking statements through a client it does not own. It has no lock and no state of its
// own.
class restTrackingService final : public TrackingService {
 public:
  explicit restTrackingService(Client& client) : client_(client) {}

  errors::Error Upload(std::stop_token ctx, const std::vector<Statement>& statements) override {
    // The whole vector goes out as one JSON body, so the statements succeed or fail together. An
    // empty vector is sent as well.
    auto err = sendJSON(client_, ctx, "POST", "/tracking", encodeJSON(statements)).error();
    if (err) {
      client_.log(Level::Error, fmt::format("Tracking data upload error: {}", errors::message(err)));
    } else {
      client_.log(Level::Debug, "Tracking data upload request success");
    }
    return err;
  }

 private:
  Client& client_;
};

}  // namespace

// The caller owns the returned service, but the client passed in must live at least as long, since
// the service keeps a reference to it.
std::unique_ptr<UploadService> newUploadService(Client& client) { return std::make_unique<restUploadService>(client); }
std::unique_ptr<TrackingService> newTrackingService(Client& client) {
  return std::make_unique<restTrackingService>(client);
}

}  // namespace zv::client::drovan
