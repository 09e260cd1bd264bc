// The routes of each resource: the requests of the platform that a plain
// collection does not answer (creating, changing, deleting, actions). One
// file per resource defines its function; addResourceRoutes installs them all.
// Routes keep their state in the fake's collections, so a listing shows what
// a change did. Listings answer the whole collection whatever the filters of
// their query: a test chooses what a filtered listing holds.
#pragma once

#include "fakes/fake_platform.h"

namespace zv::fakes {

// Every resource's routes, in the order of the functions below.
void addResourceRoutes(FakePlatform& fake);

void addProjectsRoutes(FakePlatform& fake);
void addMembersRoutes(FakePlatform& fake);
void addAppsRoutes(FakePlatform& fake);

}  // namespace zv::fakes
