// The client side of the listing benchmark, alone in its process so that its
// peak memory is its own: sets up a client as the program does, lists every
// record of one collection and checks that all of them arrived decoded.
// Prints nothing; the exit status says whether the listing was complete.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tarnvale/client.h"
#include "tarnvale/credentials/credentials.h"
#include "tarnvale/endpoint.h"

namespace {

using namespace zv;

// A small record of about ten fields, as a listing of projects gives.
struct benchRecord {
  std::string href;
  std::string id;
  std::string name;
  std::string description;
  std::string billingGroup;
  std::string category;
  std::string createdBy;
  std::string createdOn;
  std::string modifiedOn;
  bool locked = false;
};

void decodeRecord(tarnvale::CaseBlindObjectReader& in, benchRecord& r) {
  in.read("href", r.href);
  in.read("id", r.id);
  in.read("name", r.name);
  in.read("description", r.description);
  in.read("billing_group", r.billingGroup);
  in.read("category", r.category);
  in.read("created_by", r.createdBy);
  in.read("created_on", r.createdOn);
  in.read("modified_on", r.modifiedOn);
  in.read("locked", r.locked);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s ENDPOINT TOKEN COLLECTION COUNT\n", argv[0]);
    return 2;
  }
  const std::string endpoint = argv[1], token = argv[2], collection = argv[3];
  const std::size_t expected = std::strtoul(argv[4], nullptr, 10);

  auto config = tarnvale::NewConfigBuilder()
                    .WithCredentials(tarnvale::credentials::NewStaticCredentials(token))
                    .WithEndpoint(endpoint)
                    .Build();
  if (!config) {
    std::fprintf(stderr, "config: %s\n", errors::message(config.error()).c_str());
    return 1;
  }
  auto client = tarnvale::NewClient(*config);
  if (!client) {
    std::fprintf(stderr, "client: %s\n", errors::message(client.error()).c_str());
    return 1;
  }
  auto& transport = *std::dynamic_pointer_cast<tarnvale::restClient>(*client)->transport();
  auto records = tarnvale::listAll<benchRecord>(transport, transport.buildRelativeURL({collection}));
  if (!records) {
    std::fprintf(stderr, "listing: %s\n", errors::message(records.error()).c_str());
    return 1;
  }
  if (records->size() != expected) {
    std::fprintf(stderr, "listing: %zu records, want %zu\n", records->size(), expected);
    return 1;
  }
  for (const auto& r : *records) {
    if (r.href.empty() || r.id.empty() || r.createdOn.empty()) {
      std::fprintf(stderr, "listing: record %s not decoded\n", r.id.c_str());
      return 1;
    }
  }
  return 0;
}
