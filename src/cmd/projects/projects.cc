#include "cmd/projects/projects.h"

#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"
#include "lib/console/console.h"
#include "lib/text/text.h"
#include "tarnvale/urls.h"

namespace zv::cmd::projects {

projectsArgsHolder& projectsArgs() {
  static projectsArgsHolder holder;
  return holder;
}

bool parseArgumentLocked(const std::string& value) {
  const std::string answer = text::lower(text::trim(value));
  if (answer == "y" || answer == "yes") return true;
  if (answer == "n" || answer == "no") return false;
  rejectArgument("Unable to parse locked argument: `" + answer + "`. Expecting [ yes / no ]");
}

namespace {

// The id and name of a changed project, in JSON and in its table.
constexpr FieldList<projectChangeMessage, 2> kChangedProjectFields{{{
    {"id", "", "ID", [](const projectChangeMessage& m) -> std::string_view { return m.ID; }},
    {"name", "", "Name", [](const projectChangeMessage& m) -> std::string_view { return m.Name; }},
}}};

}  // namespace

// The text is a sentence instead of the fields, and JSON adds the billing group.
Record projectChangeMessage::record() const {
  Record r;
  r.jsonText = [m = *this] {
    json::ObjectWriter j(marshalIndent());
    kChangedProjectFields.writeFields(j, m);
    if (m.hasBillingGroup && !m.BillingGroupID.empty()) j.text("billing_group", m.BillingGroupID);
    return j.finish();
  };
  r.text = [m = *this] { return console::Colorize(m.theme, console::sanitize(naming(m.sentence, m.ID))); };
  r.table = [m = *this] { return TableLayout{kChangedProjectFields.headers(), {kChangedProjectFields.row(m)}}; };
  return r;
}

// The three forms differ, so each lists its own fields: JSON has every field
// but leaves out the empty ones; text has the billing group before a
// one-line description; the table has the description before the billing
// group, headed "Funding source".
Record projectInfoMessage::record() const {
  Record r;
  r.jsonText = [m = *this] {
    json::ObjectWriter j(marshalIndent());
    j.text("id", m.ID).text("name", m.Name);
    if (!m.Type.empty()) j.text("type", m.Type);
    if (!m.Tags.empty()) j.texts("tags", m.Tags);
    if (!m.Description.empty()) j.text("description", m.Description);
    auto settings = j.object("settings");
    if (m.Locked) settings.boolean("locked", true);
    settings.close();
    if (!m.BillingGroupID.empty()) j.text("billing_group", m.BillingGroupID);
    return j.finish();
  };
  r.text = [m = *this] {
    return quotedFields({{"ID", m.ID},
                         {"Name", m.Name},
                         {"BillingGroupID", m.BillingGroupID},
                         {"Description", text::toSingleLineString(m.Description)}});
  };
  r.table = [m = *this] {
    return TableLayout{{"ID", "Name", "Description", "Funding source"},
                     {{m.ID, m.Name, m.Description, m.BillingGroupID}}};
  };
  return r;
}

projectInfoMessage fromTarnValeProject(const tarnvale::Project& p) {
  return {p.GetID(), p.GetName(), p.GetType(), p.GetTags(), p.GetDescription(), p.GetLocked(), p.GetBillingGroupID()};
}

void setThemeProjectInfoMessage() {
  console::SetColor("ID", {32, 1});
  console::SetColor("Name", {1});
  console::SetColor("BillingGroupID", {33});
  console::SetColor("Description", {37});
}

namespace {

CommandRecord projectsRecord() { return groupRecord("projects", "Manage projects on the Platform."); }

const Registration registration(projectsRecord);

}  // namespace

}  // namespace zv::cmd::projects
