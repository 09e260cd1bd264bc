#include "lib/sysinfo/sysinfo.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <string_view>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <unistd.h>

#include "lib/buildtarget/buildtarget.h"
#include "lib/fsutil/fsutil.h"

#include <fmt/core.h>

namespace zv::sysinfo {

namespace {

using buildtarget::kArch;
using buildtarget::kOS;

constexpr const char* kLang =
#if defined(__clang__)
    "C++20 (clang++ " __clang_version__ ")";
#else
    "C++20 (g++ " __VERSION__ ")";
#endif

struct MemoryFigures {
  std::uint64_t used = 0;       // bytes the program holds
  std::uint64_t total = 0;      // resident set
  std::uint64_t heapUsed = 0;
  std::uint64_t heapTotal = 0;  // heap obtained from the system
};

// The second figure of /proc/self/statm ("size resident shared ..."), in pages.
std::optional<std::uint64_t> residentPagesOf(std::string_view statm) {
  std::uint64_t size = 0, resident = 0;
  const char* end = statm.data() + statm.size();
  auto first = std::from_chars(statm.data(), end, size);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' ') return std::nullopt;
  if (std::from_chars(first.ptr + 1, end, resident).ec != std::errc()) return std::nullopt;
  return resident;
}

std::uint64_t residentBytes() {
  // from_chars rather than sscanf: a short run need not map the scanf code.
  if (auto statm = fsutil::readFile("/proc/self/statm")) {
    if (auto pages = residentPagesOf(*statm)) return *pages * static_cast<std::uint64_t>(getpagesize());
  }
  // No /proc: the peak resident set is the closest figure left.
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  return 0;
}

MemoryFigures readMemory() {
  MemoryFigures m;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 mi = mallinfo2();
  m.used = mi.uordblks + mi.hblkhd;
  m.heapUsed = m.used;
  m.heapTotal = mi.arena + mi.hblkhd;
#endif
  m.total = residentBytes();
  return m;
}

unsigned cpuCount() {
  unsigned n = std::thread::hardware_concurrency();
  if (n == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) n = static_cast<unsigned>(online);
  }
  return n;
}

std::string valueOf(const SysInfo& info, const std::string& key) {
  auto it = info.find(key);
  return it == info.end() ? std::string() : it->second;
}

}  // namespace

std::optional<std::string> osHostName() {
  // HOST_NAME_MAX is not defined everywhere (FreeBSD leaves it out on purpose).
  const long max = ::sysconf(_SC_HOST_NAME_MAX);
  std::string buf(static_cast<std::size_t>(max > 0 ? max : 255) + 1, '\0');
  if (gethostname(buf.data(), buf.size() - 1) != 0) return std::nullopt;
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

SysInfo GetSysInfo(const HostNameReader& readHostName) {
  const std::optional<std::string> host = readHostName ? readHostName() : std::nullopt;
  const MemoryFigures mem = readMemory();
  return SysInfo{
      {"host.os", kOS},
      {"host.arch", kArch},
      {"host.name", host.value_or("")},
      {"host.lang", kLang},
      {"host.cpus", std::to_string(cpuCount())},
      {"mem.used", sizeText(mem.used)},
      {"mem.total", sizeText(mem.total)},
      {"mem.heap.used", sizeText(mem.heapUsed)},
      {"mem.heap.total", sizeText(mem.heapTotal)},
  };
}

std::string String(const SysInfo& info) {
  return fmt::format("Host:{} | OS:{} | Arch:{} | Lang:{} | CPUs:{} | Mem:{}/{} | Heap:{}/{}",
                     valueOf(info, "host.name"), valueOf(info, "host.os"), valueOf(info, "host.arch"),
                     valueOf(info, "host.lang"), valueOf(info, "host.cpus"), valueOf(info, "mem.used"),
                     valueOf(info, "mem.total"), valueOf(info, "mem.heap.used"), valueOf(info, "mem.heap.total"));
}

std::string sizeText(std::uint64_t bytes) {
  static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 10) return fmt::format("{} B", bytes);
  // The unit is chosen on the exact count; only then is the value rounded,
  // so 999999 bytes stay in kB and read 1000 kB.
  std::size_t e = 0;
  std::uint64_t power = 1;
  while (power <= bytes / 1000) {
    power *= 1000;
    ++e;
  }
  const double value = std::floor(static_cast<double>(bytes) / static_cast<double>(power) * 10 + 0.5) / 10;
  if (value < 10) return fmt::format("{:.1f} {}", value, units[e]);
  return fmt::format("{:.0f} {}", value, units[e]);
}

}  // namespace zv::sysinfo
