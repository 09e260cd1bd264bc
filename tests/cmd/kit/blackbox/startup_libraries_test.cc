// The shared libraries the loader maps before zv runs: only libc and the
// loader itself. Every other library is linked statically or opened at run
// time by the command that needs it, so that start-up stays short. And the
// start-up code stands together, so that a start faults it in a few windows.
// libcurl is opened only by the commands that talk to the platform, which
// open it while they read their configuration.
#include <elf.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/blackbox/blackbox.h"

namespace {

using zv::cmd::blackbox::contains;
using zv::cmd::blackbox::RunResult;
using zv::cmd::blackbox::runZv;
using zv::cmd::blackbox::Sandbox;

template <typename T>
bool readAt(std::ifstream& in, std::uint64_t offset, T& out, std::size_t count = 1) {
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(&out), static_cast<std::streamsize>(sizeof(T) * count));
  return static_cast<bool>(in);
}

// The DT_NEEDED names of a 64-bit ELF file, read through its section headers.
std::vector<std::string> neededLibraries(const std::string& path, std::string& failure) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!readAt(in, 0, header) || std::string_view(reinterpret_cast<char*>(header.e_ident), 4) != ELFMAG ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    failure = "not a 64-bit ELF file";
    return {};
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (sections.empty() || !readAt(in, header.e_shoff, sections[0], sections.size())) {
    failure = "no section headers";
    return {};
  }
  std::vector<std::string> names;
  for (const auto& section : sections) {
    if (section.sh_type != SHT_DYNAMIC) continue;
    if (section.sh_link >= sections.size()) {
      failure = "dynamic section without its string table";
      return {};
    }
    const Elf64_Shdr& strings = sections[section.sh_link];
    std::string table(strings.sh_size, '\0');
    std::vector<Elf64_Dyn> entries(section.sh_size / sizeof(Elf64_Dyn));
    if (entries.empty() || !readAt(in, section.sh_offset, entries[0], entries.size()) ||
        !readAt(in, strings.sh_offset, table[0], table.size())) {
      failure = "unreadable dynamic section";
      return {};
    }
    for (const auto& entry : entries) {
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < table.size()) names.emplace_back(table.c_str() + entry.d_un.d_val);
    }
  }
  return names;
}

struct Function {
  std::uint64_t address = 0, size = 0;
};

// The function symbols of a 64-bit ELF file, by name (a local name may stand
// for several functions).
std::multimap<std::string, Function> functionSymbols(const std::string& path, std::string& failure) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  std::vector<Elf64_Shdr> sections;
  if (readAt(in, 0, header) && header.e_shnum > 0) sections.resize(header.e_shnum);
  if (sections.empty() || !readAt(in, header.e_shoff, sections[0], sections.size())) {
    failure = "no section headers";
    return {};
  }
  std::multimap<std::string, Function> found;
  for (const auto& section : sections) {
    if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[section.sh_link];
    std::string table(strings.sh_size, '\0');
    std::vector<Elf64_Sym> symbols(section.sh_size / sizeof(Elf64_Sym));
    if (symbols.empty() || table.empty() || !readAt(in, section.sh_offset, symbols[0], symbols.size()) ||
        !readAt(in, strings.sh_offset, table[0], table.size())) {
      failure = "unreadable symbol table";
      return {};
    }
    for (const auto& symbol : symbols) {
      if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC && symbol.st_value != 0 && symbol.st_name < table.size()) {
        found.emplace(table.c_str() + symbol.st_name, Function{symbol.st_value, symbol.st_size});
      }
    }
  }
  if (found.empty()) failure = "no function symbols";
  return found;
}

TEST(StartupLayout, StartupCodeStandsTogether) {
#if !defined(ZV_STARTUP_ORDER_FILE)
  GTEST_SKIP() << "this build does not place the start-up code together";
#else
  std::string failure;
  const auto symbols = functionSymbols(ZV_BINARY, failure);
  ASSERT_TRUE(failure.empty()) << ZV_BINARY << ": " << failure;
  std::vector<std::string> listed;
  std::ifstream list(ZV_STARTUP_ORDER_FILE);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) listed.push_back(line);
  }
  ASSERT_GE(listed.size(), 100u);
  std::uint64_t low = UINT64_MAX, high = 0, size = 0;
  std::size_t placed = 0;
  for (const std::string& name : listed) {
    // Names the link no longer has are skipped by the linker too.
    for (auto [it, last] = symbols.equal_range(name); it != last; ++it, ++placed) {
      low = std::min(low, it->second.address);
      high = std::max(high, it->second.address + it->second.size);
      size += it->second.size;
    }
  }
  EXPECT_GT(placed, listed.size() / 2) << "most of the list should name functions of the program";
  // Side by side, but for the functions that share a section of a library
  // with them (the link moves whole sections) and alignment; spread over the
  // program, they would span its whole code.
  EXPECT_LE(high - low, 2 * size) << "the start-up code is spread over " << (high - low) << " bytes";
#endif
}

TEST(StartupLibraries, OnlyLibcAndTheLoaderAreNeeded) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build links its runtime and libstdc++ dynamically";
#endif
  std::string failure;
  const std::vector<std::string> needed = neededLibraries(ZV_BINARY, failure);
  ASSERT_TRUE(failure.empty()) << ZV_BINARY << ": " << failure;
  // A dynamic executable always needs libc.
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
  for (const auto& name : needed) {
    const bool allowed = name == "libc.so.6" || name.starts_with("ld-linux");
    EXPECT_TRUE(allowed) << ZV_BINARY << " needs " << name << " at start";
  }
}

// The loader names every file it opens (LD_DEBUG=files) on standard error.
TEST(StartupLibraries, LibcurlIsOpenedByTheCommandsOfThePlatformAlone) {
  struct Case {
    std::vector<std::string> args;
    bool opensLibcurl;
    int status;
  };
  const Case cases[] = {
      {{"version"}, false, 0},
      {{"--help"}, false, 0},
      {{"help", "tasks", "list"}, false, 0},
      // Its jobs are on this machine.
      {{"upload", "status"}, false, 0},
      // Refused after the loading began: the run still ends by itself, with its status.
      {{"tasks", "list", "--status", "nope"}, true, 1},
  };
  for (const Case& c : cases) {
    Sandbox sandbox(ZV_BINARY);
    // Nothing listens there: no case gets as far as a request.
    sandbox.setEnv("ZV_API_ENDPOINT", "http://127.0.0.1:9/v2/");
    sandbox.setEnv("ZV_AUTH_TOKEN", "5c0ffee5a11ce0b0b00000fa4e7e57ed");
    sandbox.setEnv("LD_DEBUG", "files");
    const RunResult r = runZv(sandbox, c.args);
    const std::string name = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_TRUE(r.exited(c.status)) << name << ": " << r.describe();
    EXPECT_EQ(contains(r.err, "libcurl"), c.opensLibcurl) << name;
  }
}

}  // namespace
