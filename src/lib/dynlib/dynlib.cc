/*
 * Tries library names in order until dlopen accepts one, then looks up symbols in it; finish
 * closes the handle after a failed lookup and otherwise leaves it open, so that the bound pointers
 * stay valid.
 */
#include "lib/dynlib/dynlib.h"

#include <dlfcn.h>

namespace zv::dynlib {

errors::Result<Library> Library::open(const std::vector<std::string>& names, std::string_view what) {
  Library lib;
  lib.what_ = what;
  std::string firstFailure;
  for (const auto& name : names) {
    lib.handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle_) return lib;
    const char* why = dlerror();
    if (firstFailure.empty()) firstFailure = why ? why : name;
  }
  return errors::New("unable to load " + lib.what_ + ": " + firstFailure);
}

void* Library::symbol(const char* name) {
  // Drops an older error text, so that the one read below belongs to this lookup.
  dlerror();
  void* found = dlsym(handle_, name);
  if (!found) {
    const char* why = dlerror();
    err_ = errors::New("unable to load " + what_ + ": " + (why ? why : name));
  }
  return found;
}

errors::Error Library::finish() {
  if (err_) dlclose(handle_);
  return err_;
}

}  // namespace zv::dynlib
