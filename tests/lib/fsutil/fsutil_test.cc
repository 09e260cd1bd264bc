/*
 * Runs the path, error, id and file helpers against the real system: expected values come from
 * getcwd, std::filesystem, pipes and temporary folders as well as from tables. Helpers that can
 * fail return a result or an error, and the tests compare the whole message, so the operation and
 * the path named in it are part of what callers get. The descriptor tests need a thread on the far
 * end of the pipe, and the folder tests each work in a temporary folder of their own.
 */
#include "lib/fsutil/fsutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "harness/temp_dir.h"
#include "lib/uuid/uuid.h"

namespace zv::fsutil {
namespace {

// A ".." takes away the name before it, so "a/b/../../c" gives "c". At the root it has nothing to
// take and vanishes ("/../a" is "/a"), but a relative path keeps it: "a/../.." is "..". Empty
// input gives ".", not an empty path.
TEST(CleanPath, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},           {".", "."},         {"/", "/"},           {"//", "/"},
      {"/a/b/", "/a/b"},   {"a//b", "a/b"},    {"/a/./b", "/a/b"},   {"/a/../b", "/b"},
      {"/../a", "/a"},     {"../a", "../a"},   {"a/../..", ".."},    {"a/b/../../c", "c"},
      {"./a/", "a"},       {"/a/b/..", "/a"},  {"../../x/..", "../.."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

// The same as std::filesystem::path's "/", which the program's folders were made with.
TEST(JoinPath, AsTheFilesystemLibraryJoins) {
  for (const auto& [dir, name] : std::vector<std::pair<std::string, std::string>>{
           {"/home/u", ".tarnvale"}, {"/home/u/", ".tarnvale"}, {"/", "zv"}, {"", "zv"}, {"rel", "logs"},
           {"/a//", "b"}, {"/a", "zv.log"}}) {
    EXPECT_EQ(joinPath(dir, name), (std::filesystem::path(dir) / name).string()) << dir << " + " << name;
  }
}

// A relative path is put behind the working folder and then cleaned; one that is already absolute
// is only cleaned.
TEST(AbsolutePath, RelativeToTheWorkingFolder) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(*absolutePath("a/./b/"), cleanPath(std::string(cwd) + "/a/b"));
  EXPECT_EQ(*absolutePath("/x//y/"), "/x/y");
}

// A kind is recognised by the error's cause, whether that is an errno value or one of the Err
// constants, and however it is wrapped. The text does not count: a new error that reads "EOF" is
// not the end of input. A null error is of no kind.
TEST(ErrorKinds, FollowTheChainOfCauses) {
  const errors::Error missing = systemError("open", "/x", ENOENT);
  EXPECT_EQ(errors::message(missing), "open /x: No such file or directory");
  EXPECT_TRUE(isNotExist(errors::Wrap(missing, "context")));
  EXPECT_FALSE(isExist(missing));
  EXPECT_TRUE(isExist(systemError("mkdir", "/x", EEXIST)));
  EXPECT_TRUE(isExist(errors::Wrap(ErrExist, "lock")));
  EXPECT_TRUE(isNotExist(ErrNotExist));
  EXPECT_TRUE(isEndOfInput(errors::Wrap(ErrEndOfInput, "list")));
  EXPECT_FALSE(isEndOfInput(errors::New("EOF")));
  EXPECT_FALSE(isNotExist(nullptr));
  EXPECT_FALSE(isNotExist(systemError("open", "/x", EACCES)));
}

// The set drops duplicates, so a single repeated id would leave it with fewer than 100 entries.
TEST(NewV4, RandomVersion4Ids) {
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    auto id = uuid::newV4();
    ASSERT_TRUE(id);
    EXPECT_TRUE(uuid::isUUID(*id)) << *id;
    ids.insert(*id);
  }
  EXPECT_EQ(ids.size(), 100u);
}

// Owns both ends of a pipe. An end that is closed, or was never opened, is -1, so closing twice
// does nothing and the destructor cannot close a descriptor number that has since been given to
// something else.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// More than a pipe holds and more than one read takes, so that both
// helpers have to loop over partial writes and reads.
std::string largeText() {
  std::string text;
  // Counting up, rather than repeating one letter, makes a lost, doubled or swapped piece change
  // the text.
  for (int i = 0; text.size() < 300000; ++i) text += std::to_string(i) + ',';
  return text;
}

TEST(FsutilTest, WriteAllAndReadAllCarryEveryByte) {
  for (const std::string& text : {std::string(), std::string("one line\n"), largeText()}) {
    Pipe pipe;
    ASSERT_GE(pipe.read, 0);
    bool written = false;
    // The writer needs its own thread: once the pipe is full, writeAll blocks until readAll takes
    // something out, and on one thread neither would go on.
    std::thread writer([&] {
      written = writeAll(pipe.write, text);
      // readAll stops at the end of input, which comes only when the write end is closed; without
      // this it would wait forever.
      pipe.closeWrite();
    });
    auto read = readAll(pipe.read, "the pipe");
    // The join must come before the check of written, a plain bool set by the other thread.
    writer.join();
    EXPECT_TRUE(written);
    ASSERT_TRUE(read) << errors::message(read.error());
    EXPECT_EQ(read->size(), text.size());
    EXPECT_TRUE(*read == text);
  }
}

TEST(FsutilTest, FailuresAreReported) {
  EXPECT_FALSE(writeAll(-1, "x"));

  auto read = readAll(-1, "standard input");
  ASSERT_FALSE(read);
  EXPECT_EQ(errors::message(read.error()), "read standard input: Bad file descriptor");

  // A pipe nobody reads: the write fails instead of ending the process.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);
  Pipe pipe;
  pipe.closeRead();
  EXPECT_FALSE(writeAll(pipe.write, "lost"));
  ::sigaction(SIGPIPE, &saved, nullptr);
}

TEST(FsutilTest, ReadFileNamesThePathInItsErrors) {
  zv::testing::TempDir dir("zv-fsutil");
  const std::string& folder = dir.path();
  const std::string file = dir / "file";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(writeAll(fd, "contents"));
  ::close(fd);

  struct Case {
    std::string path, text, error;
  };
  // A folder can be opened for reading and fails only at the read, so the last message begins with
  // "read" where the missing file's begins with "open".
  const Case cases[] = {
      {file, "contents", ""},
      {folder + "/missing", "", "open " + folder + "/missing: No such file or directory"},
      {folder, "", "read " + folder + ": Is a directory"},
  };
  for (const auto& c : cases) {
    auto read = readFile(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << errors::message(read.error());
      EXPECT_EQ(*read, c.text);
    } else {
      ASSERT_FALSE(read) << c.path;
      EXPECT_EQ(errors::message(read.error()), c.error);
    }
  }
}

// A fresh folder for the path checks.
class PathExistsTest : public ::testing::Test {
 protected:
  zv::testing::TempDir dir_{"zv-fsutil"};
};

// Absence is an answer, an ok result holding false; an error means that the question could not be
// settled.
TEST_F(PathExistsTest, PresentAbsentAndUnexaminable) {
  const std::string file = dir_.write("present", "x");
  auto present = pathExists(file);
  ASSERT_TRUE(present.ok());
  EXPECT_TRUE(*present);
  auto folder = pathExists(dir_.path());
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(*folder);
  auto absent = pathExists(dir_ / "absent");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(*absent);
  // A path through a regular file cannot be examined.
  auto throughFile = pathExists(file + "/child");
  EXPECT_FALSE(throughFile.ok());
}

TEST_F(PathExistsTest, MakeFolderTakesAFolderAlreadyThere) {
  const std::string file = dir_.write("file", "x");
  ASSERT_EQ(mkdir((dir_ / "there").c_str(), 0755), 0);
  struct Case {
    std::string path;
    std::string error;  // empty: a folder is there afterwards
  };
  // The order matters: the second "made" finds the folder that the first one created.
  const std::vector<Case> cases = {
      {dir_ / "made", ""},
      {dir_ / "made", ""},  // again, as a second process finds it
      {dir_ / "there", ""},
      {file, "mkdir " + file + ": File exists"},
      {dir_ / "missing/child", "mkdir " + (dir_ / "missing/child") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    errors::Error err = makeFolder(c.path, 0700);
    EXPECT_EQ(errors::message(err), c.error) << c.path;
    if (!c.error.empty()) continue;
    struct stat st;
    ASSERT_EQ(stat(c.path.c_str(), &st), 0) << c.path;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.path;
  }
  EXPECT_TRUE(isExist(makeFolder(file, 0700)));
  struct stat made;
  ASSERT_EQ(stat((dir_ / "made").c_str(), &made), 0);
  // The mode comes out exactly because a usual umask such as 022 clears bits of group and others,
  // and 0700 has none of those.
  EXPECT_EQ(made.st_mode & 0777, 0700u);
}

TEST_F(PathExistsTest, ReportsAnUnsearchableParent) {
  if (geteuid() == 0) GTEST_SKIP() << "root searches every folder";
  const std::string locked = dir_ / "locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
  dir_.write("locked/inner", "x");
  // Without search permission on the folder nobody but root can tell whether inner is there, so
  // the result must be an error and not false.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  const auto result = pathExists(locked + "/inner");
  // Permission comes back before the expectation, so that the folder can be emptied again whatever
  // the result.
  chmod(locked.c_str(), 0700);
  EXPECT_FALSE(result.ok());
}

}  // namespace
}  // namespace zv::fsutil
