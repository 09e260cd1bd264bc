// The declaration of every command flag as data: one record per flag, in the
// order of its command's flag list. A command's start-up step turns its
// records into the definers and specs that initFlags and updateUseLine take.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cmd/kit/flags.h"
#include "lib/cli/flags.h"

namespace zv::cmd {

struct FlagDecl {
  std::string_view command;  // the command's path below the root, as in "apps copy"
  const char* name;
  cli::FlagKind kind;
  const char* defaultValue;  // "true"/"false", decimal digits or the text; lists start empty
  bool required;
  bool keepDefault;
  const char* help;
};

// The default of an integer flag's record.
std::int64_t integerDefault(const FlagDecl& decl);

// Every record, grouped by command, each command's flags in list order.
std::span<const FlagDecl> flagCatalogue();

struct CommandFlags {
  FlagDefiners definers;
  FlagSpecs specs;
};

// The definers and the ordered specs of one command; empty for a command
// without flags of its own or an unknown path.
CommandFlags catalogueFlags(const std::string& commandPath);
// The specs alone, for a command whose flags are defined later.
FlagSpecs catalogueSpecs(const std::string& commandPath);
// The record of the flag of that name that catalogueFlags' definer for the
// command defines; nullptr when the command has no such flag.
const FlagDecl* catalogueFlag(const std::string& commandPath, std::string_view name);

}  // namespace zv::cmd
