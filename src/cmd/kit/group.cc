/*
 * Fills a group's command record from its texts.
 */
#include "cmd/kit/group.h"

#include <utility>

namespace zv::cmd {

CommandRecord groupRecord(RecordText use, RecordText shortDesc, RecordText longDesc, RecordText parent) {
  CommandRecord r;
  r.parent = std::move(parent);
  r.use = std::move(use);
  // Reads shortDesc, so it must come before the line that moves it.
  r.longDesc = longDesc.empty() ? shortDesc : std::move(longDesc);
  r.shortDesc = std::move(shortDesc);
  r.kind = CommandKind::Group;
  return r;
}

}  // namespace zv::cmd
