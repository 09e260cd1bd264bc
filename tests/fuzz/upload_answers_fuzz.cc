// The upload service's answers through the bounded field readers: the first
// byte picks the record, the rest is the answer. No text crashes the readers
// or throws out of them, a text nested past the bound is refused, within
// the bound a text is refused exactly when nlohmann's parser refuses it, and
// a record read is written in a form that reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/drovan/jsonread.h"
#include "client/drovan/records.h"
#include "lib/nesting/nesting.h"

namespace drovan = zv::client::drovan;

namespace {

template <class Record>
void roundTrip(std::string_view text) {
  Record record;
  if (drovan::decodeJSON(text, record)) return;
  const std::string written = drovan::toJSON(record);
  Record again;
  if (drovan::decodeJSON(written, again)) std::abort();
  if (drovan::toJSON(again) != written) std::abort();
  // What an answer holds is UTF-8, so it encodes as it is written.
  if constexpr (requires { drovan::encodeJSON(record); }) {
    const auto encoded = drovan::encodeJSON(record);
    if (!encoded || *encoded != written) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string why;
  const auto doc = drovan::parseJSON(text, why);
  const bool deep = zv::nesting::jsonTextDepth(text) > zv::nesting::kMaxDepth;
  if (doc && deep) std::abort();
  if (!doc && why.empty()) std::abort();
  if (!deep && doc.has_value() != nlohmann::json::accept(text)) std::abort();
  switch (data[0] % 10) {
    case 0: roundTrip<drovan::InitUploadResponse>(text); break;
    case 1: roundTrip<drovan::ReservePartResponse>(text); break;
    case 2: roundTrip<drovan::MakeDirectoryResponse>(text); break;
    case 3: roundTrip<drovan::GetDestinationResponse>(text); break;
    case 4: roundTrip<drovan::GetFileResponse>(text); break;
    case 5: roundTrip<drovan::CheckResponse>(text); break;
    case 6: roundTrip<drovan::Statement>(text); break;
    case 7: roundTrip<drovan::InitUploadRequest>(text); break;
    case 8: roundTrip<drovan::ReportPartRequest>(text); break;
    default: roundTrip<drovan::MakeDirectoryRequest>(text); break;
  }
  return 0;
}
