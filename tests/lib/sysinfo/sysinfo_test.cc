/*
 * Checks how byte counts become short texts in decimal units, how a snapshot of the host is filled
 * in, and how it prints as one line. The snapshot maps text keys to text values, and its memory
 * figures have the same form as the size texts. The host name comes from a function passed in, so
 * a test can choose the name or make the lookup fail.
 */
#include "lib/sysinfo/sysinfo.h"

#include <cstdint>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

namespace zv::sysinfo {
namespace {

TEST(SizeTextTest, DecimalUnits) {
  struct Case {
    std::uint64_t bytes;
    const char* want;
  };
  // Below ten of a unit one decimal is shown, from ten on none: 1536 gives "1.5 kB" and 15360
  // gives "15 kB". Plain bytes have no decimal at all.
  const Case cases[] = {
      {0, "0 B"},
      {7, "7 B"},
      {9, "9 B"},
      {10, "10 B"},
      {999, "999 B"},
      {1000, "1.0 kB"},
      {1536, "1.5 kB"},
      {15360, "15 kB"},
      {999999, "1000 kB"},  // the unit is chosen before rounding
      {1000000, "1.0 MB"},
      {std::numeric_limits<std::uint64_t>::max(), "18 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeText(c.bytes), c.want) << c.bytes;
}

TEST(SysInfoTest, OneLineForm) {
  const SysInfo info = {
      {"host.name", "box"},     {"host.os", "linux"},     {"host.arch", "amd64"},
      {"host.lang", "C++20"},   {"host.cpus", "8"},       {"mem.used", "1.5 MB"},
      {"mem.total", "12 MB"},   {"mem.heap.used", "1.5 MB"}, {"mem.heap.total", "3.0 MB"},
  };
  EXPECT_EQ(String(info),
            "Host:box | OS:linux | Arch:amd64 | Lang:C++20 | CPUs:8 | Mem:1.5 MB/12 MB | Heap:1.5 MB/3.0 MB");
}

TEST(SysInfoTest, UnreadableHostNameIsEmpty) {
  // An empty optional stands for a failed lookup; the line must still print, with nothing after
  // "Host:".
  const SysInfo info = GetSysInfo([] { return std::optional<std::string>(); });
  EXPECT_EQ(info.at("host.name"), "");
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(String(info).rfind("Host: | OS:", 0), 0u) << String(info);
}

TEST(SysInfoTest, SnapshotFillsEveryKey) {
  const SysInfo info = GetSysInfo([] { return std::optional<std::string>("box"); });
  EXPECT_EQ(info.size(), 9u);
  EXPECT_EQ(info.at("host.name"), "box");
#if defined(__linux__)
  EXPECT_EQ(info.at("host.os"), "linux");
#endif
#if defined(__x86_64__)
  EXPECT_EQ(info.at("host.arch"), "amd64");
#elif defined(__aarch64__)
  EXPECT_EQ(info.at("host.arch"), "arm64");
#endif
  // The compiler's version text is fixed at build time, so the library and this test must be built
  // by the same compiler.
  EXPECT_NE(info.at("host.lang").find(__VERSION__), std::string::npos);
  EXPECT_GT(std::stoi(info.at("host.cpus")), 0);

  // The whole value has to match, with at most one decimal, so both "12 MB" and "1.5 MB" pass.
  const std::regex size(R"(\d+(\.\d)? (B|kB|MB|GB|TB|PB|EB))");
  for (const char* key : {"mem.used", "mem.total", "mem.heap.used", "mem.heap.total"}) {
    EXPECT_TRUE(std::regex_match(info.at(key), size)) << key << ": " << info.at(key);
  }
  // A running process holds heap and resident memory. AddressSanitizer's
  // allocator reports no malloc figures, so the heap check needs glibc's.
  EXPECT_NE(info.at("mem.total"), "0 B");
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_NE(info.at("mem.used"), "0 B");
  EXPECT_NE(info.at("mem.heap.total"), "0 B");
#endif
}

}  // namespace
}  // namespace zv::sysinfo
