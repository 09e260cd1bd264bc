// Billing: groups and invoices are plain collections ("billing/groups",
// "billing/invoices"); a group's breakdown is the record of the same id in
// "billing/breakdowns".
#include "fakes/routes/routes.h"

#include <nlohmann/json.hpp>

namespace zv::fakes {

void addBillingRoutes(FakePlatform& fake) {
  fake.addRoute("GET", "/v2/billing/groups/([^/]+)/breakdown", [&fake](const Request& r) {
    for (const nlohmann::json& b : fake.records("billing/breakdowns")) {
      if (b.value("id", "") == r.captures[0]) return Answer::json(200, b);
    }
    return Answer::error(404, 404, "Billing group not found.");
  });
}

}  // namespace zv::fakes
