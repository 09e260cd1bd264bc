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
cmake --build "$build" --target zv -j"$(nproc)" >/dev/null
exec "$build/zv" "$@"
