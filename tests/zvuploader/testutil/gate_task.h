// A pool task that holds its worker until a gate opens, for the upload
// engine's tests of what happens while every worker is busy.
#pragma once

#include <atomic>
#include <future>

#include "zvuploader/workpool/workpool.h"

namespace zv::zvuploader::testutil {

class GateTask final : public workpool::Task {
 public:
  GateTask(std::shared_future<void> gate, std::atomic<int>& started) : gate_(std::move(gate)), started_(started) {}
  errors::Error Perform() override {
    ++started_;
    gate_.wait();
    return nullptr;
  }
  void HandleFailure(errors::Error) override {}

 private:
  std::shared_future<void> gate_;
  std::atomic<int>& started_;
};

}  // namespace zv::zvuploader::testutil
