// Shared libraries opened at run time, so that a command that does not use
// one never loads it.
#pragma once

#include <mutex>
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

// A table of a library's functions (a struct of function pointers), filled
// by bindAll(library, table) from the first of names that loads. Nothing is
// kept: a failed bind closes the library again.
template <typename Table, typename BindAll>
errors::Result<Table> openTable(const std::vector<std::string>& names, std::string_view what, BindAll bindAll) {
  auto library = Library::open(names, what);
  if (!library) return library.error();
  Table table;
  bindAll(*library, table);
  if (errors::Error err = library->finish()) return err;
  return table;
}

// The table that open makes, made on the first call (once, whichever thread
// comes first) and kept for the process; every later call gives the same
// table or the same error. One per table type.
template <typename Table>
errors::Result<const Table*> loadOnce(errors::Result<Table> (*open)()) {
  static std::once_flag once;
  static Table table;
  static errors::Error failure;
  std::call_once(once, [open] {
    auto opened = open();
    if (opened) {
      table = *opened;
    } else {
      failure = opened.error();
    }
  });
  if (failure) return failure;
  return &table;
}

}  // namespace zv::dynlib
