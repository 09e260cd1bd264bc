// The temporary folder goes with everything in it, however a test left it,
// and never reaches past it through a link.
#include "harness/temp_dir.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zv::testing {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// bits. A failure gives 0, which cannot pass for the 0500 expected below.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(TempDirTest, RemovalOpensTheFoldersATestLocked) {
  struct Lock {
    std::string folder;
    mode_t mode;
  };
  const struct {
    const char* name;
    std::vector<Lock> locks;  // applied in order, deepest last
  } cases[] = {
      {"nothing locked", {}},
      {"the folder itself", {{"", 0}}},
      {"a folder without write", {{"a", 0500}}},
      {"a folder without search", {{"a", 0600}}},
      {"a locked folder inside a locked one", {{"a/b", 0}, {"a", 0}}},
      {"the folder and a folder inside", {{"a/b", 0500}, {"", 0500}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept outside the block, because the name is needed after dir's destructor has run.
    std::string path;
    {
      TempDir dir("zv-temp-dir");
      path = dir.path();
      dir.write("a/b/file", "x");
      dir.write("a/other", "y");
      // An inner folder has to be locked before the one around it: once "a" has mode 0, an
      // ordinary user's chmod of "a/b" no longer gets through.
      for (const Lock& lock : c.locks) {
        const std::string folder = lock.folder.empty() ? dir.path() : dir / lock.folder;
        ASSERT_EQ(::chmod(folder.c_str(), lock.mode), 0);
      }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  }
}

TEST(TempDirTest, RemovalLeavesTheTargetsOfLinksAlone) {
  TempDir outside("zv-temp-dir-outside");
  outside.write("kept/file", "x");
  const std::string kept = outside / "kept";
  // 0500 lacks the owner's write bit, so a removal that opened folders through the link would show
  // up as 0700.
  ASSERT_EQ(::chmod(kept.c_str(), 0500), 0);
  {
    TempDir dir("zv-temp-dir");
    fs::create_directory_symlink(kept, dir / "link");
    fs::create_symlink(outside / "kept/file", dir / "file-link");
  }
  EXPECT_EQ(modeOf(kept), 0500u);
  EXPECT_TRUE(fs::exists(outside / "kept/file"));
}

TEST(TempDirTest, WriteMakesTheFoldersAndGivesThePath) {
  TempDir dir("zv-temp-dir");
  EXPECT_EQ(dir.path(), fs::canonical(dir.path()).string());
  const std::string file = dir.write("a/b/c.txt", "text");
  EXPECT_EQ(file, dir / "a/b/c.txt");
  std::error_code ec;
  EXPECT_EQ(fs::file_size(file, ec), 4u);
  // A second write to the same name truncates the file: four bytes become one.
  EXPECT_EQ(dir.write("a/b/c.txt", "t"), file);
  EXPECT_EQ(fs::file_size(file, ec), 1u);
}

TEST(TempDirTest, AMissingBaseIsAnError) {
  TempDir base("zv-temp-dir");
  // mkdtemp makes only the last folder of its path, so a base that does not exist fails.
  EXPECT_THROW(TempDir("zv-temp-dir", base / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace zv::testing
