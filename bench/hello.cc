// The start-up baseline: a statically linked C++ program that prints one line.
#include <cstdio>

int main() {
  std::puts("hello");
  return 0;
}
