#!/usr/bin/env bash
# The tests' Firebird server fixture: start returns as soon as the server listens, even when the
# caller hands it a pipe it reads to the end (as CTest does with a test's output); the server
# keeps its locks apart from every other engine on the machine; stop ends it.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
[ -x /usr/sbin/firebird ] || { echo "FAILED: no Firebird server installed (package firebird3.0-server)"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "FAILED: the server runs as user firebird, which needs root to start"; exit 1; }
work="$(mktemp -d /tmp/velmora-fbserver-XXXXXX)"
chmod 755 "$work"
export VELMORA_FB_ROOT="$work/server"
cleanup() {
  bash "$root/scripts/firebird-server.sh" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/expect.sh"

# Descriptor 7 is a second pipe to the same reader; the reader ends only when every writer has
# closed it, the server included. Meanwhile the machine-wide Firebird lock is held, as by a test
# stuck in its embedded database until CTest kills it. The bounds are generous: a start takes
# well under a second.
status=0
shared_lock=/tmp/firebird/fb_init
if [ -e "$shared_lock" ]; then
  { flock -x 9 && timeout 60 bash "$root/scripts/firebird-server.sh" start 7>&1 9<&-; } 9< "$shared_lock" |
    timeout 120 cat > "$work/start.out" || status=$?
else
  { timeout 60 bash "$root/scripts/firebird-server.sh" start 7>&1; } | timeout 120 cat > "$work/start.out" || status=$?
fi
expect "start returns while another engine holds the shared lock, and leaves no pipe open" test "$status" -eq 0
expect "start says where the server listens" grep -q '^firebird server on 127.0.0.1:' "$work/start.out"

if [ "$status" -ne 0 ] || [ ! -s "$VELMORA_FB_ROOT/pid" ]; then
  echo "firebird-server: $passed passed, $failed failed (no server to check further)"
  exit 1
fi
pid="$(cat "$VELMORA_FB_ROOT/pid")"
port="$(cat "$VELMORA_FB_ROOT/port")"
expect "the server runs" kill -0 "$pid"
expect "the server listens on 127.0.0.1 only" bash -c "ss -ltnH 'sport = :$port' | awk '{print \$4}' | grep -qx '127.0.0.1:$port'"
held_pipes="$(find "/proc/$pid/fd" -mindepth 1 -lname 'pipe:*' 2>/dev/null | wc -l)"
expect "the server holds no pipe" test "$held_pipes" -eq 0
shared_locks="$(find "/proc/$pid/fd" -mindepth 1 -lname '/tmp/firebird/*' 2>/dev/null | wc -l)"
expect "the server keeps no lock in the machine's shared lock folder" test "$shared_locks" -eq 0

bash "$root/scripts/firebird-server.sh" stop
expect "stop ends the server" bash -c "! kill -0 $pid 2>/dev/null"
expect "stop closes the port" bash -c "! ss -ltnH 'sport = :$port' | grep -q ."

expect_summary firebird-server
