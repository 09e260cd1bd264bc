// Start-up memory: the fresh heap pages every run fills are mapped in one
// request instead of one page fault each. Mapping the program's code and
// read-only data the same way cost more than the faults it saved: the code
// already faults in 64 KiB at a time, and the start-up code stands together.
#pragma once

namespace zv::cmd {

// Maps the next stretch of heap the command tree and the settings fill.
void warmStartHeap();

}  // namespace zv::cmd
