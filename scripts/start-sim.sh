#!/usr/bin/env bash
# Starts (or restarts) the simulated drive in the background:
#   scripts/start-sim.sh [--bin BIN_DIR] [sim args...]     e.g. --family 144
# The drive is reached at the fixed path $XDG_RUNTIME_DIR/VelmoraStudio/drive-sim (a link to its
# pseudo-terminal), which scripts/run.sh maps to COM3, so a restarted drive is found again where
# the program looks; a drive started earlier by this script is stopped first. Prints the fixed
# path; the state (pid, output) lies beside it in sim/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build-run/bin" # where the run command builds it
if [ "${1:-}" = "--bin" ]; then bin="$2"; shift 2; fi

. "$root/scripts/runtime-folder.sh"
base="$(runtime_folder)" || exit 1
runtime="$base/VelmoraStudio"
private_folder "$runtime" || exit 1
state="$runtime/sim"
link="$runtime/drive-sim"
mkdir -p "$state"

if [ -f "$state/sim.pid" ]; then
  old="$(cat "$state/sim.pid")"
  if kill -0 "$old" 2>/dev/null && grep -q velmora-drive-sim "/proc/$old/cmdline" 2>/dev/null; then
    kill "$old"
    for _ in $(seq 1 100); do kill -0 "$old" 2>/dev/null || break; sleep 0.05; done
  fi
  rm -f "$state/sim.pid"
fi

rm -f "$state/sim.out"
"$bin/velmora-drive-sim" --link "$link" "$@" >"$state/sim.out" 2>"$state/sim.err" &
echo $! >"$state/sim.pid"
for _ in $(seq 1 100); do
  if grep -q '^PTY ' "$state/sim.out" 2>/dev/null; then
    echo "$link"
    exit 0
  fi
  sleep 0.05
done
echo "the simulated drive did not start:" >&2
cat "$state/sim.err" >&2
exit 1
