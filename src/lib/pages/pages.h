// Memory about to be filled, mapped ahead in one request. A fresh page costs
// a fault when it is first written; where a fault is dear (a virtual machine
// traps each one), a listing that fills a megabyte of output and a page of
// nodes pays more for its faults than for its work.
#pragma once

#include <cstddef>

namespace zv::pages {

// Maps the pages of [at, at + size) that are not mapped yet, as a write to
// each would. A kernel that refuses the request leaves the pages to
// fault in as they are touched. Worth it only for a stretch of several pages
// that will be written: mapped pages cost memory whether used or not.
void populate(void* at, std::size_t size);

}  // namespace zv::pages
