/*
 * Runs the rotating writer on real files in a temporary folder, with a small size limit and a
 * fixed clock so that backup names are known beforehand. Lines are queued and a writer thread puts
 * them in the file, so a test reads the file only after a flush, a close or the writer's
 * destruction, or polls until the expected state shows. Some tests write raw bytes to the writer,
 * others go through the logger, whose global output and thresholds the fixture resets. Comparing
 * the full set of names in a folder also catches stray backups and lock files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "lib/logging/logging.h"
#include "test_dir.h"

namespace zv::logging {
namespace {

using namespace std::chrono;
using logtest::modeOf;
using logtest::readFile;
using logtest::writeFile;

constexpr std::uint64_t kMaxSize = 1024;

// 2024-03-13T14:54:03.123 UTC.
system_clock::time_point rotationTime() {
  return sys_days(year(2024) / 3 / 13) + hours(14) + minutes(54) + seconds(3) + milliseconds(123);
}

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The mask can only be read by setting it, so for a moment it is 0 for the whole process. Call
// this when no other thread is creating files; here that is after the writer's close.
mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Waits for the writer thread to reach a state another writer depends on.
template <typename Pred>
bool eventually(Pred pred) {
  // At least five seconds in all, with one more try after the last sleep.
  for (int i = 0; i < 5000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return pred();
}

class RotatingWriterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    setFileOutput(nullptr);
    setStdoutThreshold(static_cast<int>(Level::Fatal));
    setFileThreshold(static_cast<int>(Level::Info));
  }

  RotatingOptions options(const std::string& path, system_clock::time_point when = rotationTime()) {
    RotatingOptions o;
    o.path = path;
    o.maxSize = kMaxSize;
    // Holds its own copy of the time, so each reading of the clock gives the same backup name.
    o.now = [when] { return when; };
    return o;
  }

  logtest::TempDir dir_;
};

TEST_F(RotatingWriterTest, RefusesPathsThatAreNotAbsoluteFiles) {
  // The last path is absolute but ends in a slash, so it names no file and is refused with the
  // same message.
  for (std::string path : {"", "zv.log", "logs/zv.log", "/tmp/logs/"}) {
    std::string error;
    EXPECT_EQ(newRotatingWriter(options(path), &error), nullptr) << path;
    EXPECT_NE(error.find("absolute"), std::string::npos) << path;
  }
}

TEST_F(RotatingWriterTest, OpensTheFileOnlyWhenALineReachesIt) {
  std::string folder = dir_ / "maker";
  std::string path = folder + "/logs/zv.log";
  auto o = options(path);
  o.dirMode = 0750;
  int beforeOpenCalls = 0;
  bool folderExistedBeforeOpen = true;
  // Runs on the writer thread. The plain variables are read only after close, when that thread has
  // finished with them.
  o.beforeOpen = [&] {
    ++beforeOpenCalls;
    folderExistedBeforeOpen = std::filesystem::exists(folder);
  };
  auto writer = newRotatingWriter(o);
  ASSERT_TRUE(writer);
  setFileOutput(writer.get());

  // Debug is below the file threshold of Info, so the line never reaches the writer and not even
  // the folder is made.
  debugf("below the file threshold");
  EXPECT_FALSE(std::filesystem::exists(folder));

  infof("first");
  infof("second");
  writer->close();

  // Two lines but one call: the hook belongs to opening the file, and it runs before the folders
  // are made.
  EXPECT_EQ(beforeOpenCalls, 1);
  EXPECT_FALSE(folderExistedBeforeOpen);
  // The umask takes bits away from the requested mode: under 077, 0750 becomes 0700.
  EXPECT_EQ(modeOf(folder), 0750 & ~currentUmask());
  EXPECT_EQ(modeOf(folder + "/logs"), 0750 & ~currentUmask());
  EXPECT_EQ(modeOf(path), 0600);
  std::string content = readFile(path);
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2);
  EXPECT_EQ(content.find("below"), std::string::npos);
  // No lock file either, since nothing was rotated.
  EXPECT_EQ(namesIn(folder + "/logs"), std::set<std::string>{"zv.log"});
}

TEST_F(RotatingWriterTest, NarrowsAnExistingFileTo0600AndAppends) {
  std::string path = dir_ / "zv.log";
  writeFile(path, "old line\n");
  ::chmod(path.c_str(), 0644);
  auto writer = newRotatingWriter(options(path));
  writer->write("new line\n");
  writer->close();
  // A mode given when opening applies only to a new file, so an existing one has to be narrowed
  // separately.
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(readFile(path), "old line\nnew line\n");
}

TEST_F(RotatingWriterTest, RotatesAFileLargerThanMaxSizeBeforeTheNextWrite) {
  const std::string a(20, 'a'), b(20, 'b');
  // The limit works differently at open and later. A file found with 1024 bytes is rotated before
  // the first write, but one that grows from 1004 to 1024 is not yet over and takes b as well.
  // From 1019, a brings it to 1039, so a stays in the backup and b starts the new file.
  struct Case {
    const char* what;
    std::string file;
    std::size_t initial;
    std::vector<std::string> writes;
    std::string backupName;  // empty: no rotation
    std::string backupTail, current;
  } cases[] = {
      {"larger at open", "zv.log", kMaxSize + 1, {a}, "zv-2024-03-13T14-54-03.123.log", "", a},
      {"exactly full at open", "zv.log", kMaxSize, {a}, "zv-2024-03-13T14-54-03.123.log", "", a},
      {"grows past max", "zv.log", kMaxSize - 5, {a, b}, "zv-2024-03-13T14-54-03.123.log", a, b},
      {"reaches max exactly", "zv.log", kMaxSize - 20, {a, b}, "", "", a + b},
      {"no extension", "trace", kMaxSize, {a}, "trace-2024-03-13T14-54-03.123", "", a},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The folder's name has a dot, so the extension must be sought in the file name alone: "trace"
    // has none, and its backup ends with the time.
    std::string folder = dir_ / ("case" + std::to_string(n++) + ".d");
    std::filesystem::create_directory(folder);
    std::string path = folder + "/" + c.file;
    const std::string initial(c.initial, 'x');
    writeFile(path, initial);
    auto writer = newRotatingWriter(options(path));
    for (const auto& w : c.writes) ASSERT_TRUE(writer->write(w)) << c.what;
    writer->close();

    std::set<std::string> expected{c.file};
    if (!c.backupName.empty()) {
      expected.insert(c.backupName);
      // A rotation leaves its lock file beside the log.
      expected.insert(c.file + ".lock");
      EXPECT_EQ(readFile(folder + "/" + c.backupName), initial + c.backupTail) << c.what;
      EXPECT_EQ(readFile(path), c.current) << c.what;
    } else {
      EXPECT_EQ(readFile(path), initial + c.current) << c.what;
    }
    EXPECT_EQ(namesIn(folder), expected) << c.what;
  }
}

TEST_F(RotatingWriterTest, KeepsOnlyTheNewestBackupsByTheTimeInTheirNames) {
  std::string path = dir_ / "zv.log";
  // Out of order on purpose. Three backups stay, the new one and those of 12 and 11 March; those
  // of January and December go.
  const std::vector<std::string> older = {
      "zv-2024-03-12T09-00-00.000.log",
      "zv-2023-12-31T23-59-59.999.log",
      "zv-2024-03-11T10-00-00.000.log",
      "zv-2024-01-05T00-00-00.000.log",
  };
  // Newest on disk but oldest by name: the name decides.
  for (const auto& name : older) writeFile(dir_ / name, "old\n");
  // Each differs from a backup name in one part: no time, another stem, another extension, no
  // milliseconds. They must stay, however old their dates are.
  const std::vector<std::string> unrelated = {"zv-notes.log", "other-2020-01-01T00-00-00.000.log",
                                              "zv-2020-01-01T00-00-00.000.txt", "zv-2020-01-01T00-00-00.log"};
  for (const auto& name : unrelated) writeFile(dir_ / name, "keep\n");
  writeFile(path, std::string(kMaxSize, 'x'));

  auto writer = newRotatingWriter(options(path));
  writer->write("after rotation\n");
  // The names are read right after this, so the old backups have to be gone when close returns.
  writer->close();

  std::set<std::string> expected{"zv.log", "zv.log.lock", "zv-2024-03-13T14-54-03.123.log", older[0], older[2]};
  expected.insert(unrelated.begin(), unrelated.end());
  EXPECT_EQ(namesIn(dir_.path()), expected);
  EXPECT_EQ(readFile(path), "after rotation\n");
}

TEST_F(RotatingWriterTest, RefusesAWriteLongerThanMaxSize) {
  std::string path = dir_ / "zv.log";
  auto writer = newRotatingWriter(options(path));
  // One byte over the limit is refused as a whole, and the file must show nothing of it; exactly
  // 1024 bytes are taken.
  EXPECT_FALSE(writer->write(std::string(kMaxSize + 1, 'y')));
  EXPECT_TRUE(writer->write(std::string(kMaxSize, 'z')));
  writer->close();
  EXPECT_EQ(readFile(path), std::string(kMaxSize, 'z'));
}

// A flush (a reader of the file, the troubleshooting archive, takes one
// first) leaves the writer taking lines; a close writes what is queued and
// refuses the rest.
TEST_F(RotatingWriterTest, FlushAndCloseWriteEveryQueuedLineInOrder) {
  std::string path = dir_ / "zv.log";
  auto o = options(path);
  // The lines come to more than 1024 bytes, so the usual limit would rotate the file in the middle
  // of the comparison.
  o.maxSize = 1 << 20;
  // Far fewer places than the lines of a round, so a full queue must make write wait, not drop or
  // refuse a line.
  o.queueSize = 4;
  auto writer = newRotatingWriter(o);
  std::string expected;
  const auto writeLines = [&](int round, int count) {
    for (int i = 0; i < count; ++i) {
      std::string line = fmt::format("line {}.{:04}\n", round, i);
      ASSERT_TRUE(writer->write(line));
      expected += line;
    }
  };
  for (int round = 0; round < 3; ++round) {
    writeLines(round, 100);
    writer->flush();
    // Read with no polling: flush returns only when the lines queued before it are in the file.
    EXPECT_EQ(readFile(path), expected) << "round " << round;
  }
  writeLines(3, 1000);
  writer->close();
  EXPECT_EQ(readFile(path), expected);

  EXPECT_FALSE(writer->write("too late\n"));
  // A second close is allowed and changes nothing.
  writer->close();
  EXPECT_EQ(readFile(path), expected);
}

TEST_F(RotatingWriterTest, DestroyingAnUnclosedWriterStillWritesItsLines) {
  std::string path = dir_ / "zv.log";
  {
    auto writer = newRotatingWriter(options(path));
    writer->write("one\n");
    writer->write("two\n");
  }
  EXPECT_EQ(readFile(path), "one\ntwo\n");
}

TEST_F(RotatingWriterTest, LinesFromManyThreadsStayWholeAndInOrderPerThread) {
  std::string path = dir_ / "zv.log";
  auto o = options(path);
  // The 2000 lines of nearly 100 bytes come to about 190 KB, so they all stay in one file.
  o.maxSize = 1 << 20;
  auto writer = newRotatingWriter(o);
  setFileOutput(writer.get());
  // At most ten threads, since the pattern below reads the worker's number as a single digit.
  constexpr int kThreads = 8, kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) infof("worker {} line {} {}", t, i, std::string(40, 'a' + t));
    });
  }
  for (auto& thread : threads) thread.join();
  // Detached only after the threads are joined, so that no line is lost, and before close, so that
  // none reaches a closed writer.
  setFileOutput(nullptr);
  writer->close();

  std::istringstream in(readFile(path));
  std::regex shape(R"(\[[0-9a-f]{10}\] INFO \d{4}/\d\d/\d\d \d\d:\d\d:\d\d worker (\d) line (\d+) ([a-z]+))");
  std::vector<int> next(kThreads, 0);
  int total = 0;
  for (std::string line; std::getline(in, line); ++total) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    int t = std::stoi(m[1]);
    // Threads may interleave, but each one's numbers must run from 0 without a gap.
    EXPECT_EQ(std::stoi(m[2]), next[t]++);
    // Each worker repeats a letter of its own, so a line mixed from two of them would show.
    EXPECT_EQ(m[3].str(), std::string(40, 'a' + t));
  }
  EXPECT_EQ(total, kThreads * kLines);
}

TEST_F(RotatingWriterTest, WritersSharingTheFileRotateItOnce) {
  std::string path = dir_ / "zv.log";
  // 1019 bytes and then 20 more make 1039, over the limit of 1024.
  const std::string initial(kMaxSize - 5, 'x'), a(20, 'a'), b(20, 'b'), c(20, 'c');
  writeFile(path, initial);
  auto fileSize = [&] { return std::filesystem::file_size(path); };

  auto first = newRotatingWriter(options(path, rotationTime()));
  first->write(a);
  // These bytes must be on disk before the second writer opens the file; at 1019 it would see no
  // need to rotate.
  ASSERT_TRUE(eventually([&] { return fileSize() == initial.size() + a.size(); }));

  // The second one finds the file full and rotates it; the first one must
  // then follow the new file instead of renaming it again.
  auto second = newRotatingWriter(options(path, rotationTime() + seconds(1)));
  second->write(b);
  // The path is missing for a moment between the renaming and the new file, hence the check that
  // it exists.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(path) && readFile(path) == b; }));
  first->write(c);
  first->close();
  second->close();

  EXPECT_EQ(namesIn(dir_.path()), (std::set<std::string>{"zv.log", "zv.log.lock", "zv-2024-03-13T14-54-04.123.log"}));
  EXPECT_EQ(readFile(dir_ / "zv-2024-03-13T14-54-04.123.log"), initial + a);
  EXPECT_EQ(readFile(path), b + c);
}

TEST_F(RotatingWriterTest, RequestedDrainActsOnceEveryQueuedLineIsInTheFile) {
  struct Case {
    const char* what;
    bool withAction;
    std::vector<std::string> before;  // written before the request, while the writer is held up
    std::vector<std::string> after;   // written after it
    bool accepted;
  } cases[] = {
      {"nothing queued", true, {}, {}, false},
      {"queued lines", true, {"one\n", "two\n"}, {}, true},
      {"a line queued after the request", true, {"one\n"}, {"two\n"}, true},
      {"no drain action", false, {"one\n"}, {}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir_ / ("drain" + std::to_string(n++) + ".log");
    std::promise<void> release;
    // Shared, so that the hook holding it can be copied and can wait on it more than once.
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::pair<int, std::string>> acted;
    std::atomic<int> actions{0};
    auto o = options(path);
    // The writer thread waits here before it writes its first line.
    o.beforeOpen = [released] { released.wait(); };
    if (c.withAction) {
      o.afterRequestedDrain = [&](int value) {
        // A promise takes only one value, and a second set_value would throw. Further calls are
        // only counted, and the count is checked after close.
        if (actions++ == 0) acted.set_value({value, readFile(path)});
      };
    }
    auto writer = newRotatingWriter(o);
    for (const auto& line : c.before) ASSERT_TRUE(writer->write(line));
    // The lines are still held up here, so the answer depends only on whether something is queued
    // and an action is set.
    EXPECT_EQ(writer->requestDrain(7), c.accepted);
    for (const auto& line : c.after) ASSERT_TRUE(writer->write(line));
    release.set_value();

    std::string all;
    for (const auto& line : c.before) all += line;
    for (const auto& line : c.after) all += line;
    if (c.accepted) {
      auto result = acted.get_future();
      // The limit turns an action that never comes into a failure instead of a hang.
      ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
      auto [value, content] = result.get();
      EXPECT_EQ(value, 7);
      // A line queued after the request has to be in the file as well before the action runs.
      EXPECT_EQ(content, all);
    }
    writer->close();
    EXPECT_EQ(actions.load(), c.accepted ? 1 : 0);
    EXPECT_FALSE(writer->requestDrain(7)) << "a closed writer has nothing queued";
    if (!all.empty()) {
      EXPECT_EQ(readFile(path), all);
    }
  }
}

}  // namespace
}  // namespace zv::logging
