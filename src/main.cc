#include <cstdlib>

#include "cmd/kit/main.h"

int main(int argc, char** argv) {
  // _Exit: the log is already drained, and no destructor of a live thread may run.
  std::_Exit(zv::cmd::Main(argc, argv));
}
