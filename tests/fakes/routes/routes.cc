/*
 * Installs the routes of every resource on one fake, calling each resource's function in the order
 * the header lists them.
 */
#include "fakes/routes/routes.h"

namespace zv::fakes {

void addResourceRoutes(FakePlatform& fake) {
  addProjectsRoutes(fake);
  addMembersRoutes(fake);
  addAppsRoutes(fake);
  addFilesRoutes(fake);
  addTasksRoutes(fake);
  addBillingRoutes(fake);
  addVolumesRoutes(fake);
  addJobsRoutes(fake);
  addAutomationRoutes(fake);
  addAutomationRunsRoutes(fake);
  addMultipartUploadRoutes(fake);
}

}  // namespace zv::fakes
