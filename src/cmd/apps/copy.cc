#include "cmd/apps/apps.h"

#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "lib/console/console.h"

namespace zv::cmd::apps {

namespace {

struct copyAppMessage {
  std::string AppID;
  std::string Name;
  std::string Destination;

  // The text is a sentence, and the table puts the destination before the name.
  Record record() const {
    Record r;
    r.jsonText = [m = *this] {
      json::ObjectWriter j(marshalIndent());
      j.text("id", m.AppID).text("name", m.Name).text("destination", m.Destination);
      return j.finish();
    };
    // "Update" is not registered by this command, so the line stays plain.
    r.text = [m = *this] { return console::Colorize("Update", "Copied app `" + console::sanitize(m.AppID) + "`."); };
    r.table = [m = *this] { return TableLayout{{"ID", "Destination", "Name"}, {{m.AppID, m.Destination, m.Name}}}; };
    return r;
  }
};

// The third "/"-separated piece of an app ID: the app's short name; empty
// when there is none.
std::string appShortName(const std::string& appID) {
  std::size_t start = 0;
  for (int piece = 0; piece < 2; ++piece) {
    const std::size_t slash = appID.find('/', start);
    if (slash == std::string::npos) return {};
    start = slash + 1;
  }
  return appID.substr(start, appID.find('/', start) - start);
}

void checkAppsCopySyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  checkAppIDArgument(command, args, specs);
  auto& a = appsArgs();
  a.project = configString(argsKey("project"));
  a.name = configString(argsKey("name"));
}

errors::Error mainAppsCopy() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = appsArgs();
  auto app = client->GetAppByID(a.appID);
  if (!app) return reportFailure(app.error(), naming("Failed to retrieve app", a.appID));

  if (globals().dryRun) {
    // A copy starts as revision 0 of the same short name; the ID asked for
    // stands in when the platform's has no short name.
    std::string shortName = appShortName((*app)->GetID());
    if (shortName.empty()) shortName = appShortName(a.appID);
    const std::string name = a.name.empty() ? (*app)->GetName() : a.name;
    printMsg(copyAppMessage{a.project + "/" + shortName + "/0", name, a.project}.record());
    return nullptr;
  }

  auto copied = (*app)->Copy(a.project, a.name);
  if (!copied) return reportFailure(copied.error(), naming("Failed to copy file", a.appID));
  const auto& c = **copied;
  printMsg(copyAppMessage{c.GetID(), c.GetName(), c.GetProject()}.record());
  return nullptr;
}

CommandRecord appsCopyRecord() {
  CommandRecord r;
  r.parent = "apps";
  r.use = "copy <app_id>";
  r.shortDesc = "Copy the specified app to the specified project.";
  r.longDesc = "Copy the specified app to the specified project. The app should be in a project that you can access.";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    checkAppsCopySyntax(command, args, specs);
    return nullptr;
  };
  r.main = mainAppsCopy;
  return r;
}

const Registration registration(appsCopyRecord);

}  // namespace

}  // namespace zv::cmd::apps
