#include "lib/secrets/secrets.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace zv::secrets {

namespace {

// The known secrets, longest first; never changed once published.
struct Table {
  std::vector<Secret> list;
};

struct Registry {
  std::mutex lock;  // held by writers only
  std::atomic<const Table*> current{nullptr};
  // Every table ever published: a writer may still read an older one.
  std::vector<std::unique_ptr<const Table>> kept;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: output goes on during exit
  return *r;
}

std::span<const Secret> knownList() {
  const Table* table = registry().current.load(std::memory_order_acquire);
  if (table == nullptr) return {};
  return table->list;
}

struct Match {
  std::size_t at = std::string_view::npos;
  const Secret* secret = nullptr;
};

// The first occurrence at or after `from` of any secret, the longest where
// several begin there.
Match firstMatch(std::string_view text, std::size_t from, std::span<const Secret> list) {
  Match best;
  for (const Secret& s : list) {
    const std::size_t size = s.value.size();
    if (size < kMinLength) continue;
    // Only an occurrence that begins no later than the best one counts.
    const std::size_t end = best.secret ? std::min(text.size(), best.at + size) : text.size();
    if (end < from + size) continue;
    const void* found = ::memmem(text.data() + from, end - from, s.value.data(), size);
    if (found == nullptr) continue;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (!best.secret || at < best.at || (at == best.at && size > best.secret->value.size())) best = {at, &s};
  }
  return best;
}

// Appends text[from, until) with its occurrences masked, `next` being the
// first at or after `from`; one that begins before `until` is masked whole.
// Returns where the copy stopped: `until`, or the end of an occurrence that
// crosses it.
std::size_t appendMasked(std::string& out, std::string_view text, std::size_t from, std::size_t until,
                         std::span<const Secret> list, Match next) {
  for (; next.secret != nullptr && next.at < until; next = firstMatch(text, from, list)) {
    out.append(text.substr(from, next.at - from));
    out += next.secret->masked;
    from = next.at + next.secret->value.size();
  }
  if (from < until) {
    out.append(text.substr(from, until - from));
    from = until;
  }
  return from;
}

}  // namespace

void add(std::string value, std::string masked) {
  if (value.size() < kMinLength) return;
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  const Table* old = r.current.load(std::memory_order_relaxed);
  auto next = std::make_unique<Table>();
  if (old != nullptr) {
    for (const Secret& s : old->list) {
      if (s.value == value) return;
    }
    next->list = old->list;
  }
  next->list.push_back({std::move(value), std::move(masked)});
  std::stable_sort(next->list.begin(), next->list.end(),
                   [](const Secret& a, const Secret& b) { return a.value.size() > b.value.size(); });
  r.current.store(next.get(), std::memory_order_release);
  r.kept.push_back(std::move(next));
}

std::vector<Secret> known() {
  const auto list = knownList();
  return {list.begin(), list.end()};
}

void clear() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.current.store(nullptr, std::memory_order_release);
}

std::string mask(std::string_view text, std::span<const Secret> list) {
  std::string out;
  const Match first = firstMatch(text, 0, list);
  if (first.secret == nullptr) return std::string(text);
  out.reserve(text.size());
  appendMasked(out, text, 0, text.size(), list, first);
  return out;
}

std::string_view masked(std::string_view text, std::string& storage) {
  const auto list = knownList();
  if (list.empty()) return text;
  const Match first = firstMatch(text, 0, list);
  if (first.secret == nullptr) return text;
  storage.clear();
  storage.reserve(text.size());
  appendMasked(storage, text, 0, text.size(), list, first);
  return storage;
}

void maskInPlace(std::string& text) {
  std::string storage;
  if (masked(text, storage).data() == storage.data()) text = std::move(storage);
}

PieceMasker::PieceMasker(Write write) : write_(std::move(write)), list_(known()) {}

// The length of the longest end of text that begins a secret (and is not
// a whole one): what must wait for the next piece.
std::size_t PieceMasker::waiting(std::string_view text) const {
  std::size_t most = 0;
  for (const Secret& s : list_) {
    if (s.value.size() < kMinLength) continue;
    for (std::size_t n = std::min(text.size(), s.value.size() - 1); n > most; --n) {
      if (text.substr(text.size() - n) == std::string_view(s.value).substr(0, n)) {
        most = n;
        break;
      }
    }
  }
  return most;
}

void PieceMasker::put(std::string_view piece) {
  if (list_.empty()) {
    write_(piece);
    return;
  }
  pending_.append(piece);
  // An occurrence that begins before `safe` ends within what has come: else
  // the end from its start would begin a secret, and wait.
  const std::size_t safe = pending_.size() - waiting(pending_);
  std::string out;
  const std::size_t done = appendMasked(out, pending_, 0, safe, list_, firstMatch(pending_, 0, list_));
  pending_.erase(0, done);
  if (!out.empty()) write_(out);
}

void PieceMasker::finish() {
  if (pending_.empty()) return;
  write_(mask(pending_, list_));
  pending_.clear();
}

}  // namespace zv::secrets
