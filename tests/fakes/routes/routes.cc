#include "fakes/routes/routes.h"

namespace zv::fakes {

void addResourceRoutes(FakePlatform&) {}

}  // namespace zv::fakes
