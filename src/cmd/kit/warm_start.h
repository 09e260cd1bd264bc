// Start-up memory: the pages every help and version run touches are mapped
// in a few requests instead of one page fault each (on this kind of machine
// a fault costs some 10 us for a fresh page and 20 to 40 us for a page of the
// program file, where one request mapping many pages costs less than one
// fault per page).
#pragma once

namespace zv::cmd {

// Maps the next stretch of heap the command tree and the settings fill.
void warmStartHeap();

}  // namespace zv::cmd
