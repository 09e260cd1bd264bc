#include "fakes/routes/routes.h"

namespace zv::fakes {

void addResourceRoutes(FakePlatform& fake) {
  addFilesRoutes(fake);
}

}  // namespace zv::fakes
