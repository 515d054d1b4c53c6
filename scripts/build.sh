#!/usr/bin/env bash
# Configures and builds one build type: scripts/build.sh [BUILD_TYPE] [BUILD_DIR] [targets...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
type="${1:-RelWithDebInfo}"
dir="${2:-$root/build}"
shift $(( $# > 2 ? 2 : $# ))
jobs="${VELMORA_JOBS:-$(nproc)}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" ${VELMORA_CMAKE_ARGS:-} >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "$@"
else
  cmake --build "$dir" -j "$jobs"
fi
