// A snapshot of the host and the process's memory that every failure report
// carries, so that a report sent in by a user says where it happened.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zv::sysinfo {

// Keys: host.os, host.arch, host.name, host.lang, host.cpus, mem.used,
// mem.total, mem.heap.used, mem.heap.total.
using SysInfo = std::map<std::string, std::string>;

// Gives no value when the name cannot be read.
using HostNameReader = std::function<std::optional<std::string>()>;

std::optional<std::string> osHostName();

// A fresh snapshot; an unreadable host name leaves host.name empty.
SysInfo GetSysInfo(const HostNameReader& readHostName = osHostName);

// "Host:<name> | OS:<os> | Arch:<arch> | Lang:<lang> | CPUs:<n> | Mem:<used>/<total> | Heap:<used>/<total>"
std::string String(const SysInfo& info);

// Decimal units: 7 gives "7 B", 1536 gives "1.5 kB", 15360 gives "15 kB".
std::string sizeText(std::uint64_t bytes);

}  // namespace zv::sysinfo
