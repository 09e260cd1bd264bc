/*
 * Registers the command that sets up the user's credentials. Its pre-run hook switches off the
 * credentials requirement and prepares the configuration, and the main step then hands over to
 * mainConfigure().
 */
#include "cmd/kit/error.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/main.h"
#include "cmd/kit/profile_v1.h"

namespace zv::cmd::configure {

namespace {

CommandRecord configureRecord() {
  CommandRecord r;
  r.use = "configure";
  r.shortDesc = "Configure credentials to access your project on the Platform.";
  r.longDesc =
      "One-time operation that sets up user credentials for accessing project on a specific environment. In order to "
      "access project on the Platform, user has to specify the environment and provide corresponding authorization "
      "token.";
  r.kind = CommandKind::NoArgsLeaf;
  r.nonFailing = true;
  r.main = [] {
    // A failure ends the run inside fatalIf, so the error returned below is empty, in line with
    // nonFailing.
    fatalIf(mainConfigure(), "Error during configuration call");
    return errors::Error();
  };
  r.setup = [](cli::Command& c) {
    c.persistentPreRun = [](cli::Command& self, const cli::Args&) {
      // Cleared before the two calls below, because this command has to work for a user who has no
      // credentials yet.
      globals().credentialsRequired = false;
      registerBefore(self);
      initConfigure();
    };
  };
  return r;
}

const Registration registration(configureRecord);

}  // namespace

}  // namespace zv::cmd::configure
