#!/usr/bin/env bash
# Installs what is missing, builds with the address and undefined-behaviour sanitizers, makes the
# sample databases and runs every test; then runs the threaded tests under the thread sanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup-deps.sh"
jobs="${VELMORA_JOBS:-$(nproc)}"

asan="$root/build-asan"
bash "$root/scripts/build.sh" Asan "$asan"
bash "$root/scripts/make-databases.sh" "$asan/bin"
status=0
(cd "$asan" && ctest --output-on-failure -j "$jobs" --timeout 300) || status=$?

# Threaded tests (suites named *Threads*) of the Qt-free code, again under the thread sanitizer.
tsan="$root/build-tsan"
VELMORA_CMAKE_ARGS="-DVELMORA_BUILD_GUI=OFF" bash "$root/scripts/build.sh" Tsan "$tsan"
(cd "$tsan" && ctest --output-on-failure -j "$jobs" --timeout 300 -R '^[A-Za-z0-9_]*Threads\.') || status=$?
exit $status
