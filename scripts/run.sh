#!/usr/bin/env bash
# Installs what is missing, builds the program and the simulated drive (build-run), makes the
# sample databases, starts the simulated drive on a pseudo-terminal as COM3 and starts
# VelmoraStandardEn against it. Started as root, it installs the packages and does what needs
# root; everything else, the program first, runs as a user (scripts/run-as.sh).
set -euo pipefail
shopt -s inherit_errexit
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/runtime-folder.sh"
. "$root/scripts/run-as.sh"

have_display() {
  [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ "${QT_QPA_PLATFORM:-}" = offscreen ] && return 0
  echo "No display: VelmoraStandardEn is a windowed program." >&2
  echo "Run it under a virtual X server instead:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' bash scripts/run.sh" >&2
  return 1
}

# As root: the packages, then the user's build and databases; then what needs root (the
# catalogue's database server, the EtherCAT veth pair and the program's capability); then the
# user's start. Root never runs what the user built or may change.
run_for_user() {
  local user runtime tree status=0
  hand=""
  # What root runs later comes from a copy taken now, before the user may change the clone.
  state="$(mktemp -d /tmp/velmora-run-XXXXXX)"
  cp -r "$root/scripts" "$state/scripts"
  trap 'rm -rf "$state"' EXIT
  user="$(run_user)"
  run_account "$user"
  run_as_setup "$user"
  # Checked before anything is installed or built: the user's own runtime folder.
  runtime="$(as_user env XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-}" bash -c \
    "$(declare -f private_folder runtime_folder handed_runtime_folder); handed_runtime_folder")" || exit 1
  run_env+=(XDG_RUNTIME_DIR="$runtime" FIREBIRD_LOCK="$runtime/firebird")
  bash "$state/scripts/setup-deps.sh"
  tree="$(run_tree "$root")"
  run_dir="$tree"
  bin="$tree/build-run/bin"
  echo "Started as root: the packages are installed; the program runs as $user in $tree."
  hand="$(as_user mktemp -d "$runtime/velmora-run-XXXXXX")"
  stop_root() {
    if [ -f "$state/ecat.pid" ]; then
      kill "$(cat "$state/ecat.pid")" 2>/dev/null || true
      ip link del velmora-ec0 >/dev/null 2>&1 || true
    fi
    VELMORA_FB_ROOT="$state/fb" bash "$state/scripts/firebird-server.sh" stop >/dev/null 2>&1 || true
    rm -rf "$state" "$hand"
  }
  trap stop_root EXIT
  hand_display "$hand"
  local targets=(VelmoraStandardEn velmora-drive-sim)
  [ -z "${VELMORA_SIM_ECAT:-}" ] || targets+=(velmora-ecat-sim)
  relayed_as_user bash "$tree/scripts/build.sh" Release "$tree/build-run" "${targets[@]}"
  relayed_as_user bash "$tree/scripts/make-databases.sh" "$bin"
  have_display || exit 1

  if bash "$state/scripts/start-firmware-server.sh" "$bin" "$state" 2>/dev/null; then
    as_user bash -c 'umask 077 && cat >"$1"' _ "$hand/firmware-server.ini" <"$state/firmware-server.ini"
    run_env+=(VELMORA_FIRMWARE_SERVER_INI="$hand/firmware-server.ini")
    echo "Firmware catalogue on a private database server at 127.0.0.1 (\"Firmware Update\")."
  fi
  # VELMORA_SIM_ECAT=N: a veth pair velmora-ec0/velmora-ec1 with N simulated EtherCAT drives on
  # velmora-ec1, for "FOE mode" in "Firmware Update". The drives and the program get cap_net_raw
  # and run as the user; the drives in a session of their own, so Ctrl+C leaves them to the end.
  if [ -n "${VELMORA_SIM_ECAT:-}" ]; then
    ip link del velmora-ec0 >/dev/null 2>&1 || true
    ip link add velmora-ec0 type veth peer name velmora-ec1
    ip link set velmora-ec0 up && ip link set velmora-ec1 up
    setcap cap_net_raw+ep "$bin/velmora-ecat-sim"
    setcap cap_net_raw+ep "$bin/VelmoraStandardEn"
    user_command
    "${user_cmd[@]}" setsid "$bin/velmora-ecat-sim" --interface velmora-ec1 --slaves "$VELMORA_SIM_ECAT" \
      >"$state/ecat.out" 2>&1 </dev/null &
    echo $! >"$state/ecat.pid"
    echo "Simulated EtherCAT drives ($VELMORA_SIM_ECAT) on velmora-ec1; pick velmora-ec0 with \"FOE mode\"."
  fi
  relayed_as_user bash "$tree/scripts/run.sh" "$@" || status=$?
  return $status
}

if [ "$(id -u)" -eq 0 ]; then
  run_for_user "$@"
  exit 0
fi

# Checked before anything is built: a runtime folder that is not the user's alone is refused.
XDG_RUNTIME_DIR="$(runtime_folder)" || exit 1
export XDG_RUNTIME_DIR
# The embedded databases' engines coordinate in a folder of the user's: Firebird's shared one
# (/tmp/firebird) is open only to the group firebird.
export FIREBIRD_LOCK="${FIREBIRD_LOCK:-$XDG_RUNTIME_DIR/firebird}"
bash "$root/scripts/setup-deps.sh"
# Only what this script starts, optimised and without debugging information, in a build folder of
# its own: the first start does not wait for the tests and benchmarks (the test command's).
bash "$root/scripts/build.sh" Release "$root/build-run" VelmoraStandardEn velmora-drive-sim
bin="$root/build-run/bin"
bash "$root/scripts/make-databases.sh" "$bin"
have_display || exit 1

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
}
trap stop_all EXIT
echo "Simulated drive at $link -> $(readlink "$link"), mapped to COM3."
export VELMORA_PORTS="3=$link${VELMORA_PORTS:+,$VELMORA_PORTS}"
# The tools keep their files in "Parameter" under the current folder (the frequency test refuses
# to run without it).
mkdir -p "$bin/Parameter"
cd "$bin"
# Ctrl+C reaches the program, which closes as "Exit" does; a kill of this script is passed on to
# it. This script stops the drive once the program has closed.
status=0
relayed "$bin/VelmoraStandardEn" "$@" || status=$?
exit $status
