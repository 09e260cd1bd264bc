#include "lib/fsutil/fsutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "lib/uuid/uuid.h"

namespace zv::fsutil {
namespace {

TEST(CleanPath, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},           {".", "."},         {"/", "/"},           {"//", "/"},
      {"/a/b/", "/a/b"},   {"a//b", "a/b"},    {"/a/./b", "/a/b"},   {"/a/../b", "/b"},
      {"/../a", "/a"},     {"../a", "../a"},   {"a/../..", ".."},    {"a/b/../../c", "c"},
      {"./a/", "a"},       {"/a/b/..", "/a"},  {"../../x/..", "../.."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

TEST(AbsolutePath, RelativeToTheWorkingFolder) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(*absolutePath("a/./b/"), cleanPath(std::string(cwd) + "/a/b"));
  EXPECT_EQ(*absolutePath("/x//y/"), "/x/y");
}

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

}  // namespace
}  // namespace zv::fsutil
