/*
 * Checks a store that keeps its data as plain files: a space is a folder, a key is a file in it,
 * and the first line of a value file gives the type, 0 for a raw value and 1 for a list of base64
 * lines. Some tests write through the store and compare the bytes, others plant bytes and read
 * them through it. Later tests use threads and child processes to check locking and what a killed
 * writer leaves behind. Expectations that fail in a child would not reach the parent's report, so
 * children answer by a signal or their exit status.
 */
#include "zvuploader/jobrepo/fsadapter/fsadapter.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include "lib/fsutil/fsutil.h"
#include "zvuploader/testutil/testutil.h"

namespace zv::zvuploader::fsadapter {
namespace {

using testutil::Child;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = FsAdapter::New(dir.path());
    ASSERT_TRUE(made) << errors::message(made.error());
    store = *made;
  }
  std::string file(const std::string& key) { return dir / ("s/" + key); }

  TempDir dir;
  std::shared_ptr<FsAdapter> store;
};

TEST_F(StoreTest, NewRefusesMissingPathsAndFiles) {
  auto missing = FsAdapter::New(dir / "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(fsutil::isNotExist(missing.error()));
  writeFile(dir / "plain", "x");
  auto plain = FsAdapter::New(dir / "plain");
  ASSERT_FALSE(plain);
  EXPECT_EQ(errors::message(plain.error()), "not a dir");
}

// What each sequence of writes leaves in the value file, byte for byte.
TEST_F(StoreTest, WritesLeaveTheExactFileFormat) {
  struct Case {
    const char* name;
    std::string before;  // file content before the writes; "<none>" for no file
    std::function<errors::Error(FsAdapter&)> writes;
    std::string after;
  };
  // Elements are parted by LF with none after the last: "a", "bb", "ccc" give "YQ==", "YmI=",
  // "Y2Nj". LTrim keeps as many elements as its argument says, counted from the front, and the LF
  // after the last kept one stays. A push then must not add another LF, as that would read as an
  // empty element. A trim by 0, or by at least the length, leaves the file as it was.
  const std::vector<Case> cases = {
      {"set", "<none>", [](FsAdapter& s) { return s.Set("s", "k", "abc"); }, "0\nabc"},
      {"set empty", "<none>", [](FsAdapter& s) { return s.Set("s", "k", ""); }, "0\n"},
      {"set binary", "<none>", [](FsAdapter& s) { return s.Set("s", "k", std::string("a\0\n\r", 4)); },
       std::string("0\na\0\n\r", 6)},
      {"set replaces", "0\nold value", [](FsAdapter& s) { return s.Set("s", "k", "new"); }, "0\nnew"},
      {"setnx", "<none>", [](FsAdapter& s) { return s.SetNX("s", "k", "v"); }, "0\nv"},
      {"three pushes", "<none>",
       [](FsAdapter& s) {
         errors::Error err = s.RPush("s", "k", "a");
         if (!err) err = s.RPush("s", "k", "bb");
         if (!err) err = s.RPush("s", "k", "ccc");
         return err;
       },
       "1\nYQ==\nYmI=\nY2Nj"},
      {"push empty element", "<none>", [](FsAdapter& s) { return s.RPush("s", "k", ""); }, "1\n"},
      {"push into an empty file", "", [](FsAdapter& s) { return s.RPush("s", "k", "a"); }, "1\nYQ=="},
      {"push after a trim adds no empty element", "1\nYQ==\nYmI=\n", [](FsAdapter& s) { return s.RPush("s", "k", "ccc"); },
       "1\nYQ==\nYmI=\nY2Nj"},
      {"push into a list of only its type line", "1\n", [](FsAdapter& s) { return s.RPush("s", "k", "a"); }, "1\nYQ=="},
      {"trim keeps the LF after the last kept element", "1\nMQ==\nMg==\nMw==\nNA==\nNQ==",
       [](FsAdapter& s) { return s.LTrim("s", "k", 2); }, "1\nMQ==\nMg==\n"},
      {"trim beyond the end changes nothing", "1\nMQ==\nMg==\nMw==\nNA==\nNQ==",
       [](FsAdapter& s) { return s.LTrim("s", "k", 7); }, "1\nMQ==\nMg==\nMw==\nNA==\nNQ=="},
      {"trim to the length changes nothing", "1\nMQ==\nMg==", [](FsAdapter& s) { return s.LTrim("s", "k", 2); },
       "1\nMQ==\nMg=="},
      {"trim by 0 changes nothing", "1\nMQ==\nMg==", [](FsAdapter& s) { return s.LTrim("s", "k", 0); },
       "1\nMQ==\nMg=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "s");
    if (c.before != "<none>") writeFile(file("k"), c.before);
    errors::Error err = c.writes(*store);
    EXPECT_EQ(err, nullptr) << errors::message(err);
    EXPECT_EQ(readFile(file("k")), c.after);
  }
}

// What reading a stored file gives, for files as another process may leave them.
TEST_F(StoreTest, ReadsOfStoredFiles) {
  struct Case {
    const char* name;
    std::string content;
    std::string get;     // Get's value or failure text
    std::string llen;    // LLen's count or failure text
    std::string lindex1; // LIndex 1
  };
  const std::string eof = "EOF";
  const std::string unsupported = "unsupported command for type";
  const std::string corrupted = "corrupted data";
  // Reading splits by line and drops a CR before the LF. A final LF adds no element, but an empty
  // line after the type line does: "1\n" has none, "1\n\nYQ==" has two, the first empty. LLen
  // counts lines without decoding them, so it gives 1 for the bad base64 on which LIndex fails. An
  // empty file is an end of input, while an unknown type or a first line without its LF is
  // corrupted data.
  const std::vector<Case> cases = {
      {"raw", "0\nabc", "abc", unsupported, unsupported},
      {"raw empty", "0\n", "", unsupported, unsupported},
      {"list", "1\nYQ==\nYmI=", unsupported, "2", "a"},
      {"list with CRLF", "1\nYQ==\r\nYmI=\r\n", unsupported, "2", "a"},
      {"list with final LF", "1\nYQ==\n", unsupported, "1", "a"},
      {"list with an empty element", "1\n\nYQ==", unsupported, "2", ""},
      {"type line only", "1\n", unsupported, "0", eof},
      {"empty file", "", eof, eof, eof},
      {"type 2", "2\nabc", corrupted, corrupted, corrupted},
      {"no LF after the type", "0abc", corrupted, corrupted, corrupted},
      {"one byte", "0", corrupted, corrupted, corrupted},
      {"bad base64", "1\n!!!!", unsupported, "1", "list element 1: illegal base64 data"},
      {"cut base64", "1\nYQ==\nYm", unsupported, "2", "a"},
  };
  auto text = [](const auto& result, auto show) -> std::string {
    return result ? show(*result) : errors::message(result.error());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file("k"), c.content);
    EXPECT_EQ(text(store->Get("s", "k"), [](const std::string& v) { return v; }), c.get);
    EXPECT_EQ(text(store->LLen("s", "k"), [](std::int64_t n) { return std::to_string(n); }), c.llen);
    EXPECT_EQ(text(store->LIndex("s", "k", 1), [](const std::string& v) { return v; }), c.lindex1);
  }
  writeFile(file("k"), "2\n");
  EXPECT_TRUE(isCorruptedData(store->Get("s", "k").error()));
  writeFile(file("k"), "");
  EXPECT_TRUE(fsutil::isEndOfInput(store->Get("s", "k").error()));
  EXPECT_EQ(store->Get("s", "k").error(), fsutil::ErrEndOfInput);
}

TEST_F(StoreTest, TypeMismatchesLeaveTheFileAlone) {
  ASSERT_EQ(store->Set("s", "raw", "abc"), nullptr);
  EXPECT_EQ(store->RPush("s", "raw", "x"), ErrUnsupportedType);
  EXPECT_EQ(readFile(file("raw")), "0\nabc");
  ASSERT_EQ(store->RPush("s", "list", "x"), nullptr);
  EXPECT_EQ(store->Get("s", "list").error(), ErrUnsupportedType);
  std::vector<std::string> out;
  EXPECT_EQ(store->LRange("s", "raw", 1, 0, out), ErrUnsupportedType);
  EXPECT_EQ(store->LTrim("s", "raw", 1), ErrUnsupportedType);
}

TEST_F(StoreTest, ListIndexAndRange) {
  for (const char* e : {"e1", "e2", "e3", "e4", "e5"}) ASSERT_EQ(store->RPush("s", "k", e), nullptr);
  EXPECT_EQ(*store->LLen("s", "k"), 5);
  EXPECT_EQ(*store->LIndex("s", "k", 1), "e1");
  EXPECT_EQ(*store->LIndex("s", "k", 5), "e5");
  // Past the end is an end of input, which a reader can take as the list being finished; 0 is an
  // invalid argument, as indexes start at 1.
  EXPECT_TRUE(fsutil::isEndOfInput(store->LIndex("s", "k", 6).error()));
  EXPECT_EQ(store->LIndex("s", "k", 0).error(), ErrInvalidIndex);
  EXPECT_EQ(errors::message(ErrInvalidIndex), "invalid index");

  struct Case {
    std::int64_t start, stop;
    std::vector<std::string> want;
    errors::Error err;
  };
  // A stop of 0 means to the end, and 0 to 0 means the last element alone. A range that goes past
  // the end gives what is there, even nothing, without an error; a start of 0 with another stop, a
  // negative bound or a stop before the start is refused.
  const std::vector<Case> cases = {
      {2, 0, {"e2", "e3", "e4", "e5"}, nullptr},
      {2, 9, {"e2", "e3", "e4", "e5"}, nullptr},
      {2, 3, {"e2", "e3"}, nullptr},
      {5, 5, {"e5"}, nullptr},
      {7, 9, {}, nullptr},
      {0, 0, {"e5"}, nullptr},
      {3, 2, {}, ErrInvalidIndex},
      {0, 2, {}, ErrInvalidIndex},
      {-1, 2, {}, ErrInvalidIndex},
      {1, -1, {}, ErrInvalidIndex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " to " << c.stop);
    std::vector<std::string> out;
    EXPECT_EQ(store->LRange("s", "k", c.start, c.stop, out), c.err);
    EXPECT_EQ(out, c.want);
  }
  EXPECT_EQ(store->LTrim("s", "k", -1), ErrInvalidIndex);

  ASSERT_EQ(store->RPush("s", "empty", "x"), nullptr);
  // On a list of just its type line, 0 to 0 gives one empty string and no error. LLen tells this
  // apart from a list whose last element is empty.
  writeFile(file("empty"), "1\n");
  std::vector<std::string> last;
  EXPECT_EQ(store->LRange("s", "empty", 0, 0, last), nullptr);
  EXPECT_EQ(last, std::vector<std::string>{""});
}

TEST_F(StoreTest, ElementsUpToTheLineLimitReadBack) {
  const std::string fits(kMaxElementSize, 'x');
  const std::string tooLong(kMaxElementSize + 1, 'y');
  ASSERT_EQ(store->RPush("s", "k", "first"), nullptr);
  ASSERT_EQ(store->RPush("s", "k", fits), nullptr);
  EXPECT_EQ(*store->LIndex("s", "k", 2), fits);
  EXPECT_EQ(*store->LLen("s", "k"), 2);
  // The limit is enforced on reading, not by RPush. One byte too many makes LLen fail for the
  // whole list, while LIndex still reaches the elements before it and LRange leaves the two it
  // read in out along with the error. A writer therefore has to check the size beforehand.
  ASSERT_EQ(store->RPush("s", "k", tooLong), nullptr);
  EXPECT_EQ(store->LLen("s", "k").error(), ErrTooLong);
  EXPECT_EQ(store->LIndex("s", "k", 3).error(), ErrTooLong);
  EXPECT_EQ(*store->LIndex("s", "k", 1), "first");
  std::vector<std::string> out;
  EXPECT_EQ(store->LRange("s", "k", 1, 0, out), ErrTooLong);
  EXPECT_EQ(out.size(), 2u);
}

TEST_F(StoreTest, CursorReadsMatchReadsFromTheTop) {
  for (int i = 1; i <= 50; ++i) ASSERT_EQ(store->RPush("s", "k", "element " + std::to_string(i)), nullptr);
  ListCursor cursor;
  for (int i = 1; i <= 50; ++i) {
    auto got = store->LIndexAt("s", "k", i, cursor);
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(*got, "element " + std::to_string(i));
    EXPECT_EQ(cursor.index, i + 1);
  }
  EXPECT_TRUE(fsutil::isEndOfInput(store->LIndexAt("s", "k", 51, cursor).error()));
  // A cursor for another index, or one that points into a line, is not trusted.
  ListCursor stale{7, 5};
  // The file starts with "1\n" and then the first element's line, so offset 5 lies inside that
  // line although the index matches. The read has to notice this and count from the top.
  EXPECT_EQ(*store->LIndexAt("s", "k", 7, stale), "element 7");
  ListCursor other{3, cursor.offset};
  // Here the index 3 is not the 20 asked for, so the offset must be ignored; after the read the
  // cursor is right for 21.
  EXPECT_EQ(*store->LIndexAt("s", "k", 20, other), "element 20");
  EXPECT_EQ(other.index, 21);
}

TEST_F(StoreTest, SetNXAndRenameNXNeverOverwrite) {
  ASSERT_EQ(store->SetNX("s", "k", "first"), nullptr);
  errors::Error again = store->SetNX("s", "k", "second");
  EXPECT_TRUE(fsutil::isExist(again));
  EXPECT_EQ(*store->Get("s", "k"), "first");

  ASSERT_EQ(store->Set("s", "other", "o"), nullptr);
  EXPECT_TRUE(fsutil::isExist(store->RenameNX("s", "k", "other")));
  EXPECT_EQ(*store->Get("s", "k"), "first");
  EXPECT_EQ(*store->Get("s", "other"), "o");
  EXPECT_TRUE(fsutil::isNotExist(store->RenameNX("s", "missing", "new")));
  ASSERT_EQ(store->RenameNX("s", "k", "moved"), nullptr);
  EXPECT_EQ(*store->Get("s", "moved"), "first");
  EXPECT_TRUE(fsutil::isNotExist(store->Get("s", "k").error()));
}

TEST_F(StoreTest, MissingSpacesAndKeys) {
  std::vector<std::string> out;
  // The first round has no folder for the space, the second has the folder but not the key;
  // callers see the same kind of error for both.
  for (const std::string space : {"nospace", "s"}) {
    SCOPED_TRACE(space);
    if (space == "s") {
      ASSERT_EQ(store->Set("s", "present", "x"), nullptr);
    }
    EXPECT_TRUE(fsutil::isNotExist(store->Get(space, "k").error()));
    EXPECT_TRUE(fsutil::isNotExist(store->LLen(space, "k").error()));
    EXPECT_TRUE(fsutil::isNotExist(store->LIndex(space, "k", 1).error()));
    EXPECT_TRUE(fsutil::isNotExist(store->LRange(space, "k", 1, 0, out)));
    EXPECT_TRUE(fsutil::isNotExist(store->LTrim(space, "k", 1)));
    EXPECT_TRUE(fsutil::isNotExist(store->Del(space, "k")));
    EXPECT_TRUE(fsutil::isNotExist(store->Age(space, "k").error()));
    EXPECT_TRUE(fsutil::isNotExist(store->RenameNX(space, "k", "j")));
  }
  EXPECT_TRUE(fsutil::isNotExist(store->Protect("nospace", "lock")));
  EXPECT_FALSE(std::filesystem::exists(dir / "nospace"));
}

TEST_F(StoreTest, SpacesAndTheirRemoval) {
  ASSERT_EQ(store->Set("a", "k", "1"), nullptr);
  ASSERT_EQ(store->RPush("b", "k", "1"), nullptr);
  ASSERT_EQ(store->Protect("b", "lock"), nullptr);
  writeFile(dir / "not-a-space", "x");
  auto spaces = store->Spaces();
  ASSERT_TRUE(spaces);
  std::sort(spaces->begin(), spaces->end());
  EXPECT_EQ(*spaces, (std::vector<std::string>{"a", "b"}));

  // The lock taken in "b" is still held, and this does not stop the removal. Removing a space that
  // is gone or was not there counts as success, so a cleanup can be repeated.
  EXPECT_EQ(store->DelSpace("b"), nullptr);
  EXPECT_EQ(store->DelSpace("b"), nullptr);
  EXPECT_EQ(store->DelSpace("never"), nullptr);
  EXPECT_EQ(*store->Spaces(), std::vector<std::string>{"a"});
  EXPECT_TRUE(std::filesystem::exists(dir / "not-a-space"));
}

// A recursive delete or a write must stay inside the store's folder.
TEST_F(StoreTest, NamesThatLeaveTheirFolderAreRefused) {
  writeFile(dir / "outside/keep", "x");
  // The inner store sits one folder down, so "." would hit its own root with the file keep, and
  // ".." the folder of the outer store; the checks at the end look for both.
  auto inner = FsAdapter::New(dir / "outside");
  ASSERT_TRUE(inner);
  FsAdapter& s = **inner;
  std::vector<std::string> out;
  // The length is given because the literal holds a NUL, at which a system call would end the path
  // and see just "a".
  const std::vector<std::string> names = {"", ".", "..", "a/b", "../outside", std::string("a\0b", 3)};
  for (const std::string& bad : names) {
    SCOPED_TRACE(bad);
    auto refused = [](const errors::Error& err) { return err && errors::rootCause(err) == ErrInvalidName; };
    EXPECT_TRUE(refused(s.DelSpace(bad)));
    EXPECT_TRUE(refused(s.MakeSpace(bad)));
    EXPECT_TRUE(refused(s.Set(bad, "k", "v")));
    EXPECT_TRUE(refused(s.Set("s", bad, "v")));
    EXPECT_TRUE(refused(s.SetNX("s", bad, "v")));
    EXPECT_TRUE(refused(s.RPush("s", bad, "v")));
    EXPECT_TRUE(refused(s.Get(bad, "k").error()));
    EXPECT_TRUE(refused(s.Del("s", bad)));
    EXPECT_TRUE(refused(s.Protect(bad, "lock")));
    // Key "k" does not exist here, so this passes because the name is checked before the file is
    // looked up.
    EXPECT_TRUE(refused(s.RenameNX("s", "k", bad)));
    EXPECT_TRUE(refused(s.LRange("s", bad, 1, 0, out)));
    EXPECT_TRUE(refused(s.Age(bad, "k").error()));
  }
  // A space keeps its own lock file under this name, so a key of that name would collide with it.
  EXPECT_TRUE(errors::rootCause(s.Set("s", ".lock", "v")) == ErrInvalidName);
  EXPECT_EQ(readFile(dir / "outside/keep"), "x");
  EXPECT_TRUE(std::filesystem::exists(dir.path()));
}

TEST_F(StoreTest, FilesAndFoldersArePrivate) {
  // With the mask at 0 the files get precisely the mode the store asks for; a usual mask would
  // hide a mode that is too wide. It is a setting of the whole process and is put back afterwards.
  const mode_t old = ::umask(0);
  ASSERT_EQ(store->SetNX("s", "nx", "v"), nullptr);
  ASSERT_EQ(store->Set("s", "set", "v"), nullptr);
  ASSERT_EQ(store->RPush("s", "list", "v"), nullptr);
  ASSERT_EQ(store->Protect("s", "lock"), nullptr);
  ASSERT_EQ(store->MakeSpace("made"), nullptr);
  ::umask(old);
  EXPECT_EQ(testutil::modeOf(dir / "s"), 0700u);
  EXPECT_EQ(testutil::modeOf(dir / "made"), 0700u);
  for (const char* f : {".lock", "nx", "set", "list", "lock"}) {
    EXPECT_EQ(testutil::modeOf(file(f)), 0600u) << f;
  }
  EXPECT_TRUE(fsutil::isExist(store->MakeSpace("made")));
}

TEST_F(StoreTest, AgeIsTheKeyFilesChangeTime) {
  ASSERT_EQ(store->Set("s", "k", "v"), nullptr);
  // The first entry is the access time, the second the modification time. The two differ, so the
  // result shows that Age reads the second, with its 500 nanoseconds kept.
  struct timespec times[2] = {{1000000000, 0}, {1626773412, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file("k").c_str(), times, 0), 0);
  auto age = store->Age("s", "k");
  ASSERT_TRUE(age);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(age->time_since_epoch()).count(),
            1626773412000000500);
}

TEST_F(StoreTest, ProtectInOneProcess) {
  ASSERT_EQ(store->Set("s", "k", "v"), nullptr);
  ASSERT_EQ(store->Protect("s", "lock"), nullptr);
  EXPECT_EQ(readFile(file("lock")), "");
  EXPECT_TRUE(fsutil::isExist(store->Protect("s", "lock")));
  // A second store object on the same folder is held off as well.
  FsAdapter second(dir.path());
  EXPECT_TRUE(fsutil::isExist(second.Protect("s", "lock")));
  // Just the store object that took the lock can release it; for another one, or a second time,
  // there is no lock to release.
  EXPECT_TRUE(fsutil::isNotExist(second.Unprotect("s", "lock")));
  ASSERT_EQ(store->Unprotect("s", "lock"), nullptr);
  EXPECT_TRUE(fsutil::isNotExist(store->Unprotect("s", "lock")));
  EXPECT_EQ(second.Protect("s", "lock"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(file("lock")));
  // Lock entries are told apart by space and key, not by their joined text.
  ASSERT_EQ(store->Set("ab", "c", "v"), nullptr);
  ASSERT_EQ(store->Set("a", "bc", "v"), nullptr);
  ASSERT_EQ(store->Protect("ab", "c"), nullptr);
  EXPECT_EQ(store->Protect("a", "bc"), nullptr);
}

TEST_F(StoreTest, ProtectAcrossProcesses) {
  ASSERT_EQ(store->Set("s", "k", "v"), nullptr);
  Child holder([&] {
    FsAdapter own(dir.path());
    if (own.Protect("s", "lock")) return 1;
    // The signal is sent once the lock is taken, and the pause keeps the process holding it, so
    // the parent cannot test too early.
    Child::signal();
    ::pause();
    return 0;
  });
  ASSERT_EQ(holder.await(), '.');
  EXPECT_TRUE(fsutil::isExist(store->Protect("s", "lock")));
  holder.kill();
  holder.wait();
  // The system frees the lock of a killed process at once.
  EXPECT_EQ(store->Protect("s", "lock"), nullptr);

  Child prober([&] {
    FsAdapter own(dir.path());
    // Status 7 stands for being held off, so it cannot be mixed up with a lock that was granted or
    // another error, which both give 1.
    return fsutil::isExist(own.Protect("s", "lock")) ? 7 : 1;
  });
  EXPECT_EQ(prober.wait(), 7);
}

// The store's lock is the whole-file lock of its folder's ".lock" file:
// another process cannot take it while it is held, and it is no space.
TEST_F(StoreTest, TheStoreLockHoldsOtherProcessesOff) {
  ASSERT_EQ(store->Set("s", "k", "v"), nullptr);
  const auto probe = [&] {
    Child prober([&] {
      // The child opens the file anew because flock belongs to an open file description: a
      // descriptor inherited from the parent would share its lock and show no conflict. Status 0
      // means the lock was free, 7 held, 1 something else.
      const int fd = ::open((dir / ".lock").c_str(), O_RDONLY);
      if (fd < 0) return 1;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
      return errno == EWOULDBLOCK ? 7 : 1;
    });
    return prober.wait();
  };
  {
    auto held = store->LockStore();
    ASSERT_TRUE(held) << errors::message(held.error());
    EXPECT_EQ(probe(), 7);
    // Operations on a space go on meanwhile.
    EXPECT_EQ(store->Set("s", "k", "w"), nullptr);
    EXPECT_EQ(store->Spaces().value(), std::vector<std::string>{"s"});
  }
  EXPECT_EQ(probe(), 0);
  struct stat st;
  ASSERT_EQ(::stat((dir / ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoreTest, ConcurrentPushesFromProcessesAndThreadsAllLand) {
  constexpr int kProcesses = 4, kThreads = 3, kEach = 40;
  std::vector<std::unique_ptr<Child>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<Child>([&, p] {
      FsAdapter own(dir.path());
      std::vector<std::thread> threads;
      std::atomic<int> failed{0};
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          for (int i = 0; i < kEach; ++i) {
            // Within a child three threads share one adapter, while the children have one each, so
            // pushes are tested against both kinds of rival. The text names process, thread and
            // round, which makes the 4 * 3 * 40 = 480 elements distinct.
            if (own.RPush("s", "k", fmt::format("p{}t{}i{}", p, t, i))) ++failed;
          }
        });
      }
      for (auto& t : threads) t.join();
      // An exit status holds 8 bits; at most 3 * 40 = 120 pushes can fail per child, so the count
      // fits.
      return failed.load();
    }));
  }
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);
  std::vector<std::string> all;
  ASSERT_EQ(store->LRange("s", "k", 1, 0, all), nullptr);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kProcesses * kThreads * kEach));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
}

// A writer killed at any moment leaves values that read cleanly: whole old
// or new raw values, and lists whose elements all decode but for a last
// one cut short.
TEST_F(StoreTest, KilledWritersLeaveReadableValues) {
  // Length and letter both follow from i, for example 1003 times "d" for 3, so a mix of two values
  // or a wrong place in the list can be seen.
  auto value = [](int i) { return std::string(1000 + i % 5000, static_cast<char>('a' + i % 26)); };
  for (int delay : {0, 1, 2, 5, 10, 20}) {
    SCOPED_TRACE(delay);
    std::filesystem::remove_all(dir / "s");
    Child writer([&] {
      FsAdapter own(dir.path());
      for (int i = 0;; ++i) {
        if (own.Set("s", "raw", value(i)) || own.RPush("s", "list", value(i))) return 1;
        // By now rounds 0 to 3 are finished, which is why at least 4 elements can be expected,
        // whatever the delay.
        if (i == 3) Child::signal();
      }
    });
    ASSERT_EQ(writer.await(), '.');
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    writer.kill();
    EXPECT_EQ(writer.wait(), -1);

    auto raw = store->Get("s", "raw");
    ASSERT_TRUE(raw) << errors::message(raw.error());
    ASSERT_FALSE(raw->empty());
    EXPECT_EQ(*raw, std::string(raw->size(), raw->front()));
    auto count = store->LLen("s", "list");
    ASSERT_TRUE(count) << errors::message(count.error());
    EXPECT_GE(*count, 4);
    std::vector<std::string> elements;
    // The last element is left out as it may be cut short. With a count of at least 4 the stop is
    // 3 or more and cannot become 0, which would mean to the end.
    errors::Error err = store->LRange("s", "list", 1, *count - 1, elements);
    EXPECT_EQ(err, nullptr) << errors::message(err);
    for (std::size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(elements[i], value(static_cast<int>(i)));
    // The next writer goes on where the killed one stopped.
    EXPECT_EQ(store->Set("s", "raw", "after"), nullptr);
    EXPECT_EQ(*store->Get("s", "raw"), "after");
  }
}

TEST_F(StoreTest, AppenderWritesWhatRPushWrites) {
  {
    auto appender = store->OpenAppender("s", "bulk");
    ASSERT_TRUE(appender);
    for (const char* e : {"a", "bb", "ccc"}) ASSERT_EQ((*appender)->push(e), nullptr);
    ASSERT_EQ((*appender)->sync(), nullptr);
  }
  for (const char* e : {"a", "bb", "ccc"}) ASSERT_EQ(store->RPush("s", "single", e), nullptr);
  EXPECT_EQ(readFile(file("bulk")), readFile(file("single")));
  {
    // A reopened appender goes on in the existing list and puts the LF before its first element,
    // as RPush does.
    auto appender = store->OpenAppender("s", "bulk");
    ASSERT_TRUE(appender);
    ASSERT_EQ((*appender)->push("dddd"), nullptr);
    ASSERT_EQ((*appender)->sync(), nullptr);
  }
  EXPECT_EQ(readFile(file("bulk")), "1\nYQ==\nYmI=\nY2Nj\nZGRkZA==");
  ASSERT_EQ(store->Set("s", "raw", "x"), nullptr);
  EXPECT_EQ(store->OpenAppender("s", "raw").error(), ErrUnsupportedType);
}

}  // namespace
}  // namespace zv::zvuploader::fsadapter
