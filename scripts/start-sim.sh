#!/usr/bin/env bash
# Starts the simulated drive in the background: scripts/start-sim.sh BIN_DIR STATE_DIR [sim args...]
# Writes STATE_DIR/sim.pid and STATE_DIR/sim.pty and prints the pty's path.
set -euo pipefail
bin="$1"; state="$2"; shift 2
mkdir -p "$state"
"$bin/velmora-drive-sim" "$@" > "$state/sim.out" 2> "$state/sim.err" &
echo $! > "$state/sim.pid"
for _ in $(seq 1 100); do
  if grep -q '^PTY ' "$state/sim.out" 2>/dev/null; then
    sed -n 's/^PTY //p' "$state/sim.out" | head -n1 > "$state/sim.pty"
    cat "$state/sim.pty"
    exit 0
  fi
  sleep 0.05
done
echo "the simulated drive did not start:" >&2
cat "$state/sim.err" >&2
exit 1
