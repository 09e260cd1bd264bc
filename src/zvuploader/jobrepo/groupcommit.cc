/*
 * One thread at a time holds writing_ and makes the writes; a caller that finds the turn taken
 * leaves its change number in the slot and waits or returns. writeOnce ends the changes its bytes
 * carried, and handOver then writes what is left or passes the turn to a waiting caller.
 */
#include "zvuploader/jobrepo/groupcommit.h"

#include <algorithm>

namespace zv::zvuploader::jobrepo {

GroupCommit::GroupCommit(std::vector<Record> records) {
  slots_.reserve(records.size());
  for (auto& r : records) slots_.push_back(Slot{std::move(r), 0, 0, {}});
}

bool GroupCommit::waited() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.waiting.empty(); });
}

errors::Error GroupCommit::writeOnce(Slot& s, std::unique_lock<std::mutex>& lock) {
  // Taken with the bytes, before the mutex is released. If changes 4 and 5 wait here and 6 joins
  // during the write, success ends 4 and 5 and leaves 6 for the next write; a failure ends all
  // three.
  const std::uint64_t upTo = s.changed;
  const bool flush = !s.waiting.empty();
  const std::string bytes = s.record.encode();
  lock.unlock();
  errors::Error err = s.record.write(bytes, flush);
  lock.lock();
  // After a failure, what the record holds is the owner's to put right (ended).
  s.written = err ? s.changed : upTo;
  auto settled = std::partition(s.waiting.begin(), s.waiting.end(),
                                [&](const Waiter* w) { return !err && w->change > upTo; });
  for (auto it = settled; it != s.waiting.end(); ++it) {
    (*it)->ended = true;
    (*it)->err = err;
  }
  s.waiting.erase(settled, s.waiting.end());
  if (s.record.ended) s.record.ended(err);
  cv_.notify_all();
  return err;
}

void GroupCommit::handOver(std::unique_lock<std::mutex>& lock) {
  while (!waited()) {
    auto dirty = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.changed > s.written; });
    if (dirty == slots_.end()) break;
    writeOnce(*dirty, lock);
  }
  writing_ = false;
  cv_.notify_all();
}

errors::Error GroupCommit::durable(std::size_t r, std::unique_lock<std::mutex>& lock) {
  Slot& s = slots_[r];
  // Lives on this stack while the slot points to it; writeOnce removes the pointer in the same
  // step that sets ended, before this call can return.
  Waiter self{++s.changed, false, nullptr};
  s.waiting.push_back(&self);
  while (!self.ended) {
    if (writing_) {
      cv_.wait(lock);
      continue;
    }
    writing_ = true;
    while (!self.ended) writeOnce(s, lock);
    handOver(lock);
  }
  return self.err;
}

void GroupCommit::idle(std::unique_lock<std::mutex>& lock) {
  cv_.wait(lock, [&] { return !writing_ && !waited(); });
}

errors::Error GroupCommit::rideAlong(std::size_t r, std::unique_lock<std::mutex>& lock) {
  Slot& s = slots_[r];
  // Counted even when no write is made here, since handOver finds unwritten slots by this number.
  ++s.changed;
  // A write under way, or a caller about to make one, takes the change along.
  if (writing_ || waited()) return nullptr;
  writing_ = true;
  errors::Error err = writeOnce(s, lock);
  handOver(lock);
  return err;
}

}  // namespace zv::zvuploader::jobrepo
