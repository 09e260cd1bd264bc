// What the billing commands share: their argument holder.
#pragma once

#include <string>

namespace zv::cmd::billing {

struct billingArgsHolder {
  std::string groupID;
};

billingArgsHolder& billingArgs();

}  // namespace zv::cmd::billing
