/*
 * Holds the run's shared settings object and converts output format names to and from their enum
 * values.
 */
#include "cmd/kit/globals.h"

#include <cstdlib>

#include "lib/text/text.h"

#ifndef ZV_COMMIT
#define ZV_COMMIT "0000000000000000000000000000000000000000"
#endif

namespace zv::cmd {

const char* const kCommit = ZV_COMMIT;

std::string toString(OutputFormat format) {
  switch (format) {
    case OutputFormat::JSON: return "json";
    case OutputFormat::Text: return "text";
    case OutputFormat::Table: return "table";
  }
  std::abort();  // a programming error: no other value exists
}

OutputFormat outputFormatValueOf(std::string name) {
  name = text::lower(name);
  if (name == "json") return OutputFormat::JSON;
  if (name == "table") return OutputFormat::Table;
  return OutputFormat::Text;
}

Globals& globals() {
  // Built on the first call; every caller gets this same object, so a change made through the
  // reference is seen everywhere.
  static Globals g;
  return g;
}

std::string shortCommit() { return std::string(kCommit).substr(0, 12); }

}  // namespace zv::cmd
