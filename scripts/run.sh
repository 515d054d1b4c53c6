#!/usr/bin/env bash
# Installs what is missing, builds, makes the sample databases, starts the simulated drive on a
# pseudo-terminal as COM3 and starts VelmoraStandardEn against it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup-deps.sh"
bash "$root/scripts/build.sh" RelWithDebInfo "$root/build"
bin="$root/build/bin"
bash "$root/scripts/make-databases.sh" "$bin"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "No display: VelmoraStandardEn is a windowed program." >&2
  echo "Run it under a virtual X server instead:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' bash scripts/run.sh" >&2
  exit 1
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi
state="$(mktemp -d /tmp/velmora-run-XXXXXX)"
# VELMORA_SIM_ALARMS="1=13 2=65": alarm codes the simulated drive's axes report.
sim_args=(--family "${VELMORA_SIM_FAMILY:-20}")
for alarm in ${VELMORA_SIM_ALARMS:-}; do
  sim_args+=(--alarm "$alarm")
done
# VELMORA_SIM_BOOTLOADER=new|old|old:23: the bootloader the drive restarts into;
# VELMORA_SIM_BOOT=1: the drive starts in it.
[ -n "${VELMORA_SIM_BOOTLOADER:-}" ] && sim_args+=(--bootloader "$VELMORA_SIM_BOOTLOADER")
[ "${VELMORA_SIM_BOOT:-0}" = 1 ] && sim_args+=(--boot)
pty="$(bash "$root/scripts/start-sim.sh" "$bin" "$state" "${sim_args[@]}")"
trap 'kill "$(cat "$state/sim.pid")" 2>/dev/null || true; VELMORA_FB_ROOT="$state/fb" bash "$root/scripts/firebird-server.sh" stop >/dev/null 2>&1 || true; rm -rf "$state"' EXIT
echo "Simulated drive on $pty, mapped to COM3."
if bash "$root/scripts/start-firmware-server.sh" "$bin" "$state" 2>/dev/null; then
  export VELMORA_FIRMWARE_SERVER_INI="$state/firmware-server.ini"
  echo "Firmware catalogue on a private database server at 127.0.0.1 (\"Firmware Update\")."
fi
export VELMORA_PORTS="3=$pty${VELMORA_PORTS:+,$VELMORA_PORTS}"
cd "$bin"
"$bin/VelmoraStandardEn" "$@"
