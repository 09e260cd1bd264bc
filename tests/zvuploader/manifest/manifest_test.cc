/*
 * Feeds small CSV texts to the manifest parser and compares the rows and failures that come back.
 * Most of it is one table: the text is written to a file, read to its end by a helper that
 * flattens rows and errors into strings, and matched with the expected list. The remaining tests
 * look at the UTF-8 check of the first 100 bytes, at paths that are not regular files, and at the
 * error values themselves.
 */
#include "zvuploader/manifest/manifest.h"

#include <gtest/gtest.h>

#include "lib/fsutil/fsutil.h"
#include "zvuploader/testutil/testutil.h"

namespace zv::zvuploader::manifest {
namespace {

using testutil::TempDir;
using testutil::writeFile;

// Rows as "path|k=v|k=v" with paths below the manifest's folder shown as
// "<dir>/...", then "!" and the failure text when reading stopped.
std::vector<std::string> readAll(const std::string& path, const std::string& dir) {
  std::vector<std::string> out;
  auto parser = Parser::NewParser(path);
  if (!parser) {
    // A failure to open and a failure in a later row get the same mark, so a case does not say
    // which of the two calls refused the text.
    out.push_back("!" + errors::message(parser.error()));
    return out;
  }
  while (true) {
    auto row = (*parser)->Next();
    if (!row) {
      // A normal end adds nothing, so a lone header gives an empty list. An empty file is
      // different: it is a failure before the first row and shows as !EOF.
      if (!fsutil::isEndOfInput(row.error())) out.push_back("!" + errors::message(row.error()));
      return out;
    }
    // A match at position 0 means that the path starts with the folder. Replacing it keeps the
    // random temp name out of the expected rows.
    std::string line = row->path.rfind(dir, 0) == 0 ? "<dir>" + row->path.substr(dir.size()) : row->path;
    for (const auto& [k, v] : row->metadata) line += "|" + k + "=" + v;
    out.push_back(line);
  }
}

TEST(Manifest, Fixtures) {
  TempDir dir;
  // Header line and slash take 8 bytes and these 99 letters reach byte 107, so a bad byte after
  // the comma is the 109th, outside the sample.
  std::string ascii99(99, 'x');
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"empty", "", {"!EOF"}},
      {"header only", "path,sample\n", {}},
      {"one column", "path\n/a\n", {"!at least one metadata column required"}},
      {"dot in a key", "path,a.b\n", {"!characters . and $ not allowed in metadata keys"}},
      {"dollar in a key", "path,$b\n", {"!characters . and $ not allowed in metadata keys"}},
      {"dot in the path column", "file.path,k\n", {"!characters . and $ not allowed in metadata keys"}},
      {"key of 101 bytes", "path," + std::string(101, 'k') + "\n", {"!metadata key cannot be longer then 100 bytes"}},
      {"key of 100 bytes", "path," + std::string(100, 'k') + "\n/a,v\n", {"/a|" + std::string(100, 'k') + "=v"}},
      {"value of 301 bytes in the fifth row",
       "path,k\n/1,a\n/2,b\n/3,c\n/4,d\n/5," + std::string(301, 'v') + "\n",
       {"/1|k=a", "/2|k=b", "/3|k=c", "/4|k=d", "!metadata value cannot be longer then 300 bytes"}},
      {"value of 300 bytes", "path,k\n/1," + std::string(300, 'v') + "\n", {"/1|k=" + std::string(300, 'v')}},
      {"relative and absolute paths", "path,k\ndata/x.txt,1\n/abs/y,2\n../up/z,3\n",
       {"<dir>/data/x.txt|k=1", "/abs/y|k=2", "!" }},
      {"empty path", "path,k\n/a,1\n,2\n", {"/a|k=1", "!manifest row on line 3 has an empty path"}},
      {"quoted value with a comma and a line break", "path,k,l\n/a,\"x, y\nz\",\"say \"\"hi\"\"\"\n",
       {"/a|k=x, y\nz|l=say \"hi\""}},
      {"blanks belong to fields", "path, k \n/a, v \n", {"/a| k = v "}},
      {"CRLF and empty lines", "path,k\r\n\r\n/a,1\r\n\n/b,\r\n", {"/a|k=1", "/b|k="}},
      {"last line without LF", "path,k\n/a,1", {"/a|k=1"}},
      {"a key twice keeps the later column", "path,k,k\n/a,1,2\n", {"/a|k=2"}},
      {"one field fewer", "path,k,l\n/a,1\n", {"!record on line 2: wrong number of fields"}},
      {"one field more", "path,k\n/a,1,2\n", {"!record on line 2: wrong number of fields"}},
      {"bare quote", "path,k\n/a,x\"y\n", {"!record on line 2: bare \" in non-quoted-field"}},
      {"text after a closing quote", "path,k\n/a,\"x\"y\n", {"!record on line 2: extraneous or missing \" in quoted-field"}},
      {"unclosed quote", "path,k\n/a,\"xy\n", {"!record on line 2: extraneous or missing \" in quoted-field"}},
      {"100th byte inside a two-byte character", "path,k\n/" + std::string(90, 'a') + ",\xc3\xa9\n",
       {"/" + std::string(90, 'a') + "|k=\xc3\xa9"}},
      {"Latin-1 in the first 100 bytes", "path,k\n/na\xefve,1\n", {"!not UTF-8 encoding"}},
      {"Latin-1 after the first 100 bytes", "path,k\n/" + ascii99 + ",\xe9\n", {"/" + ascii99 + "|k=\xe9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "list.csv", c.content);
    auto rows = readAll(dir / "list.csv", dir.path());
    // The third path climbs out of the temp folder, so its result depends on where that folder
    // lies and is worked out here; the lone mark in the table only holds its place.
    if (std::string(c.name) == "relative and absolute paths") {
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows[0], c.rows[0]);
      EXPECT_EQ(rows[1], c.rows[1]);
      EXPECT_EQ(rows[2], std::filesystem::path(dir.path()).parent_path().string() + "/up/z|k=3");
      continue;
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(Manifest, TheSampleTestCountsWholeCharacters) {
  // The 100th byte opens a two-byte character: valid at the cut.
  std::string cut = "path,k\n/" + std::string(91, 'a') + "\xc3\xa9,1\n";
  // Header line, slash and 91 letters make 99 bytes. The assertion guards that sum against an edit
  // of the text.
  ASSERT_EQ(cut.substr(0, 100).back(), '\xc3');
  TempDir dir;
  writeFile(dir / "cut.csv", cut);
  EXPECT_TRUE(Parser::NewParser(dir / "cut.csv").ok());
  // The flag allows a character cut off at the end of the text. It does not excuse a wrong second
  // byte, as the bracket after \xc3 shows.
  EXPECT_TRUE(validUTF8("\xc3", true));
  EXPECT_FALSE(validUTF8("\xc3", false));
  EXPECT_FALSE(validUTF8("\xc3(", true));
  EXPECT_FALSE(validUTF8("\xed\xa0\x80"));  // a surrogate
  EXPECT_TRUE(validUTF8("\xf0\x9f\x98\x80"));
}

TEST(Manifest, NotARegularFile) {
  TempDir dir;
  auto folder = Parser::NewParser(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(errors::message(folder.error()), "not a regular file");
  auto missing = Parser::NewParser(dir / "none.csv");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(fsutil::isNotExist(missing.error()));
  writeFile(dir / "latin.csv", "path,k\n/\xe9,1\n");
  // Compared with the error value itself, where the table compares texts, so callers can test for
  // this one by equality.
  EXPECT_EQ(Parser::NewParser(dir / "latin.csv").error(), ErrNotUTF8);
}

}  // namespace
}  // namespace zv::zvuploader::manifest
