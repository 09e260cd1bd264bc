// The object storage behind the fake upload service: it takes a part only
// with the signed URL and exactly the headers the service handed out, a
// Content-Length (a chunked body is refused, as signed PUTs are) and a
// matching Content-MD5, and answers with the part's ETag. It records each
// request's time, bytes and the number of requests in flight.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/faults.h"
#include "fakes/raw_server.h"

namespace zv::fakes {

struct StorageRequest {
  std::string method;
  std::string target;
  std::vector<Header> headers;
  std::int64_t bytes = 0;  // body bytes received
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point ended;
  int inFlight = 0;  // requests in flight when this one began, itself included
  int status = 0;    // 0: no answer was given
};

struct StoredObject {
  std::string bytes;  // empty unless bytes are kept
  std::int64_t size = 0;
  std::string etag;  // as answered, quoted
};

class ObjectStorage {
 public:
  ObjectStorage() = default;
  ~ObjectStorage() { stop(); }

  void start();
  void stop();
  std::string baseUrl() const { return server_.baseUrl(); }

  // A signed URL for the object and the headers that a PUT of it must carry.
  std::string sign(const std::string& key, std::map<std::string, std::string> headers);
  std::optional<StoredObject> object(const std::string& key) const;
  void removeObject(const std::string& key);

  // Bytes are kept by default; benchmarks of large uploads keep only sizes
  // and ETags, since touching fresh memory for every byte is what they would measure.
  void setKeepBytes(bool keep);

  std::vector<StorageRequest> journal() const;
  // The journal once it holds at least count requests (or after the time-out):
  // a request is noted only after its answer is sent, so a client that has
  // its answer can be a step ahead of the journal.
  std::vector<StorageRequest> journalOf(std::size_t count,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  int maxInFlight() const;
  void clearJournal();

  // Faults of the PUTs, counted per call ("put" is the endpoint name).
  void addFault(int nth, Fault fault, int times = 1) { faults_.add("put", nth, std::move(fault), times); }
  void refuseConnections(int n) { server_.refuseConnections(n); }
  void clearFaults() { faults_.clear(); }

  // The ETag storage gives the bytes: their MD5 in hexadecimal, quoted.
  static std::string etagOf(std::string_view bytes);

 private:
  struct Grant {
    std::string signature;
    std::map<std::string, std::string> headers;
  };
  void serve(Exchange& exchange);
  Answer put(Exchange& exchange, const Grant& grant, const std::string& key, StorageRequest& record,
             const std::optional<Fault>& fault);

  RawServer server_;
  FaultRules faults_;
  mutable std::mutex mu_;
  mutable std::condition_variable noted_;
  std::map<std::string, Grant> grants_;
  std::map<std::string, StoredObject> objects_;
  std::vector<StorageRequest> journal_;
  bool keepBytes_ = true;
  int inFlight_ = 0;
  int maxInFlight_ = 0;
  std::uint64_t signatures_ = 0;
};

// MD5 of bytes as raw digest, hexadecimal and base64.
std::string md5Raw(std::string_view bytes);
std::string hexOf(std::string_view raw);
std::string base64Of(std::string_view raw);

}  // namespace zv::fakes
