// Fault rules of the upload service and the object storage: per endpoint and
// per call, what goes wrong instead of the normal answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "fakes/raw_server.h"

namespace zv::fakes {

struct Fault {
  enum class Kind {
    Answer,        // this answer in place of the normal one
    Reset,         // the connection reset, nothing answered
    HangUp,        // the connection closed, nothing answered
    Delay,         // the normal answer after the delay
    Stall,         // the normal answer's head and half its body, then silence
    Trickle,       // the normal answer, its body a byte each `delay`
    MissingETag,   // storage: the normal answer without its ETag
    SizeMismatch,  // storage keeps one byte less; GetFile reports one byte more
    PartNumbers,   // InitUpload: the normal answer listing these parts to be uploaded
  };
  Kind kind = Kind::Answer;
  fakes::Answer answer{};
  std::chrono::milliseconds delay{0};
  std::vector<std::int64_t> parts{};

  static Fault with(fakes::Answer answer);
  static Fault reset();
  static Fault hangUp();
  static Fault delayed(std::chrono::milliseconds delay);
  static Fault stall();
  static Fault trickle(std::chrono::milliseconds every);
  static Fault missingETag();
  static Fault sizeMismatch();
  static Fault partNumbers(std::vector<std::int64_t> parts);
};

// The upload service's error record {"status", "code", "message"}.
Answer serviceError(int status, std::string code, std::string message);
// An error of object-storage style, as XML.
Answer storageError(int status, std::string code, std::string message);

class FaultRules {
 public:
  // The nth call (1-based, counted from now) of the endpoint, and the
  // `times - 1` calls after it, get the fault.
  void add(std::string endpoint, int nth, Fault fault, int times = 1);
  std::optional<Fault> take(const std::string& endpoint);
  void clear();

 private:
  struct Rule {
    std::string endpoint;
    int nth;
    int times;
    Fault fault;
    int seen = 0;
  };
  std::mutex mu_;
  std::vector<Rule> rules_;
};

// Runs the fault, or normal() when there is none. normal is called at most
// once, after a delay; adjust changes the normal answer for the faults that
// alter it (MissingETag, SizeMismatch are the caller's to apply beforehand).
void answerWith(Exchange& exchange, const std::optional<Fault>& fault, const std::function<Answer()>& normal,
                const std::atomic<bool>& stopping);

}  // namespace zv::fakes
