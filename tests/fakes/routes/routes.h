// The routes of each resource: the requests of the platform that a plain
// collection does not answer (creating, changing, deleting, actions). One
// file per resource defines its function; addResourceRoutes installs them all.
// Routes keep their state in the fake's collections, so a listing shows what
// a change did.
#pragma once

#include "fakes/fake_platform.h"

namespace zv::fakes {

// Every resource's routes, in the order of the functions below.
void addResourceRoutes(FakePlatform& fake);

void addFilesRoutes(FakePlatform& fake);
void addTasksRoutes(FakePlatform& fake);
void addBillingRoutes(FakePlatform& fake);

void addVolumesRoutes(FakePlatform& fake);
// Import and export jobs.
void addJobsRoutes(FakePlatform& fake);
// Automations, their members and packages, and the package upload.
void addAutomationRoutes(FakePlatform& fake);

}  // namespace zv::fakes
