#!/usr/bin/env bash
# Installs what is missing, builds zv if needed, and runs it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build"
"$here/scripts/install-deps"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target zv -j"$(nproc)" >/dev/null
exec "$build/zv" "$@"
