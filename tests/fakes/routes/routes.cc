#include "fakes/routes/routes.h"

namespace zv::fakes {

void addResourceRoutes(FakePlatform& fake) {
  addVolumesRoutes(fake);
  addJobsRoutes(fake);
}

}  // namespace zv::fakes
