/*
 * Runs the job builder against small folder trees and manifests and compares what ends up in the
 * stored job. A typical test makes a tree below a temporary folder, imports paths or a manifest,
 * calls Build and reads the task list back out of the store. Failures tied to one path are
 * gathered in a list while the import goes on, whereas an unreadable folder or a bad manifest row
 * ends it at once. The last two tests need no store and check error texts and name rules directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "lib/fsutil/fsutil.h"
#include "zvuploader/jobrepo/jobtest.h"
#include "zvuploader/manifest/manifest.h"

namespace zv::zvuploader::jobrepo {
namespace {

using jobtest::RepoTest;
using testutil::readFile;
using testutil::writeFile;

class BuilderTest : public RepoTest {
 protected:
  // Entries: "d:path" folder, "f:path" file, "l:path>target" symbolic link, "p:path" named pipe.
  void makeTree(const std::vector<std::string>& entries) {
    for (const auto& e : entries) {
      const std::string rest = e.substr(2);
      const std::string at = local / rest;
      switch (e[0]) {
        case 'd': std::filesystem::create_directories(at); break;
        case 'f': writeFile(at, "abc"); break;
        case 'p':
          std::filesystem::create_directories(std::filesystem::path(at).parent_path());
          ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
          break;
        case 'l': {
          // The text before ">" is placed below local, but the target is stored as written, so a
          // relative target such as "a" is resolved from the link's own folder.
          const auto gt = rest.find('>');
          std::filesystem::create_symlink(rest.substr(gt + 1), local / rest.substr(0, gt));
          break;
        }
      }
    }
  }
  std::string rel(const std::string& path) {
    if (path == local.path()) return ".";
    // The added slash keeps a sibling such as "<local>2/x" from passing as a path below local; a
    // path outside local comes back unchanged.
    return path.rfind(local.path() + "/", 0) == 0 ? path.substr(local.path().size() + 1) : path;
  }
  // "f <root> <path>" or "d <root> <path>" per stored task, roots relative to local.
  std::set<std::string> tasksOf(const std::string& id) {
    // The set drops the order of the tasks, so cases can list them freely; the index stored in a
    // task is compared with its place in the list instead.
    std::set<std::string> out;
    auto n = store->LLen(id, "tasks");
    if (!n) return out;
    for (std::int64_t i = 1; i <= *n; ++i) {
      auto task = decodeTask(*store->LIndex(id, "tasks", i));
      EXPECT_EQ(task->Index, i);
      out.insert(std::string(task->IsDir ? "d " : "f ") + rel(task->Root) + " " + task->Path);
    }
    return out;
  }
  std::set<std::string> failuresOf(const errors::Error& err) {
    std::set<std::string> out;
    if (!err) return out;
    const ErrImportFailures* list = importFailures(err);
    EXPECT_NE(list, nullptr) << errors::message(err);
    if (!list) return out;
    for (const auto& f : list->List) {
      std::string text = f.message();
      const auto at = text.find(local.path());
      if (at != std::string::npos) text.replace(at, local.path().size(), "<local>");
      out.insert(rel(f.Path) + ": " + text);
    }
    return out;
  }
};

// A given path is split at its last name: "data/run" gets root "data" and its files are stored as
// "run/x.txt". With a trailing slash the root is the folder itself, so "run/" stores "x.txt". A
// file found twice is reported the second time, and the first task stays.
TEST_F(BuilderTest, WalksAndPathsBecomeTasks) {
  const std::string longName(255, 'n');
  struct Case {
    const char* name;
    std::vector<std::string> tree;
    std::vector<std::string> imports;  // below local; a trailing "/" kept
    std::set<std::string> tasks;
    std::set<std::string> failures;
    std::vector<std::string> warnings;  // below local
  };
  // A walked folder that yields nothing becomes a folder task. That is why "run" is stored as one
  // when its single file was already added or has a refused name, and why "a" holding an empty "b"
  // gives "a/b" alone. An empty folder given as "run/" is the root itself, has no path below it
  // and gives no task. A badly named folder is refused with its contents, so "in.txt" is in
  // neither set.
  const std::vector<Case> cases = {
      {"same file twice", {"f:run/x.txt"}, {"run/x.txt", "run/x.txt"}, {"f run x.txt"},
       {"run/x.txt: file or folder already added"}, {}},
      {"folder, then a file in it", {"f:run/x.txt"}, {"run", "run/x.txt"}, {"f . run/x.txt"},
       {"run/x.txt: file or folder already added"}, {}},
      {"file, then its folder", {"f:run/x.txt"}, {"run/x.txt", "run"}, {"f run x.txt", "d . run"},
       {"run/x.txt: file or folder already added"}, {}},
      {"symbolic link given", {"f:t.txt", "l:link>t.txt"}, {"link"}, {}, {}, {"Skipped symbolic link: link"}},
      {"symbolic link in a walk", {"f:run/a", "l:run/link>a"}, {"run"}, {"f . run/a"}, {},
       {"Skipped symbolic link: run/link"}},
      {"named pipe in a walk", {"f:run/a", "p:run/pipe"}, {"run"}, {"f . run/a"}, {},
       {"Skipped special file: run/pipe"}},
      {"missing path", {"f:a.txt"}, {"nope", "a.txt"}, {"f . a.txt"},
       {"nope: lstat <local>/nope: No such file or directory"}, {}},
      {"empty folder", {"d:run/empty"}, {"run/empty"}, {"d run empty"}, {}, {}},
      {"empty folder in an empty folder", {"d:a/b"}, {"a"}, {"d . a/b"}, {}, {}},
      {"empty folder beside a file with its name as prefix", {"d:run/x", "f:run/xy"}, {"run"},
       {"d . run/x", "f . run/xy"}, {}, {}},
      {"empty folder, badly named folder, file", {"d:run/e", "f:run/bad name/in.txt", "f:run/z.txt"}, {"run"},
       {"d . run/e", "f . run/z.txt"}, {"run/bad name: folder name contains invalid character"}, {}},
      {"contents of a folder written with a trailing slash", {"f:run/x.txt", "f:run/sub/y.txt"}, {"run/"},
       {"f run x.txt", "f run sub/y.txt"}, {}, {}},
      {"empty folder written with a trailing slash", {"d:run"}, {"run/"}, {}, {}, {}},
      {"badly named folder given", {"f:bad name/x"}, {"bad name"}, {},
       {"bad name: folder name contains invalid character"}, {}},
      {"file names of 255 characters", {"f:run/" + longName}, {"run"}, {"f . run/" + longName}, {}, {}},
      {"file names hold anything but a slash", {"f:run/na me!\xc3\xa9.txt"}, {"run"},
       {"f . run/na me!\xc3\xa9.txt"}, {}, {}},
      {"a file name that is not UTF-8", {"f:run/\xff.txt"}, {"run"}, {"d . run"},
       {"run/\xff.txt: file name contains invalid character"}, {}},
      {"single file", {"f:data/run/x.txt"}, {"data/run/x.txt"}, {"f data/run x.txt"}, {}, {}},
      {"folder", {"f:data/run/x.txt", "f:data/run/deep/er/y"}, {"data/run"},
       {"f data run/x.txt", "f data run/deep/er/y"}, {}, {}},
      {"spelled with extra slashes", {"f:data/run/x.txt"}, {"data//run"}, {"f data run/x.txt"}, {}, {}},
  };
  Repo repo = open();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(local.path());
    std::filesystem::create_directories(local.path());
    makeTree(c.tree);
    auto b = builder(repo, "walk" + std::to_string(n++));
    std::vector<std::string> paths;
    for (const auto& p : c.imports) paths.push_back(local / p);
    const errors::Error err = b->ImportFilepaths(paths, {{"k", "v"}});
    EXPECT_EQ(failuresOf(err), c.failures);
    for (const auto& w : c.warnings) {
      // The local path goes in after the first ": ", so "Skipped symbolic link: link" is looked up
      // as "WARN Skipped symbolic link: <local>/link".
      const auto colon = w.find(": ");
      EXPECT_TRUE(log.has("WARN " + w.substr(0, colon + 2) + (local / w.substr(colon + 2)))) << w;
    }
    ASSERT_TRUE(b->Build());
    EXPECT_EQ(tasksOf(b->ID()), c.tasks);
  }
}

TEST_F(BuilderTest, BuildStoresTheTasksAndTheCounts) {
  makeTree({"f:run/a.txt", "d:run/empty"});
  // makeTree left "abc" in a.txt; it now holds 5 bytes, and with 3 in b.txt the size is 8. The
  // empty folder becomes a third task but adds nothing to the file count or the size.
  writeFile(local / "run/a.txt", "12345");
  writeFile(local / "b.txt", "123");
  Repo repo = open();
  auto b = builder(repo, "exact");
  ASSERT_EQ(b->ImportFilepaths({local / "b.txt"}, {{"sample", "s1"}, {"kind", "x"}}), nullptr);
  ASSERT_EQ(b->ImportFilepaths({local / "run/a.txt", local / "run/empty"}, {}), nullptr);
  EXPECT_EQ(b->Files(), 2);
  EXPECT_EQ(b->Size(), 8);
  b->SetUploadWorkers(3);
  auto job = b->Build();
  ASSERT_TRUE(job) << errors::message(job.error());
  const std::string root = local.path();
  // The stored form is compared byte for byte. Metadata keys are in sorted order although "sample"
  // was passed before "kind", missing metadata is an empty object, and the index goes on counting
  // across both import calls.
  const std::vector<std::string> want = {
      "{\"index\":1,\"is_dir\":false,\"root\":\"" + root + "\",\"path\":\"b.txt\",\"metadata\":{\"kind\":\"x\",\"sample\":\"s1\"}}",
      "{\"index\":2,\"is_dir\":false,\"root\":\"" + root + "/run\",\"path\":\"a.txt\",\"metadata\":{}}",
      "{\"index\":3,\"is_dir\":true,\"root\":\"" + root + "/run\",\"path\":\"empty\",\"metadata\":{}}",
  };
  std::vector<std::string> got;
  // A stop of 0 reads to the end of the list.
  ASSERT_EQ(store->LRange((*job)->ID(), "tasks", 1, 0, got), nullptr);
  EXPECT_EQ(got, want);
  EXPECT_EQ(readFile(file((*job)->ID(), "tasks")).substr(0, 2), "1\n");
  auto info = (*job)->Info();
  EXPECT_EQ(info->Files, 2);
  EXPECT_EQ(info->Size, 8);
  EXPECT_EQ(info->UploadWorkers, 3);
  EXPECT_EQ(readFile(file((*job)->ID(), "status")), "0\npending");
  EXPECT_TRUE(log.has("INFO Job created with 2 files (8 bytes) to upload"));
}

TEST_F(BuilderTest, AnUnreadableFolderStopsTheImport) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  makeTree({"f:run/a", "f:run/locked/b"});
  ASSERT_EQ(::chmod((local / "run/locked").c_str(), 0), 0);
  Repo repo = open();
  auto b = builder(repo, "locked");
  const errors::Error err = b->ImportFilepaths({local / "run"}, {});
  ASSERT_NE(err, nullptr);
  // No failure list is behind this error, so a caller can tell an import that was cut off from one
  // that merely left out some paths.
  EXPECT_EQ(importFailures(err), nullptr);
  EXPECT_EQ(errors::message(err), "open " + (local / "run/locked") + ": Permission denied");
}

TEST_F(BuilderTest, TheFileLimitStopsTheImport) {
  testutil::TempDir fast("zv-upload", testutil::fastTempBase());
  std::filesystem::create_directories(fast / "many");
  // The loop runs to kMaxFiles inclusive and so makes one file more than the limit. The import has
  // to stop at that extra file, with the count left at exactly kMaxFiles.
  for (int i = 0; i <= kMaxFiles; ++i) {
    int fd = ::open((fast / ("many/" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  Repo repo = open();
  auto b = builder(repo, "many");
  EXPECT_EQ(b->ImportFilepaths({fast / "many"}, {}), ErrMaxFilesLimit);
  EXPECT_EQ(b->Files(), kMaxFiles);
  EXPECT_EQ(errors::message(ErrMaxFilesLimit), "max files limit reached");
}

TEST_F(BuilderTest, ManifestRowsBringTheirMetadata) {
  makeTree({"f:data/x.txt", "f:data/set/y.txt", "f:elsewhere.txt"});
  // Relative rows name paths below local, where the manifest itself lies; the last row is
  // absolute. The quotes keep the comma inside "a, b", and a row ending in a comma gives "note" an
  // empty value rather than no entry. A folder row hands its metadata to the file found in it.
  writeFile(local / "list.csv",
            "path,sample,note\n"
            "data/x.txt,s1,\"a, b\"\n"
            "data/set,s2,\n" +
                (local / "elsewhere.txt") + ",s3,abs\n");
  Repo repo = open();
  auto b = builder(repo, "manifest");
  ASSERT_EQ(b->ImportFromManifest(local / "list.csv"), nullptr);
  EXPECT_TRUE(log.has("INFO Importing from manifest: " + (local / "list.csv")));
  auto job = *b->Build();
  std::map<std::string, Metadata> byPath;
  for (std::int64_t i = 1; i <= *job->CountTasks(); ++i) {
    auto task = decodeTask(*store->LIndex(job->ID(), "tasks", i));
    byPath[rel(task->Root) + "|" + task->Path] = task->Metadata;
  }
  EXPECT_EQ(byPath, (std::map<std::string, Metadata>{
                        {"data|x.txt", {{"sample", "s1"}, {"note", "a, b"}}},
                        {"data|set/y.txt", {{"sample", "s2"}, {"note", ""}}},
                        {".|elsewhere.txt", {{"sample", "s3"}, {"note", "abs"}}},
                    }));
}

TEST_F(BuilderTest, ManifestFailuresStopTheImport) {
  makeTree({"f:a.txt", "f:b.txt"});
  struct Case {
    const char* name;
    std::string manifest;
    std::string err;
    std::int64_t tasksBefore;  // rows imported before the failure
  };
  const std::vector<Case> cases = {
      {"empty path", "path,k\na.txt,1\n,2\nb.txt,3\n", "manifest row on line 3 has an empty path", 1},
      {"too long a value", "path,k\na.txt," + std::string(301, 'v') + "\n",
       "metadata value cannot be longer then 300 bytes", 0},
      {"bad quoting", "path,k\na.txt,1\nb.txt,x\"y\n", "record on line 3: bare \" in non-quoted-field", 1},
      {"no metadata column", "path\na.txt\n", "at least one metadata column required", 0},
  };
  Repo repo = open();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(local / "list.csv", c.manifest);
    auto b = builder(repo, "failing" + std::to_string(n++));
    EXPECT_EQ(errors::message(b->ImportFromManifest(local / "list.csv")), c.err);
    ASSERT_TRUE(b->Build());
    EXPECT_EQ(tasksOf(b->ID()).size(), static_cast<std::size_t>(c.tasksBefore));
  }
  // The byte 0xef announces a longer UTF-8 sequence, but the "v" after it cannot continue one.
  writeFile(local / "latin1.csv", "path,k\nna\xefve.txt,1\n");
  auto b = builder(repo, "latin1");
  EXPECT_EQ(b->ImportFromManifest(local / "latin1.csv"), manifest::ErrNotUTF8);
}

// A task the store could not read back would leave a job that never ends.
TEST_F(BuilderTest, ATaskTooLargeForTheStoreIsRefusedNamingTheFile) {
  makeTree({"f:big.txt", "f:small.txt"});
  std::string header = "path", row = "big.txt", small = "small.txt";
  // A value of 300 bytes is still allowed on its own, so what gets refused is the sum: 200 of them
  // make 60000 bytes before keys and JSON punctuation.
  for (int i = 0; i < 200; ++i) {
    header += ",key" + std::to_string(i);
    row += "," + std::string(300, 'v');
    small += ",v";
  }
  writeFile(local / "list.csv", header + "\n" + row + "\n" + small + "\n");
  Repo repo = open();
  auto b = builder(repo, "large");
  const errors::Error err = b->ImportFromManifest(local / "list.csv");
  // Unlike a bad row, this failure is collected, so the small row after it is still imported.
  EXPECT_EQ(failuresOf(err), std::set<std::string>{"big.txt: too long to be stored as a task"});
  EXPECT_EQ(b->Files(), 1);
  auto job = *b->Build();
  EXPECT_EQ(*job->CountTasks(), 1);
  EXPECT_TRUE(job->Start() == nullptr && job->NextTask().ok());
}

TEST(ImportFailures, Texts) {
  const ErrImportFail bare{"/x", nullptr}, added{"/x", ErrAlreadyAdded};
  EXPECT_EQ(bare.message(), "import fail");
  EXPECT_EQ(added.message(), "file or folder already added");
  ErrImportFailures list;
  list.Add("/a", ErrInvalidFileName);
  list.Merge({{"/b", ErrInvalidFolderName}});
  EXPECT_EQ(list.message(), "import failures");
  ASSERT_EQ(list.List.size(), 2u);
  EXPECT_EQ(list.List[1].Path, "/b");
}

TEST(NameRules, FilesAndFolders) {
  struct Case {
    std::string name;
    bool file, folder;
  };
  // Both rules share a length of 1 to 255 characters, valid UTF-8 and no slash; a folder name also
  // refuses the blank and the letters outside ASCII in this table.
  const std::vector<Case> cases = {
      {"a.txt", true, true},
      {"my-data_1.2", true, true},
      {"with blank", true, false},
      {"na\xc3\xafve", true, false},
      {"", false, false},
      {"a/b", false, false},
      {std::string(255, 'x'), true, true},
      {std::string(256, 'x'), false, false},
      {[] {
         // Each round adds one character of two bytes, giving 510 bytes but 255 characters: the
         // length limit counts characters, or this file name would be refused.
         std::string s;
         for (int i = 0; i < 255; ++i) s += "\xc3\xa9";
         return s;
       }(),
       true, false},
      {"\xff", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validFileName(c.name), c.file);
    EXPECT_EQ(validFolderName(c.name), c.folder);
  }
}

}  // namespace
}  // namespace zv::zvuploader::jobrepo
