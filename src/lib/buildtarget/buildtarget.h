// The operating system and processor the program was built for, named the
// way the platform names them (the user agent and the failure reports).
#pragma once

namespace zv::buildtarget {

inline constexpr const char* kOS =
#if defined(__linux__)
    "linux";
#elif defined(__FreeBSD__)
    "freebsd";
#elif defined(__OpenBSD__)
    "openbsd";
#elif defined(__NetBSD__)
    "netbsd";
#elif defined(__APPLE__)
    "darwin";
#else
    "unknown";
#endif

inline constexpr const char* kArch =
#if defined(__x86_64__)
    "amd64";
#elif defined(__aarch64__)
    "arm64";
#elif defined(__i386__)
    "386";
#elif defined(__arm__)
    "arm";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
    "ppc64le";
#elif defined(__s390x__)
    "s390x";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#else
    "unknown";
#endif

}  // namespace zv::buildtarget
