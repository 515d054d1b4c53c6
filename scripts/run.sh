#!/usr/bin/env bash
# Installs what is missing, builds the program and the simulated drive (build-run), makes the
# sample databases, starts the simulated drive on a pseudo-terminal as COM3 and starts
# VelmoraStandardEn against it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Checked before anything is built: a runtime folder that is not the user's alone is refused.
. "$root/scripts/runtime-folder.sh"
XDG_RUNTIME_DIR="$(runtime_folder)" || exit 1
export XDG_RUNTIME_DIR
bash "$root/scripts/setup-deps.sh"
# Only what this script starts, optimised and without debugging information, in a build folder of
# its own: the first start does not wait for the tests and benchmarks (the test command's).
targets=(VelmoraStandardEn velmora-drive-sim)
if [ -n "${VELMORA_SIM_ECAT:-}" ] && [ "$(id -u)" -eq 0 ]; then
  targets+=(velmora-ecat-sim)
fi
bash "$root/scripts/build.sh" Release "$root/build-run" "${targets[@]}"
bin="$root/build-run/bin"
bash "$root/scripts/make-databases.sh" "$bin"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "No display: VelmoraStandardEn is a windowed program." >&2
  echo "Run it under a virtual X server instead:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' bash scripts/run.sh" >&2
  exit 1
fi

# The run's own state (the firmware catalogue's server); the drive's lies in the runtime folder.
state="$(mktemp -d /tmp/velmora-run-XXXXXX)"
trap 'rm -rf "$state"' EXIT # until the drive is started: then stop_all
# COM3 names a fixed path in the program's runtime folder, not the drive's pty: restarting the
# drive alone (scripts/start-sim.sh) leaves the mapping right.
# VELMORA_SIM_ALARMS="1=13 2=65": alarm codes the simulated drive's axes report.
sim_args=(--family "${VELMORA_SIM_FAMILY:-20}")
for alarm in ${VELMORA_SIM_ALARMS:-}; do
  sim_args+=(--alarm "$alarm")
done
# VELMORA_SIM_BOOTLOADER=new|old|old:23: the bootloader the drive restarts into;
# VELMORA_SIM_BOOT=1: the drive starts in it.
[ -n "${VELMORA_SIM_BOOTLOADER:-}" ] && sim_args+=(--bootloader "$VELMORA_SIM_BOOTLOADER")
[ "${VELMORA_SIM_BOOT:-0}" = 1 ] && sim_args+=(--boot)
link="$(bash "$root/scripts/start-sim.sh" --bin "$bin" "${sim_args[@]}")"
stop_all() {
  local pid
  pid="$(cat "$(dirname "$link")/sim/sim.pid" 2>/dev/null || true)"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  if [ -f "$state/ecat.pid" ]; then
    kill "$(cat "$state/ecat.pid")" 2>/dev/null || true
    ip link del velmora-ec0 >/dev/null 2>&1 || true
  fi
  VELMORA_FB_ROOT="$state/fb" bash "$root/scripts/firebird-server.sh" stop >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap stop_all EXIT
echo "Simulated drive at $link -> $(readlink "$link"), mapped to COM3."
if bash "$root/scripts/start-firmware-server.sh" "$bin" "$state" 2>/dev/null; then
  export VELMORA_FIRMWARE_SERVER_INI="$state/firmware-server.ini"
  echo "Firmware catalogue on a private database server at 127.0.0.1 (\"Firmware Update\")."
fi
# VELMORA_SIM_ECAT=N (as root): a veth pair velmora-ec0/velmora-ec1 with N simulated EtherCAT
# drives on velmora-ec1, for "FOE mode" in "Firmware Update" (the program gets cap_net_raw).
if [ -n "${VELMORA_SIM_ECAT:-}" ] && [ "$(id -u)" -eq 0 ]; then
  ip link del velmora-ec0 >/dev/null 2>&1 || true
  ip link add velmora-ec0 type veth peer name velmora-ec1
  ip link set velmora-ec0 up && ip link set velmora-ec1 up
  "$bin/velmora-ecat-sim" --interface velmora-ec1 --slaves "$VELMORA_SIM_ECAT" > "$state/ecat.out" 2>&1 &
  echo $! > "$state/ecat.pid"
  setcap cap_net_raw+ep "$bin/VelmoraStandardEn" 2>/dev/null || true
  echo "Simulated EtherCAT drives ($VELMORA_SIM_ECAT) on velmora-ec1; pick velmora-ec0 with \"FOE mode\"."
fi
export VELMORA_PORTS="3=$link${VELMORA_PORTS:+,$VELMORA_PORTS}"
# The tools keep their files in "Parameter" under the current folder (the frequency test refuses
# to run without it).
mkdir -p "$bin/Parameter"
cd "$bin"
# Ctrl+C reaches the program, which closes as "Exit" does; this script then stops the drive.
status=0
"$bin/VelmoraStandardEn" "$@" || status=$?
exit $status
