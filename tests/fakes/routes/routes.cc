#include "fakes/routes/routes.h"

namespace zv::fakes {

void addResourceRoutes(FakePlatform& fake) {
  addProjectsRoutes(fake);
  addMembersRoutes(fake);
  addAppsRoutes(fake);
}

}  // namespace zv::fakes
