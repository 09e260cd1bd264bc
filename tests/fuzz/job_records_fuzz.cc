// The records of an upload job's store: the first byte picks the record, the
// rest is its stored text. No text crashes the decoders or throws out of
// them, and a record decoded is encoded in a form that decodes to the same
// record and encodes to the same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zvuploader/jobrepo/records.h"

namespace jobrepo = zv::zvuploader::jobrepo;

namespace {

bool sameTask(const jobrepo::Task& a, const jobrepo::Task& b) {
  return a.Index == b.Index && a.IsDir == b.IsDir && a.Root == b.Root && a.Path == b.Path && a.Metadata == b.Metadata;
}

bool sameState(const jobrepo::State& a, const jobrepo::State& b) {
  return a.Pointer == b.Pointer && a.Tasks == b.Tasks;
}

template <class Record, class Same>
void roundTrip(const std::string& text, zv::errors::Result<Record> (*decode)(const std::string&),
               std::string (*encode)(const Record&), Same same) {
  auto record = decode(text);
  if (!record) return;
  const std::string written = encode(*record);
  auto again = decode(written);
  if (!again || !same(*again, *record)) std::abort();
  if (encode(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto equal = [](const auto& a, const auto& b) { return a == b; };
  switch (data[0] % 5) {
    case 0: roundTrip<jobrepo::Info>(text, jobrepo::decodeInfo, jobrepo::encodeInfo, equal); break;
    case 1:
      roundTrip<jobrepo::Task>(text, jobrepo::decodeTask, static_cast<std::string (*)(const jobrepo::Task&)>(jobrepo::encodeTask), sameTask);
      break;
    case 2: roundTrip<jobrepo::State>(text, jobrepo::decodeState, jobrepo::encodeState, sameState); break;
    case 3: roundTrip<jobrepo::Statistics>(text, jobrepo::decodeStatistics, jobrepo::encodeStatistics, equal); break;
    default:
      if (auto t = jobrepo::parseTime(text)) {
        const std::string written = jobrepo::formatTime(*t);
        if (jobrepo::parseTime(written) != t) std::abort();
      }
      break;
  }
  return 0;
}
