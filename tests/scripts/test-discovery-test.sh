#!/usr/bin/env bash
# Every test program's listing at test time may take as long as a loaded two-core machine needs
# to start a sanitizer-built Qt program; a suite whose listing is cut off runs no test at all.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
bin="${2:-$root/build/bin}"
build="$(dirname "$bin")"
minimum=120
mapfile -t files < <(grep -rl --include='*_include.cmake' 'TEST_DISCOVERY_TIMEOUT' "$build/tests" 2>/dev/null || true)
[ "${#files[@]}" -gt 0 ] || { echo "FAILED: no test listing found under $build/tests"; exit 1; }
failed=0
for f in "${files[@]}"; do
  seconds="$(sed -n 's/.*TEST_DISCOVERY_TIMEOUT[^0-9]*\([0-9][0-9]*\).*/\1/p' "$f" | head -n1)"
  if [ -z "$seconds" ] || [ "$seconds" -lt "$minimum" ]; then
    echo "FAILED: $(basename "$f") lists its tests with a time-out of ${seconds:-?} s (less than $minimum s)"
    failed=$((failed + 1))
  fi
done
echo "test-discovery: $((${#files[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
