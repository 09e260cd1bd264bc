/*
 * Fetches one app by its ID and prints either its usual record or, with the raw flag, its raw
 * description alone. The check step fills the shared argument holder and the main step reads it,
 * so the check has to run first. Both forms come from the same single request.
 */
#include "cmd/apps/apps.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::apps {

namespace {

// The raw CWL description; it has a JSON form only.
class rawInfoMsg final : public Message {
 public:
  explicit rawInfoMsg(tarnvale::RawJSON raw) : raw_(std::move(raw)) {}

  std::string JSON() const override {
    std::string out;
    raw_.appendTo(out, globals().debug ? 2 : -1, 0);
    return out;
  }
  // Text and table output give this notice in place of the data, and the command still ends
  // without an error.
  std::string String() const override { return kNotice; }
  std::string Table() const override { return kNotice; }

 private:
  static constexpr const char* kNotice = "Cannot print app raw info with this output. Use: `--output json`.";
  tarnvale::RawJSON raw_;
};

void checkAppsGetSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  checkAppIDArgument(command, args, specs);
  // Read after checkAppIDArgument, which is what copies the flags into the configuration.
  appsArgs().raw = configBool(argsKey("raw"));
}

errors::Error mainAppsGet() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = appsArgs();
  auto app = client->GetAppByID(a.appID);
  if (!app) return reportFailure(app.error(), naming("Failed to retrieve app", a.appID));
  if (a.raw) {
    // GetRaw goes into its own message type because the usual record would wrap the document in
    // the app's id, name and project.
    printMsg(rawInfoMsg((*app)->GetRaw()));
  } else {
    printMsg(fromTarnValeApps(**app).record());
  }
  return nullptr;
}

CommandRecord appsGetRecord() {
  CommandRecord r;
  r.parent = "apps";
  r.use = "get <app_id>";
  r.shortDesc = "Get details for the specified app.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    checkAppsGetSyntax(command, args, specs);
    return nullptr;
  };
  r.main = mainAppsGet;
  return r;
}

const Registration registration(appsGetRecord);

}  // namespace

}  // namespace zv::cmd::apps
