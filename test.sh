#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
# ZV_SANITIZE=1 builds and tests with AddressSanitizer and UBSan in build-sanitize/;
# ZV_SANITIZE=thread builds zv and the tests of its threaded code with
# ThreadSanitizer in build-tsan/ and runs those, a report of the sanitizer
# (collected in build-tsan/tsan/) failing the run. The AddressSanitizer run
# replays the fuzz targets' seed corpora; with ZV_FUZZ_SECONDS set, the plain
# run also builds the libFuzzer targets and fuzzes each for that long.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/install-deps"
jobs="$(nproc)"
sanitize="${ZV_SANITIZE:-0}"
case "$sanitize" in
  1)
    build="$here/build-sanitize"
    # Line tables are what the reports need; full debug information would
    # cost a quarter more to compile.
    options=(-DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1)
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86:${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87:${UBSAN_OPTIONS:-}"
    ;;
  thread)
    build="$here/build-tsan"
    options=(-DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=thread)
    ;;
  *)
    build="$here/build"
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    ;;
esac
# A new build folder is generated for Ninja where it is installed, else for Make.
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
cmake -S "$here" -B "$build" "${generator[@]}" "${options[@]}" >/dev/null
cmake --build "$build" -j"$jobs"
if [ "$sanitize" = "0" ] && [ -n "${ZV_FUZZ_SECONDS:-}" ]; then
  # Each fuzz target over its corpus and that many seconds more (clang only).
  "$here/tests/fuzz/run" --jobs "$jobs" "$ZV_FUZZ_SECONDS"
fi
cd "$build"
if [ "$sanitize" != "thread" ]; then
  ctest --output-on-failure -j"$jobs" "$@"
  exit 0
fi
# Every program of the build writes its reports to tsan/report.PID.
rm -rf tsan
mkdir tsan
status=0
ctest --output-on-failure -j"$jobs" "$@" || status=$?
reports=(tsan/report.*)
if [ -e "${reports[0]}" ]; then
  cat "${reports[@]}" >&2
  echo "ThreadSanitizer: ${#reports[@]} reports, in $build/tsan/" >&2
  status=1
fi
exit "$status"
