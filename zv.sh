#!/usr/bin/env bash
# Installs what is missing, builds zv if needed, and runs it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build"
"$here/scripts/install-deps"
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  # Ninja where it is installed, else Make.
  if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The build tool runs only when a source, a build file or the build's settings
# are newer than the program (a removed file touches its folder): starting it
# to hear that nothing is to do costs more than the command itself.
if [ ! -x "$build/zv" ] || [ -n "$(cd "$here" && find src cmake CMakeLists.txt "$build/CMakeCache.txt" -newer "$build/zv" -print -quit)" ]; then
  cmake --build "$build" --target zv -j"$(nproc)" >/dev/null
fi
exec "$build/zv" "$@"
