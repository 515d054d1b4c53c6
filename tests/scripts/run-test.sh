#!/usr/bin/env bash
# The run command builds only what it starts, optimised, in a build folder of its own, and starts
# the program from there against the simulated drive; the tests and benchmarks are left to the
# test command.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
bin="${2:-$root/build-asan/bin}"
[ -x "$bin/velmora-drive-sim" ] || { echo "FAILED: no $bin/velmora-drive-sim"; exit 1; }
source "$(dirname "$0")/expect.sh"
private_runtime runcmd
gone() { # gone PID: the process ends within 5 s
  [ -n "$1" ] || return 1
  for _ in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  return 1
}

# A private copy of the scripts. The set-up and the sample databases have tests of their own, and
# the firmware catalogue's server is left out. The build notes what it was asked for and "builds"
# each target by taking this build's program of that name; the windowed program is one that
# notes how it was started. With VELMORA_SIM_ECAT the run ends at the build.
repo="$work/repo"
notes="$work/notes"
mkdir -p "$repo/scripts" "$notes"
cp "$root"/scripts/*.sh "$repo/scripts/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$repo/scripts/setup-deps.sh"
printf '#!/usr/bin/env bash\nexit 0\n' >"$repo/scripts/make-databases.sh"
printf '#!/usr/bin/env bash\nexit 1\n' >"$repo/scripts/start-firmware-server.sh"
cat >"$repo/scripts/build.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
echo "\$*" >>"$notes/builds"
[ -z "\${VELMORA_SIM_ECAT:-}" ] || exit 3
dir="\$2"
shift 2
mkdir -p "\$dir/bin"
for target in "\$@"; do
  if [ "\$target" = VelmoraStandardEn ]; then
    cat >"\$dir/bin/\$target" <<'PROGRAM'
#!/usr/bin/env bash
{
  echo "folder \$PWD"
  echo "ports \$VELMORA_PORTS"
  echo "arguments \$*"
  link="\${VELMORA_PORTS#3=}"
  test -c "\$(readlink -f "\$link")" && echo "drive answers at \$link"
  pid="\$(cat "\$XDG_RUNTIME_DIR/VelmoraStudio/sim/sim.pid")"
  echo "pid \$pid"
  echo "drive \$(tr '\\0' ' ' </proc/\$pid/cmdline)"
} >"$work/program"
PROGRAM
    chmod +x "\$dir/bin/\$target"
  else
    cp "$bin/\$target" "\$dir/bin/"
  fi
done
EOF

status=0
QT_QPA_PLATFORM=offscreen bash "$repo/scripts/run.sh" --an-argument >"$work/out" 2>"$work/err" </dev/null || status=$?
expect "the run command ends as the program did" test "$status" -eq 0
expect "one build, of the program and the simulated drive only, optimised, in build-run" \
  test "$(cat "$notes/builds")" = "Release $repo/build-run VelmoraStandardEn velmora-drive-sim"
expect "the program starts in the run's build folder" grep -qx "folder $repo/build-run/bin" "$work/program"
link="$XDG_RUNTIME_DIR/VelmoraStudio/drive-sim"
expect "COM3 is the simulated drive's fixed path" grep -qx "ports 3=$link" "$work/program"
expect "the simulated drive runs while the program does" grep -qx "drive answers at $link" "$work/program"
expect "the program gets the command's arguments" grep -qx "arguments --an-argument" "$work/program"
expect "the drive runs from the run's build folder" grep -q "^drive $repo/build-run/bin/velmora-drive-sim " "$work/program"
pid="$(sed -n 's/^pid //p' "$work/program" 2>/dev/null || true)"
expect "the drive stops with the run" gone "$pid"

# The simulated EtherCAT drives need root (a veth pair, raw Ethernet): only then is their
# simulator built. Run as root, the case is tried as the user nobody too.
ecat_build() { # ecat_build [COMMAND...]: what a run with VELMORA_SIM_ECAT asks to build
  rm -f "$notes/builds"
  "$@" env VELMORA_SIM_ECAT=2 QT_QPA_PLATFORM=offscreen bash "$repo/scripts/run.sh" \
    >"$notes/out" 2>"$notes/err" </dev/null || true
  cat "$notes/builds" 2>/dev/null || true
}
only="Release $repo/build-run VelmoraStandardEn velmora-drive-sim"
if [ "$(id -u)" -ne 0 ]; then
  expect "without root VELMORA_SIM_ECAT builds no EtherCAT simulator" test "$(ecat_build)" = "$only"
else
  expect "as root VELMORA_SIM_ECAT builds the EtherCAT simulator too" \
    test "$(ecat_build)" = "$only velmora-ecat-sim"
  if id nobody >/dev/null 2>&1; then
    chmod 755 "$work"
    chmod -R a+rX "$repo"
    chmod 1777 "$notes"
    export XDG_RUNTIME_DIR="$work/runtime-nobody"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    chown nobody "$XDG_RUNTIME_DIR"
    expect "as another user VELMORA_SIM_ECAT builds no EtherCAT simulator" \
      test "$(ecat_build setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)" = "$only"
  else
    expect "as root the case without root needs the user nobody" false
  fi
fi

expect_summary run
