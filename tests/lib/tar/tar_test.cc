// Archives made by the writer, read back by the system's tar (and gzip): the
// member list with modes, owners, sizes and times, and every byte of the
// contents; and the misuses the writer refuses.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/tar/tar.h"

namespace zv::tar {
namespace {

namespace fs = std::filesystem;

// Runs a shell command, giving its standard output; fails the test on a bad status.
std::string shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  // pclose waits for the shell to end and gives its wait status, so it comes after the output has
  // been read to its end.
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return out;
}

// Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TarTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's directory;
  // remove_all clears what an earlier process with the same id may have left.
  TarTest() : dir(fs::temp_directory_path() / ("zv-tar-test-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    // Archives are written to dir itself and unpacked into x, so extracted members never mix with
    // them.
    fs::create_directories(dir / "x");
  }
  ~TarTest() override { fs::remove_all(dir); }

  // The stream is closed on return, so the bytes are in the file before a command reads it.
  void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }

  fs::path dir;
};

struct Member {
  std::string name;
  std::string content;
};

std::vector<Member> members() {
  std::string big(70000, '\0');
  // The pattern shifts by one every 251 bytes, so it does not line up with 512-byte blocks: byte 0
  // is 0 and byte 512 is 2. A swapped or repeated neighbouring block would therefore change the
  // contents.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  return {
      {"speed_test", "N/A"},
      {"empty", ""},
      // Exactly one block, then one byte more than one: the padding's two edges.
      {"block", std::string(512, 'b')},
      {"block_and_one", std::string(513, 'c')},
      {"binary", big},
      {std::string(100, 'n'), "the longest name"},
  };
}

std::string archive(const std::vector<Member>& list) {
  std::string out;
  Writer w(appendTo(out));
  for (const auto& m : list) {
    // The size is declared before any content, and the two writes below must add up to exactly
    // that many bytes.
    EXPECT_EQ(w.writeHeader({m.name, 0600, static_cast<std::int64_t>(m.content.size())}), nullptr);
    // In two writes, as a member made of several pieces is.
    const std::size_t half = m.content.size() / 2;
    // "N/A" goes in as 1 byte and then 2; for the empty member both writes are empty and must
    // still succeed.
    EXPECT_EQ(w.write(std::string_view(m.content).substr(0, half)), nullptr);
    EXPECT_EQ(w.write(std::string_view(m.content).substr(half)), nullptr);
  }
  EXPECT_EQ(w.close(), nullptr);
  return out;
}

TEST_F(TarTest, TheSystemsTarListsAndExtractsEveryMember) {
  const auto list = members();
  const std::string tarBytes = archive(list);
  EXPECT_EQ(tarBytes.size() % 512, 0u);
  writeFile(dir / "a.tar", tarBytes);

  std::string expected;
  for (const auto& m : list) {
    // The headers give no owner or time, so tar lists owner 0/0 and the epoch; mode 0600 shows as
    // -rw-------.
    expected += "-rw------- 0/0 " + std::to_string(m.content.size()) + " 1970-01-01 00:00 " + m.name + "\n";
  }
  // tar pads its columns to line them up; awk prints the six fields with single blanks between
  // them. UTC keeps the epoch from showing as another hour or day.
  const std::string listing = shell("TZ=UTC tar --numeric-owner --utc -tvf " + (dir / "a.tar").string() +
                                    " | awk '{print $1, $2, $3, $4, $5, $6}'");
  EXPECT_EQ(listing, expected);

  shell("tar -xf " + (dir / "a.tar").string() + " -C " + (dir / "x").string());
  for (const auto& m : list) {
    SCOPED_TRACE(m.name.substr(0, 20));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 70000 binary bytes.
    EXPECT_TRUE(readFile(dir / "x" / m.name) == m.content);
  }
}

TEST_F(TarTest, AGzipStreamOfTheArchiveIsReadBackWhole) {
  const auto list = members();
  const std::string tarBytes = archive(list);
  std::string gz;
  GzipWriter g(appendTo(gz));
  // In pieces, to cross the compressor's output buffer more than once.
  for (std::size_t at = 0; at < tarBytes.size(); at += 10000) {
    ASSERT_EQ(g.write(std::string_view(tarBytes).substr(at, 10000)), nullptr);
  }
  // The gzip stream is complete only after close, so gz is not looked at before it.
  ASSERT_EQ(g.close(), nullptr);
  EXPECT_LT(gz.size(), tarBytes.size());
  writeFile(dir / "a.tar.gz", gz);

  EXPECT_TRUE(shell("gzip -dc " + (dir / "a.tar.gz").string()) == tarBytes);
  shell("tar -xzf " + (dir / "a.tar.gz").string() + " -C " + (dir / "x").string());
  EXPECT_EQ(readFile(dir / "x" / "speed_test"), "N/A");
  // Index 4 is the "binary" entry of members(); a change of order there has to be followed here.
  EXPECT_TRUE(readFile(dir / "x" / "binary") == list[4].content);
}

TEST(TarWriterTest, RefusesWhatWouldMakeABrokenArchive) {
  struct Case {
    std::string name;
    std::function<errors::Error(Writer&)> misuse;
  };
  // Only the last call of each case is judged; the calls before it just bring the writer into the
  // state needed. The limits are the first values refused: members() holds an accepted name of 100
  // bytes, and 2^33 is the first size that the 11 octal digits of a tar header's size field cannot
  // hold.
  const std::vector<Case> cases = {
      {"more bytes than the size", [](Writer& w) {
         (void)w.writeHeader({"a", 0600, 2});
         return w.write("abc");
       }},
      {"a header before the last member is complete", [](Writer& w) {
         (void)w.writeHeader({"a", 0600, 2});
         (void)w.write("a");
         return w.writeHeader({"b", 0600, 0});
       }},
      {"closing before the last member is complete", [](Writer& w) {
         (void)w.writeHeader({"a", 0600, 2});
         return w.close();
       }},
      {"a name longer than 100 bytes", [](Writer& w) { return w.writeHeader({std::string(101, 'n'), 0600, 0}); }},
      {"an empty name", [](Writer& w) { return w.writeHeader({"", 0600, 0}); }},
      {"a size of 8 GiB", [](Writer& w) { return w.writeHeader({"a", 0600, std::int64_t{1} << 33}); }},
      {"a member after the end", [](Writer& w) {
         (void)w.close();
         return w.writeHeader({"a", 0600, 0});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    Writer w(appendTo(out));
    EXPECT_NE(c.misuse(w), nullptr);
  }
}

TEST(TarWriterTest, ASinkFailureIsReturned) {
  const auto failing = [](std::string_view) -> errors::Error { return errors::New("disk full"); };
  Writer w(failing);
  const auto err = w.writeHeader({"a", 0600, 1});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->message(), "disk full");
  GzipWriter g(failing);
  (void)g.write(std::string(100000, 'x'));
  // The result of the write is ignored because 100000 equal bytes compress to very little, which
  // the compressor may still hold back. By close the sink must have been called, so its error has
  // to appear here.
  const auto closed = g.close();
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->message(), "disk full");
}

}  // namespace
}  // namespace zv::tar
