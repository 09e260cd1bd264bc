// The record of a command group: a name and its help, and nothing to run but
// the help itself.
#pragma once

#include <string>

#include "cmd/kit/kit.h"

namespace zv::cmd {

// A top-level group, or with parent one below that group; the long help is
// the short one when left out.
CommandRecord groupRecord(RecordText use, RecordText shortDesc, RecordText longDesc = {}, RecordText parent = {});

}  // namespace zv::cmd
