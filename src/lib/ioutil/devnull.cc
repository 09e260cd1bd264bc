/*
 * Reports every write as done, so callers see no failure.
 */
#include "lib/ioutil/devnull.h"

namespace zv::ioutil {

bool DevNull::write(std::string_view) { return true; }

void DevNull::close() {}

}  // namespace zv::ioutil
