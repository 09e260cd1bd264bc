#include "cmd/files/files.h"
#include "cmd/kit/client.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"
#include "lib/console/console.h"

namespace zv::cmd::files {

namespace {

// The signed URL. Its table form is a one-column table, since a URL has no
// other place to go when tables are asked for.
Record fileURLMessage(const std::string& url) {
  Record r;
  r.jsonText = [url] { return marshalStringFields({{"url", url}}); };
  r.text = [url] { return quotedFields({{"URL", url}}); };
  r.table = [url] { return TableLayout{{"URL"}, {{url}}}; };
  return r;
}

errors::Error mainFilesURL() {
  auto client = newTarnValeClientOrPanic();
  console::SetColor("URL", {32, 1});
  const auto& id = filesArgs().fileID;
  auto fetched = client->GetCurrentUser()->GetFileByID(id);
  if (!fetched) fatalIf(fetched.error(), naming("Failed to retrieve file with file ID", id));
  auto& file = **fetched;
  if (file.GetHref().empty()) (void)file.Reload();  // a failure shows in the next step
  auto download = file.GetDownloadInfo();
  if (!download) return reportFailure(download.error(), naming("Failed to retrieve file URL for file ID", id));
  printMsg(fileURLMessage((*download)->GetURL()));
  return nullptr;
}

CommandRecord filesURLRecord() {
  CommandRecord r;
  r.parent = "files";
  r.use = "url <file_id>";
  r.shortDesc = "Get a URL that you can use to download the specified file.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    checkFileIDArgument(command, args, {});
    return nullptr;
  };
  r.main = mainFilesURL;
  return r;
}

const Registration registration(filesURLRecord);

}  // namespace

}  // namespace zv::cmd::files
