// The routes of each resource: the requests of the platform that a plain
// collection does not answer (creating, changing, deleting, actions). One
// file per resource defines its function; addResourceRoutes installs them all.
// Routes keep their state in the fake's collections, so a listing shows what
// a change did. A plain collection's listing ignores the filters of its
// query; a route that lists filters only where the resource's tests need it.
#pragma once

#include "fakes/fake_platform.h"

namespace zv::fakes {

// Every resource's routes, in the order of the functions below.
void addResourceRoutes(FakePlatform& fake);

void addProjectsRoutes(FakePlatform& fake);
void addMembersRoutes(FakePlatform& fake);
void addAppsRoutes(FakePlatform& fake);
void addFilesRoutes(FakePlatform& fake);
void addTasksRoutes(FakePlatform& fake);
void addBillingRoutes(FakePlatform& fake);
void addVolumesRoutes(FakePlatform& fake);
// Import and export jobs.
void addJobsRoutes(FakePlatform& fake);
// Automations, their members and packages, and the package upload.
void addAutomationRoutes(FakePlatform& fake);
// Automation runs: starts, reruns, stops, state, stored and live logs.
void addAutomationRunsRoutes(FakePlatform& fake);
// The REST API's multipart upload of a file.
void addMultipartUploadRoutes(FakePlatform& fake);

}  // namespace zv::fakes
