// Shared libraries opened at run time, so that a command that does not use
// one never loads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::dynlib {

class Library {
 public:
  // The first of names that loads; what names the library in messages
  // ("unable to load <what>: ...").
  static errors::Result<Library> open(const std::vector<std::string>& names, std::string_view what);

  // Resolves name into slot; after a first failure it does nothing more.
  template <typename Fn>
  void bind(const char* name, Fn& slot) {
    if (!err_) slot = reinterpret_cast<Fn>(symbol(name));
  }
  // The first failure of bind (the library is closed then), or nullptr.
  errors::Error finish();

 private:
  void* symbol(const char* name);
  void* handle_ = nullptr;
  std::string what_;
  errors::Error err_;
};

}  // namespace zv::dynlib
