// The writes of a running job's records to its space, made one at a time
// (they take turns at the space's lock anyway), each of a record as it stands
// when the write begins. A change made while a write is under way waits for
// the next write of its record, which carries every change made meanwhile:
// on a disk whose flush is slow, the workers' changes share one flush
// instead of queueing for one each.
//
// The owner guards its records with one mutex, held by every caller here and
// released only while a write runs or a caller waits for one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::zvuploader::jobrepo {

class GroupCommit {
 public:
  struct Record {
    // Under the mutex: the record's bytes as they stand.
    std::function<std::string()> encode;
    // Without the mutex: puts the bytes in place, flushed to disk or not.
    std::function<errors::Error(const std::string& bytes, bool flush)> write;
    // Under the mutex, once a write has ended, with its failure. A failed
    // write ends every change of the record made so far: the callers still
    // waiting get the failure, and no later write is owed for them.
    std::function<void(const errors::Error&)> ended;
  };

  explicit GroupCommit(std::vector<Record> records);

  // After a change to record r, lock held: returns once a flushed write that
  // carries the change is in place, with that write's failure.
  errors::Error durable(std::size_t r, std::unique_lock<std::mutex>& lock);
  // After a change that may wait for a later flush: written at once without
  // one, or else by the write under way's writer after it; the failure of
  // the caller's own write, if it made one.
  errors::Error rideAlong(std::size_t r, std::unique_lock<std::mutex>& lock);
  // Waits until no write is under way and none is waited for.
  void idle(std::unique_lock<std::mutex>& lock);

 private:
  struct Waiter {
    std::uint64_t change;
    bool ended = false;
    errors::Error err;
  };
  struct Slot {
    Record record;
    std::uint64_t changed = 0;  // changes made
    std::uint64_t written = 0;  // changes that a write has ended
    std::vector<Waiter*> waiting;
  };

  // One write of the slot, flushed when someone waits for it; writing_ is
  // held by the caller.
  errors::Error writeOnce(Slot& s, std::unique_lock<std::mutex>& lock);
  // Writes what rode along until a caller waits for a flush (who then
  // writes it), or nothing is left; then gives up writing_.
  void handOver(std::unique_lock<std::mutex>& lock);
  bool waited() const;

  std::vector<Slot> slots_;
  bool writing_ = false;  // a write is under way, or its writer goes on to the next
  std::condition_variable cv_;
};

}  // namespace zv::zvuploader::jobrepo
