// What the projects commands share: their argument holder, the lock value's
// parser, the records they print and the themes of those records.
#pragma once

#include <string>
#include <vector>

#include "cmd/kit/records.h"
#include "lib/cli/command.h"
#include "tarnvale/project.h"

namespace zv::cmd::projects {

struct projectsArgsHolder {
  std::string user;
  std::string name;
  std::string billingGroup;
  std::string description;
  bool locked = false;
  std::string projectID;
  std::vector<std::string> tags;
};

projectsArgsHolder& projectsArgs();

// "y"/"yes" and "n"/"no", any case, blanks at the ends ignored; anything
// else ends the run.
bool parseArgumentLocked(const std::string& value);

// What create, update and delete print: a sentence naming the project, or
// its id and name. The billing group is a field of the create and update
// records only, left out of JSON when empty.
struct projectChangeMessage {
  std::string theme;
  std::string sentence;  // "Created project" and the like, before the id
  std::string ID;
  std::string Name;
  bool hasBillingGroup = false;
  std::string BillingGroupID{};

  Record record() const;
};

struct projectInfoMessage {
  std::string ID;
  std::string Name;
  std::string Type;
  std::vector<std::string> Tags;
  std::string Description;
  bool Locked = false;
  std::string BillingGroupID;

  Record record() const;
};

projectInfoMessage fromTarnValeProject(const tarnvale::Project& p);
void setThemeProjectInfoMessage();

}  // namespace zv::cmd::projects
