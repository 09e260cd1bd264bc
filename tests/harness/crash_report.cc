// Linked into every test binary: one that dies of a signal prints its stack
// first, so that a failure seen once in a parallel run says where it was.
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace {

void report(int sig) {
  const char* name = sig == SIGABRT ? "SIGABRT" : sig == SIGSEGV ? "SIGSEGV" : "SIGBUS";
  for (const char* part : {"\n*** the test binary got ", name, "; its stack:\n"}) {
    [[maybe_unused]] ssize_t ignored = ::write(2, part, std::strlen(part));
  }
  void* frames[64];
  ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), 2);
  ::raise(sig);  // the handler was reset: the default action ends the binary as before
}

const bool installed = [] {
  static char stack[64 * 1024];
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = sizeof stack;
  ::sigaltstack(&alternate, nullptr);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS}) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_DFL) continue;  // a sanitizer reports it itself
    struct sigaction action {};
    action.sa_handler = report;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    ::sigaction(sig, &action, nullptr);
  }
  return true;
}();

}  // namespace
