/*
 * Checks a lazy directory walk against a small real tree with nested folders, files, an empty
 * folder, a symlink and a fifo. The tests open the tree, drain the walk through one helper and
 * compare the paths below the temp folder. They cover the order of folders and contents, the
 * report of skipped entries, the effect of Break, and what Open does with a file, a missing path
 * and a relative path.
 */
#include "zvuploader/lazyls/lazyls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "lib/fsutil/fsutil.h"
#include "zvuploader/testutil/testutil.h"

namespace zv::zvuploader::lazyls {
namespace {

using testutil::TempDir;
using testutil::writeFile;

// Returns the entries with the base folder and its slash cut off, so /tmp/x/top/a becomes top/a.
// When breakAt holds for the entry just returned, Break is called before the following Next, while
// that entry is still the latest one.
std::vector<std::string> walk(Directory& d, const std::string& base, std::function<bool(const std::string&)> breakAt = {}) {
  std::vector<std::string> out;
  while (true) {
    auto next = d.Next();
    if (!next) {
      EXPECT_TRUE(fsutil::isEndOfInput(next.error())) << errors::message(next.error());
      return out;
    }
    out.push_back(next->substr(base.size() + 1));
    if (breakAt && breakAt(out.back())) {
      EXPECT_EQ(d.Break(), nullptr);
    }
  }
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "top/a/one", "1");
    writeFile(dir / "top/a/deep/two", "2");
    writeFile(dir / "top/b", "3");
    std::filesystem::create_directories(dir / "top/empty");
    std::filesystem::create_symlink("b", dir / "top/link");
    ASSERT_EQ(::mkfifo((dir / "top/pipe").c_str(), 0600), 0);
  }
  TempDir dir;
};

TEST_F(WalkTest, EachFolderComesBeforeItsContents) {
  std::vector<std::pair<std::string, bool>> skipped;
  auto d = Directory::Open(dir / "top", [&](const std::string& p, bool link) { skipped.emplace_back(p, link); });
  ASSERT_TRUE(d);
  auto seen = walk(**d, dir.path());
  std::set<std::string> all(seen.begin(), seen.end());
  EXPECT_EQ(all, (std::set<std::string>{"top/a", "top/a/one", "top/a/deep", "top/a/deep/two", "top/b", "top/empty"}));
  // A set hides repeats; equal sizes show that no entry came twice.
  EXPECT_EQ(seen.size(), all.size());
  auto at = [&](const std::string& p) { return std::find(seen.begin(), seen.end(), p) - seen.begin(); };
  EXPECT_LT(at("top/a"), at("top/a/one"));
  EXPECT_LT(at("top/a/deep"), at("top/a/deep/two"));
  // Depth first: a folder's entries come together.
  EXPECT_EQ(at("top/a/deep/two"), at("top/a/deep") + 1);
  // The file system does not fix the order of siblings, so the reports are sorted before
  // comparing.
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<std::pair<std::string, bool>>{{dir / "top/link", true}, {dir / "top/pipe", false}}));
  // The end stays the end.
  EXPECT_TRUE(fsutil::isEndOfInput((*d)->Next().error()));
}

TEST_F(WalkTest, BreakSkipsTheRestOfTheFolder) {
  auto d = Directory::Open(dir / "top");
  ASSERT_TRUE(d);
  auto seen = walk(**d, dir.path(), [](const std::string& p) { return p == "top/a"; });
  std::set<std::string> all(seen.begin(), seen.end());
  EXPECT_EQ(all, (std::set<std::string>{"top/a", "top/b", "top/empty"}));
}

TEST_F(WalkTest, OpenRefusals) {
  auto file = Directory::Open(dir / "top/b");
  ASSERT_FALSE(file);
  EXPECT_EQ(errors::message(file.error()), "not a folder");
  auto missing = Directory::Open(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(fsutil::isNotExist(missing.error()));
  // Relative paths are made absolute.
  std::error_code ec;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto relative = Directory::Open("top/a/deep");
  // The working folder belongs to the whole process, so it is put back before an assertion can
  // leave the test. Next runs after that, which shows that the path was already made absolute by
  // Open.
  std::filesystem::current_path(old, ec);
  ASSERT_TRUE(relative);
  EXPECT_EQ(*(*relative)->Next(), dir / "top/a/deep/two");
}

}  // namespace
}  // namespace zv::zvuploader::lazyls
