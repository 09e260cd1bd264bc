/*
 * Exercises the atomic writes on real files, each test in a temporary folder of its own that the
 * fixture makes and removes. Most checks come in pairs: the target's content shows whether the
 * write took effect, and the folder's list of names shows whether a temporary was left beside it.
 * Failures are provoked at two stages, at creating the temporary by a folder without write
 * permission and at the final rename by a folder in the target's place.
 */
#include "lib/atomicfile/atomicfile.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness/temp_dir.h"

namespace zv::atomicfile {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  // A file that cannot be opened reads as empty, so only a comparison with non-empty text proves
  // that it exists.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void put(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  // Names in the folder other than the ones given: leftovers of a write.
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory iterator gives names in no set order, so they are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  zv::testing::TempDir dir_{"zv-atomicfile"};
};

TEST_F(AtomicFileTest, ReplacesContentWithModeOwnerOnly) {
  fs::path target = dir_ / "credentials";
  put(target, "old content that is longer than the new one\n");
  fs::permissions(target, fs::perms(0644));
  // With no umask, the mode found later is the one the write asked for; a strict umask could hide
  // one that is too wide. The umask belongs to the whole process, so it is put back before the
  // first assertion can leave the test.
  mode_t old = ::umask(0);

  errors::Error err = writeFileAtomic(target, "new\n");
  ::umask(old);

  ASSERT_EQ(err, nullptr) << errors::message(err);
  EXPECT_EQ(read(target), "new\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"credentials"});
}

// However much is flushed, a write replaces the file whole with its mode,
// leaves no temporary behind, and a failed one keeps the old file.
TEST_F(AtomicFileTest, EveryFlushChoiceReplacesWholeOrNotAtAll) {
  using Write = errors::Error (*)(const fs::path&, std::string_view, mode_t);
  // Default arguments are lost through a function pointer, so the calls below pass the mode
  // themselves.
  const std::vector<std::pair<const char*, Write>> writes = {
      {"file and folder flushed", writeFileAtomic},
      {"file flushed", writeFileAtomicWithoutFolderSync},
      {"nothing flushed", writeFileAtomicUnsynced},
  };
  for (const auto& [name, write] : writes) {
    const fs::path folder = dir_ / name;
    fs::create_directory(folder);
    const fs::path target = folder / "state";
    put(target, "an older and longer value\n");
    fs::permissions(target, fs::perms(0644));
    ASSERT_EQ(write(target, "new\n", 0600), nullptr) << name;
    EXPECT_EQ(read(target), "new\n") << name;
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600)) << name;
    // A file cannot be renamed over a folder, so this write fails. Only the two expected names may
    // remain.
    fs::create_directory(folder / "taken");
    EXPECT_NE(write(folder / "taken", "x", 0600), nullptr) << name;
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"state", "taken"})) << name;
  }
}

TEST_F(AtomicFileTest, CreatesMissingFileWithRequestedMode) {
  fs::path target = dir_ / "zv.bash";
  ASSERT_EQ(writeFileAtomic(target, "complete\n", 0644), nullptr);
  EXPECT_EQ(read(target), "complete\n");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
}

TEST_F(AtomicFileTest, ReplacesSymbolicLinkWithoutWritingThroughIt) {
  fs::path real = dir_ / "real";
  fs::path link = dir_ / "link";
  put(real, "keep me");
  fs::create_symlink(real, link);

  ASSERT_EQ(writeFileAtomic(link, "new"), nullptr);

  // The rename replaces the link's own entry in the folder, so the file it pointed to keeps its
  // content.
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read(link), "new");
  EXPECT_EQ(read(real), "keep me");
}

TEST_F(AtomicFileTest, FailureLeavesOldFileAndNoTemporary) {
  // A folder where the target path is taken by a folder: the rename fails.
  fs::path taken = dir_ / "taken";
  fs::create_directory(taken);
  put(taken / "inside", "x");
  errors::Error err = writeFileAtomic(taken, "new");
  ASSERT_NE(err, nullptr);
  // The message shows that the write got as far as the rename, when the temporary already existed.
  // Its absence from the folder therefore means that it was removed.
  EXPECT_NE(errors::message(err).find("rename temporary file into place"), std::string::npos) << errors::message(err);
  EXPECT_EQ(read(taken / "inside"), "x");
  EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"taken"});
}

TEST_F(AtomicFileTest, UnwritableFolderLeavesOldFileIntact) {
  fs::path folder = dir_ / "locked";
  fs::create_directory(folder);
  fs::path target = folder / "credentials";
  put(target, "old");
  // The temporary folder is made for its owner only, so it is opened for the unprivileged child to
  // reach the target.
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::permissions(folder, fs::perms(0555));

  // Root ignores folder permissions, so the write runs as an unprivileged user then.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child answers through its exit status: 0 when the write failed at creating the temporary,
  // 1 for any other result, 2 when it could not give up root. It leaves by _exit, which skips
  // destructors and exit handlers, so its copy of dir_ does not remove the folder the parent still
  // checks.
  if (pid == 0) {
    // The group goes first, since a process that has given up root may no longer change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    errors::Error err = writeFileAtomic(target, "new");
    bool named = err && errors::message(err).find("create temporary file") != std::string::npos;
    ::_exit(named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail at creating the temporary file";

  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"credentials"});
}

}  // namespace
}  // namespace zv::atomicfile
