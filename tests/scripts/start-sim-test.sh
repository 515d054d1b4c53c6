#!/usr/bin/env bash
# The simulated drive's start script: the drive is found at one fixed path in the runtime folder,
# and starting it again replaces the running drive, whose path then leads to the new one.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
bin="${2:-$root/build/bin}"
[ -x "$bin/velmora-drive-sim" ] || { echo "FAILED: no $bin/velmora-drive-sim"; exit 1; }
source "$(dirname "$0")/expect.sh"
private_runtime startsim

link="$(bash "$root/scripts/start-sim.sh" --bin "$bin" --family 20)"
expect "the drive is at the fixed path" test "$link" = "$XDG_RUNTIME_DIR/VelmoraStudio/drive-sim"
expect "the path leads to a terminal" test -c "$link"
first_pid="$(cat "$XDG_RUNTIME_DIR/VelmoraStudio/sim/sim.pid")"
expect "the runtime folder is the user's alone" test "$(stat -c %a "$XDG_RUNTIME_DIR/VelmoraStudio")" = 700

again="$(bash "$root/scripts/start-sim.sh" --bin "$bin" --family 144)"
second_pid="$(cat "$XDG_RUNTIME_DIR/VelmoraStudio/sim/sim.pid")"
expect "a restart gives the same path" test "$again" = "$link"
expect "the first drive has stopped" bash -c "! kill -0 $first_pid 2>/dev/null"
expect "the second drive runs" kill -0 "$second_pid"
announced="$(sed -n 's/^PTY //p' "$XDG_RUNTIME_DIR/VelmoraStudio/sim/sim.out")"
expect "the path leads to the new drive's terminal" test "$(readlink "$link")" = "$announced"
expect "the path is a link to a live terminal" test -c "$(readlink -f "$link")"

expect_summary start-sim
