#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cmd/download/download.h"
#include "cmd/download/downloader.h"
#include "cmd/kit/error.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/progress_bar.h"
#include "lib/console/console.h"
#include "lib/fsutil/fsutil.h"
#include "lib/text/text.h"

namespace zv::cmd::download {

namespace {

// A control character would reach the terminal of whoever lists the folder:
// C0, DEL, C1 (also as a lone byte), and the bidirectional controls, which
// show a name as another one ("rlo\u202etxt.exe" as "rloexe.txt").
bool holdsControl(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = std::max<std::size_t>(1, text::utf8SequenceLength(name, i));
    const char32_t code = length == 1 ? static_cast<unsigned char>(name[i]) : text::decodeUtf8(name, i, length);
    if (code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x61c || code == 0x200e || code == 0x200f ||
        (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069)) {
      return true;
    }
    i += length;
  }
  return false;
}

bool printing() { return globals().selectedOutputFormat == OutputFormat::Text && !globals().quiet; }

// Removes the partial file on every way out of a download that made it.
class partFileGuard {
 public:
  explicit partFileGuard(std::string path) : path_(std::move(path)) {}
  ~partFileGuard() { ::unlink(path_.c_str()); }
  partFileGuard(const partFileGuard&) = delete;
  partFileGuard& operator=(const partFileGuard&) = delete;

 private:
  std::string path_;
};

class fdGuard {
 public:
  explicit fdGuard(int fd) : fd_(fd) {}
  ~fdGuard() { ::close(fd_); }
  fdGuard(const fdGuard&) = delete;
  fdGuard& operator=(const fdGuard&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A bar that prints nothing unless text output with quiet off is asked for.
std::unique_ptr<progressBar> barFor(std::int64_t total) {
  auto bar = newProgressBar(0);
  if (!printing()) {
    bar->setPrint(nullptr);
    return bar;
  }
  bar->SetTotal(total);
  bar->start();
  return bar;
}

}  // namespace

downloadArgsHolder& downloadArgs() {
  static downloadArgsHolder holder;
  return holder;
}

errors::Result<std::string> targetPath(const std::string& destination, const std::string& platformName) {
  if (!destination.empty() && destination.back() != '/') return destination;
  const bool plain = !platformName.empty() && platformName != "." && platformName != ".." &&
                     platformName.find('/') == std::string::npos && !holdsControl(platformName);
  if (!plain) {
    return errors::New("Invalid file name `" + console::sanitize(platformName) +
                       "`: a downloaded file must stay inside its destination folder");
  }
  return destination + platformName;
}

errors::Result<int> createFile(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fsutil::systemError("mkdir", parent.string(), ec.value());
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fsutil::systemError("open", path, errno);
  return fd;
}

errors::Error publishPartFile(int fd, const std::string& partial, const std::string& target) {
  // Flushed first: after a crash the target is the old file or the whole new one.
  if (::fsync(fd) != 0) return fsutil::systemError("fsync", partial, errno);
  if (::rename(partial.c_str(), target.c_str()) != 0) return fsutil::systemError("rename", partial, errno);
  return nullptr;
}

namespace {

// The content into the partial file, then the partial file renamed to the target.
errors::Error fetchToTarget(tarnvale::File& file, tarnvale::DownloadInfo& info, std::int64_t size,
                            const std::string& partial, const std::string& target, SignalNotification& interrupted);

}  // namespace

errors::Error downloadFile(tarnvale::File& file) {
  const auto& args = downloadArgs();
  auto target = targetPath(args.destination, file.GetName());
  if (!target) return target.error();

  auto handle = file.GetDownloadInfo();
  if (!handle) return handle.error();
  const std::int64_t size = (*handle)->GetSize();

  // A file that is there stays until the new one is whole and renamed over it.
  // A folder would refuse the rename only once every byte had come.
  struct stat st{};
  const bool exists = ::stat(target->c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    return errors::New("Cannot save the file as `" + console::sanitize(*target) + "`: a folder of that name is in the way");
  }
  if (!args.overwrite && exists) return errors::New("File already exists, use --overwrite to replace it");

  // From before the partial file is made until it is gone, a signal cancels
  // the download, and later ones wait for that clean-up.
  auto interrupted = signalTrap({SIGINT, SIGTERM});
  errors::Error err = fetchToTarget(file, **handle, size, *target + kPartFileSuffix, *target, *interrupted);
  // One that came once the content was whole ends the run all the same.
  if (!err && interrupted->posted()) return errCanceled();
  return err;
}

namespace {

errors::Error fetchToTarget(tarnvale::File& file, tarnvale::DownloadInfo& info, std::int64_t size,
                            const std::string& partial, const std::string& target, SignalNotification& interrupted) {
  auto created = createFile(partial);
  if (!created) {
    if (fsutil::isExist(created.error())) {
      return errors::New("File is already being downloaded. If not, delete file `" + partial + "` and try again");
    }
    return created.error();
  }
  partFileGuard removeOnReturn(partial);
  fdGuard fd(*created);

  if (printing()) {
    console::Printf("Downloading file `{}` with ID `{}`.\n", console::sanitize(file.GetName()),
                    console::sanitize(file.GetID()));
  }
  if (size == 0) {
    if (printing()) {
      auto bar = newProgressBar(0);
      bar->Set64(0);
      bar->start();
      bar->finish();
      console::Println();
    }
    return publishPartFile(fd.fd(), partial, target);
  }

  fdWriterAt writer(fd.fd());
  auto bar = barFor(size);
  RangeReader reader = [&info](std::int64_t offset, std::int64_t n, const tarnvale::DownloadInfo::RangeSink& sink,
                               http::CancelFlag cancel) { return info.ReadRange(offset, n, sink, std::move(cancel)); };
  downloaderContext ctx(std::move(reader), writer, size, bar.get());
  const auto outcome = downloadWithSignalHandler(ctx, interrupted);
  if (printing()) console::Println();
  if (outcome.err) {
    if (outcome.err == errCanceled() && printing()) console::Println("Canceled");
    return outcome.err;
  }
  if (outcome.written != size) return errors::New("Downloaded file size error");
  return publishPartFile(fd.fd(), partial, target);
}

}  // namespace

}  // namespace zv::cmd::download
