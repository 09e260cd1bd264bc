#include "cmd/apps/apps.h"

#include <memory>

#include "cmd/kit/globals.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/utils.h"
#include "cmd/kit/validation.h"
#include "tarnvale/urls.h"

namespace zv::cmd::apps {

appsArgsHolder& appsArgs() {
  static appsArgsHolder holder;
  return holder;
}

void checkAppIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  auto& a = appsArgs();
  a.appID = positionalIDArgument(command, args, specs);
  // The form alone lets "." and ".." through as owner or app, and a trailing
  // "/" leaves an empty revision segment: neither can go into a path.
  if (!isValidAppID(a.appID) || !tarnvale::joinIDPath(a.appID)) rejectArgument(naming("Invalid app ID", a.appID));
}

namespace {

// An app's id, name and project in every form, its text uncoloured.
constexpr FieldList<appsInfoMessage, 3> kAppFields{{{
    {"id", "", "AppID", [](const appsInfoMessage& m) -> std::string_view { return m.ID; }},
    {"name", "", "Name", [](const appsInfoMessage& m) -> std::string_view { return m.Name; }},
    {"project", "", "Project", [](const appsInfoMessage& m) -> std::string_view { return m.Project; }},
}}};

}  // namespace

// JSON adds the raw document, when there is one.
Record appsInfoMessage::record() const {
  Record r;
  // One copy, shared by the forms: the raw document may be large.
  auto m = std::make_shared<const appsInfoMessage>(*this);
  r.jsonText = [m] {
    json::ObjectWriter j(globals().debug ? 2 : -1);
    for (const auto& f : kAppFields.fields) j.text(f.key, f.value(*m));
    if (m->Raw.isObject() && !m->Raw.isEmpty()) j.raw("raw", m->Raw);
    return j.finish();
  };
  r.text = [m] { return kAppFields.text(*m); };
  r.table = [m] { return appsInfoTable({*m}); };
  r.row = [m] { return kAppFields.row(*m); };
  return r;
}

appsInfoMessage fromTarnValeApps(const tarnvale::App& app) {
  return {app.GetID(), app.GetName(), app.GetProject(), app.GetRaw()};
}

TableLayout appsInfoTable(const std::vector<appsInfoMessage>& apps) {
  TableLayout t{kAppFields.headers(), {}, false, true};
  for (const auto& a : apps) t.rows.push_back(kAppFields.row(a));
  return t;
}

namespace {

CommandRecord appsRecord() {
  return groupRecord(
      "apps", "Manage apps on the Platform.",
      "Manage apps on the Platform. Supported operations include listing apps in a given project, and in public apps. "
      "You can also copy apps between projects.");
}

const Registration registration(appsRecord);

}  // namespace

}  // namespace zv::cmd::apps
