/*
 * Builds faults and error answers for the fake servers and decides which call gets which fault.
 * Rules wait in a list under one mutex; take() counts a call against its endpoint's rules and
 * hands back at most one fault, which answerWith() then plays on the exchange, building the normal
 * answer only for the kinds that need it.
 */
#include "fakes/faults.h"

#include <thread>

#include <nlohmann/json.hpp>

namespace zv::fakes {

Fault Fault::with(fakes::Answer answer) { return Fault{Kind::Answer, std::move(answer), {}}; }
Fault Fault::reset() { return Fault{Kind::Reset, {}, {}}; }
Fault Fault::hangUp() { return Fault{Kind::HangUp, {}, {}}; }
Fault Fault::delayed(std::chrono::milliseconds delay) { return Fault{Kind::Delay, {}, delay}; }
Fault Fault::stall() { return Fault{Kind::Stall, {}, {}}; }
// Shares the delay field with delayed(), but here it is the gap between body bytes, which
// answerWith() passes on to the exchange.
Fault Fault::trickle(std::chrono::milliseconds every) { return Fault{Kind::Trickle, {}, every}; }
Fault Fault::missingETag() { return Fault{Kind::MissingETag, {}, {}}; }
Fault Fault::sizeMismatch() { return Fault{Kind::SizeMismatch, {}, {}}; }
Fault Fault::partNumbers(std::vector<std::int64_t> parts) { return Fault{Kind::PartNumbers, {}, {}, std::move(parts)}; }

Answer serviceError(int status, std::string code, std::string message) {
  return Answer::json(status, {{"status", status}, {"code", std::move(code)}, {"message", std::move(message)}});
}

Answer storageError(int status, std::string code, std::string message) {
  Answer a;
  a.status = status;
  a.contentType = "application/xml";
  a.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" + message +
           "</Message><RequestId>4442587FB7D0A2F9</RequestId></Error>";
  return a;
}

void FaultRules::add(std::string endpoint, int nth, Fault fault, int times) {
  std::lock_guard lock(mu_);
  rules_.push_back({std::move(endpoint), nth, times, std::move(fault)});
}

std::optional<Fault> FaultRules::take(const std::string& endpoint) {
  std::lock_guard lock(mu_);
  std::optional<Fault> fired;
  for (auto it = rules_.begin(); it != rules_.end();) {
    if (it->endpoint != endpoint) {
      ++it;
      continue;
    }
    // Rules of the endpoint count the call even when an earlier one has fired. When two overlap,
    // the one added first wins and the other still uses up its turn.
    ++it->seen;
    if (it->seen >= it->nth && !fired) fired = it->fault;
    // With nth 2 and times 3, calls 2, 3 and 4 fire, and the fourth reaches 2 + 3 - 1 = 4 and
    // drops the rule.
    if (it->seen >= it->nth + it->times - 1) {
      it = rules_.erase(it);
    } else {
      ++it;
    }
  }
  return fired;
}

void FaultRules::clear() {
  std::lock_guard lock(mu_);
  rules_.clear();
}

void answerWith(Exchange& exchange, const std::optional<Fault>& fault, const std::function<Answer()>& normal,
                const std::atomic<bool>& stopping) {
  if (!fault) return exchange.reply(normal());
  switch (fault->kind) {
    case Fault::Kind::Answer:
      return exchange.reply(fault->answer);
    case Fault::Kind::Reset:
      return exchange.reset();
    case Fault::Kind::HangUp:
      return exchange.hangUp();
    case Fault::Kind::Delay: {
      const auto until = std::chrono::steady_clock::now() + fault->delay;
      // Sleeping in 10 ms steps lets a stopping server cut a long delay short; the answer is still
      // sent afterwards.
      while (!stopping && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return exchange.reply(normal());
    }
    case Fault::Kind::Stall:
      return exchange.stall(normal());
    case Fault::Kind::Trickle:
      return exchange.trickle(normal(), fault->delay);
    // These kinds change what normal() builds, so nothing is left to alter here.
    case Fault::Kind::MissingETag:
    case Fault::Kind::SizeMismatch:
    case Fault::Kind::PartNumbers:
      return exchange.reply(normal());
  }
}

}  // namespace zv::fakes
