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
# Only the test programs that hold such suites are built (tests/a/b/*.cpp make a_b_tests), and of
# each only the files that hold them.
tsan="$root/build-tsan"
export VELMORA_CMAKE_ARGS="${VELMORA_CMAKE_ARGS:-} -DVELMORA_BUILD_GUI=OFF"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Tsan $VELMORA_CMAKE_ARGS >/dev/null
known="$(cmake --build "$tsan" --target help)"
targets=()
while read -r folder; do
  target="$(echo "${folder#"$root"/tests/}" | tr / _)_tests"
  if grep -q "^\.\.\. $target\b\|^$target:" <<<"$known"; then
    targets+=("$target")
  fi
done < <(grep -rlE '^TEST(_F|_P)?\([A-Za-z0-9_]*Threads,' "$root/tests" --include='*.cpp' | xargs -n1 dirname | sort -u)
bash "$root/scripts/build.sh" Tsan "$tsan" "${targets[@]}"
(cd "$tsan" && ctest --output-on-failure -j "$jobs" --timeout 300 -R '^[A-Za-z0-9_]*Threads\.') || status=$?
exit $status
