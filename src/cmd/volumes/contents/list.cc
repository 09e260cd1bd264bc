#include <deque>
#include <set>

#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/volumes/contents/contents.h"
#include "lib/console/console.h"
#include "lib/humanize/humanize.h"

namespace zv::cmd::volumes::contents {

namespace {

// One step of the listing in its forms: its objects, then its directory
// levels unless they are walked. It views the step's page, which outlives it.
struct volumesContentInfoMessages {
  const tarnvale::VolumeContentsPage* page;
  bool withPrefixes;
  bool humanReadable;

  bool empty() const { return page->items.empty() && (!withPrefixes || page->prefixes.empty()); }

  std::string text() const {
    std::string out;
    out.reserve((page->items.size() + page->prefixes.size()) * 96);
    for (const auto& item : page->items) {
      if (!out.empty()) out += '\n';
      appendItemLine(out, item->GetStat(), item->GetLocation(), humanReadable);
    }
    if (withPrefixes) {
      for (const auto& prefix : page->prefixes) {
        if (!out.empty()) out += '\n';
        appendPrefixLine(out, prefix->GetPrefix(), humanReadable);
      }
    }
    return out;
  }

  std::string json() const {
    std::string out;
    // About what an object's line takes, so that the page's text grows a few times, not once an object.
    out.reserve((page->items.size() + page->prefixes.size()) * 192);
    for (const auto& item : page->items) {
      if (!out.empty()) out += '\n';
      appendItemJSON(out, *item);
    }
    if (withPrefixes) {
      for (const auto& prefix : page->prefixes) {
        if (!out.empty()) out += '\n';
        appendPrefixJSON(out, *prefix);
      }
    }
    return out;
  }
};

// The table form of a page is its text form.
class pageRecord : public Message {
 public:
  explicit pageRecord(const volumesContentInfoMessages& page) : page_(page) {}
  std::string JSON() const override { return page_.json(); }
  std::string String() const override { return page_.text(); }
  std::string Table() const override { return page_.text(); }

 private:
  const volumesContentInfoMessages& page_;
};

errors::Error checkVolumesContentsListSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  auto& a = volumesContentsArgs();
  a.volumeID = positionalIDArgument(command, args, specs);
  a.prefix = configString(argsKey("prefix"));
  a.recursive = configString(argsKey("recursive")) == "true";
  a.summarize = configString(argsKey("summarize")) == "true";
  a.humanReadable = configString(argsKey("human-readable")) == "true";
  return nullptr;
}

std::string listFailure(const std::string& volumeID, const std::string& prefix) {
  std::string message = "Could not list volume `" + volumeID + "`";
  if (!prefix.empty()) message += " on prefix `" + prefix + "`";
  return message;
}

// Breadth-first over the directory levels: all pages of a level, then the
// levels found there in the order found. Each page is printed as it arrives.
errors::Error mainVolumesContentsList() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = volumesContentsArgs();
  auto volume = client->GetCurrentUser()->GetVolumeByID(a.volumeID);
  if (!volume) return reportFailure(volume.error(), "Could not retrieve volume `" + a.volumeID + "`");

  std::deque<std::string> queue{a.prefix};
  // A level that lists itself or an earlier level is walked once.
  std::set<std::string> queued{a.prefix};
  std::int64_t objects = 0;
  double totalSize = 0;
  // No form shows the entries' addresses; only the JSON form an object's metadata.
  tarnvale::VolumeContentsFields fields;
  fields.hrefs = false;
  fields.metadata = globals().selectedOutputFormat == OutputFormat::JSON;
  while (!queue.empty()) {
    const std::string& prefix = queue.front();
    auto iterator = (*volume)->GetContentsIterator(prefix, fields);
    for (bool finished = false; !finished;) {
      tarnvale::VolumeContentsPage page = iterator->Next();
      if (page.err) return reportFailure(page.err, listFailure(a.volumeID, prefix));
      finished = page.finished;
      if (a.summarize) {
        for (const auto& item : page.items) {
          ++objects;
          totalSize += item->GetStat().Size;
        }
      }
      if (a.recursive) {
        for (const auto& level : page.prefixes) {
          if (queued.insert(level->GetPrefix()).second) queue.push_back(level->GetPrefix());
        }
      }
      const volumesContentInfoMessages shown{&page, !a.recursive, a.humanReadable};
      if (!shown.empty()) printMsg(pageRecord(shown));
    }
    queue.pop_front();
  }

  if (a.summarize && globals().selectedOutputFormat != OutputFormat::JSON) {
    const std::uint64_t total = totalSize > 0 ? static_cast<std::uint64_t>(totalSize) : 0;
    console::Println("");
    console::Println("Total Objects:", objects);
    console::Println("   Total Size:", a.humanReadable ? humanize::IBytes(total) : std::to_string(total));
  }
  return nullptr;
}

CommandRecord volumesContentsListRecord() {
  CommandRecord r;
  r.parent = "volumes contents";
  r.use = "list <volume_id>";
  r.shortDesc = "List the contents of a volume.";
  r.longDesc = r.shortDesc;
  r.check = checkVolumesContentsListSyntax;
  r.main = mainVolumesContentsList;
  return r;
}

const Registration registration(volumesContentsListRecord);

}  // namespace

}  // namespace zv::cmd::volumes::contents
