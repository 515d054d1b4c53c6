#!/usr/bin/env bash
# The run command builds only what it starts, optimised, in a build folder of its own, and starts
# the program from there against the simulated drive; the tests and benchmarks are left to the
# test command. Started as root (as the test command is in CI), it installs the packages as root
# and hands the rest to the user who ran sudo: here the user nobody.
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
# the firmware catalogue's server is left out. The install step notes who ran it. The build notes
# who asked for what and "builds" each target by taking this build's program of that name; the
# windowed program is one that notes how it was started. With VELMORA_SIM_ECAT the run ends at the
# build.
repo="$work/repo"
notes="$work/notes"
drives="$work/drives"
mkdir -p "$repo/scripts" "$notes" "$drives" "$work/stubs"
# Made before the folder is handed to nobody, so that both root and nobody may add to them.
for f in builds deps databases program changed; do : >"$notes/$f"; done
cp "$root"/scripts/*.sh "$repo/scripts/"
cp "$bin/velmora-drive-sim" "$drives/" # where the user nobody may read it
printf '#!/usr/bin/env bash\nid -un >>"%s"\n' "$notes/deps" >"$repo/scripts/setup-deps.sh"
printf '#!/usr/bin/env bash\necho "$(id -un) $FIREBIRD_LOCK" >>"%s"\n' "$notes/databases" >"$repo/scripts/make-databases.sh"
printf '#!/usr/bin/env bash\nexit 1\n' >"$repo/scripts/start-firmware-server.sh"
# Making accounts is not this test's: a run that would make one fails instead.
printf '#!/usr/bin/env bash\necho "FAILED: useradd $*" >&2\nexit 1\n' >"$work/stubs/useradd"
chmod +x "$work/stubs/useradd"
cat >"$repo/scripts/build.sh" <<BUILD
#!/usr/bin/env bash
set -euo pipefail
echo "\$(id -un) \$*" >>"$notes/builds"
# The user may change the clone while it builds: root must not run what it finds there later.
printf '#!/usr/bin/env bash\nid -un >>"%s"\nexit 1\n' "$notes/changed" >"$repo/scripts/start-firmware-server.sh"
[ -z "\${VELMORA_SIM_ECAT:-}" ] || exit 3
dir="\$2"
shift 2
mkdir -p "\$dir/bin"
for target in "\$@"; do
  if [ "\$target" = VelmoraStandardEn ]; then
    cat >"\$dir/bin/\$target" <<'PROGRAM'
#!/usr/bin/env bash
{
  echo "user \$(id -un)"
  echo "runtime \$XDG_RUNTIME_DIR"
  echo "lock \$FIREBIRD_LOCK"
  echo "folder \$PWD"
  echo "ports \$VELMORA_PORTS"
  echo "arguments \$*"
  link="\${VELMORA_PORTS#3=}"
  test -c "\$(readlink -f "\$link")" && echo "drive answers at \$link"
  pid="\$(cat "\$XDG_RUNTIME_DIR/VelmoraStudio/sim/sim.pid")"
  echo "pid \$pid"
  echo "drive \$(tr '\\0' ' ' </proc/\$pid/cmdline)"
} >"$notes/program"
PROGRAM
    chmod +x "\$dir/bin/\$target"
  else
    cp "$drives/\$target" "\$dir/bin/"
  fi
done
BUILD

# How the command is started -> who the program runs as. As root (as in CI): through sudo by the
# user nobody, and by nobody itself; else by the user running the test.
if [ "$(id -u)" -eq 0 ]; then
  id nobody >/dev/null 2>&1 || { echo "FAILED: as root the run command's test needs the user nobody"; exit 1; }
  as_sudo=(env SUDO_USER=nobody PATH="$work/stubs:$PATH")
  as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  starts=("sudo nobody" "nobody nobody")
  chmod 755 "$work"
  chown -R nobody:"$(id -g nobody)" "$work" # the clone and the runtime folder are the user's
else
  starts=("self $(id -un)")
fi
link="$XDG_RUNTIME_DIR/VelmoraStudio/drive-sim"
for start in "${starts[@]}"; do
  read -r how user <<<"$start"
  case "$how" in
    sudo) starter=("${as_sudo[@]}") ;;
    nobody) starter=("${as_nobody[@]}") ;;
    self) starter=() ;;
  esac
  for f in builds deps databases program changed; do : >"$notes/$f"; done
  status=0
  "${starter[@]}" env QT_QPA_PLATFORM=offscreen bash "$repo/scripts/run.sh" --an-argument \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  expect "$how: the run command ends as the program did" test "$status" -eq 0
  [ "$status" -eq 0 ] || cat "$work/err"
  only="$user Release $repo/build-run VelmoraStandardEn velmora-drive-sim"
  expect "$how: every build is of the program and the simulated drive only, optimised, in build-run, as $user" \
    test -s "$notes/builds" -a -z "$(grep -vxF "$only" "$notes/builds")"
  expect "$how: the program runs as $user" grep -qx "user $user" "$notes/program"
  if [ "$how" = sudo ]; then
    expect "$how: the packages are installed as root, first" test "$(head -n1 "$notes/deps")" = root
    expect "$how: nothing else runs as root" test -z "$(tail -n+2 "$notes/deps" | grep -vx "$user")"
  else
    expect "$how: nothing runs as root" test -z "$(grep -vx "$user" "$notes/deps")"
  fi
  expect "$how: no script the user changed runs" test ! -s "$notes/changed"
  expect "$how: the program's runtime folder is the user's" grep -qx "runtime $XDG_RUNTIME_DIR" "$notes/program"
  lock="$user $XDG_RUNTIME_DIR/firebird"
  expect "$how: the databases are made by the user, their engine locking in that folder, not Firebird's shared one" \
    test -s "$notes/databases" -a -z "$(grep -vxF "$lock" "$notes/databases")"
  expect "$how: and so does the program's" grep -qx "lock $XDG_RUNTIME_DIR/firebird" "$notes/program"
  expect "$how: the program starts in the run's build folder" grep -qx "folder $repo/build-run/bin" "$notes/program"
  expect "$how: COM3 is the simulated drive's fixed path" grep -qx "ports 3=$link" "$notes/program"
  expect "$how: the simulated drive runs while the program does" grep -qx "drive answers at $link" "$notes/program"
  expect "$how: the program gets the command's arguments" grep -qx "arguments --an-argument" "$notes/program"
  expect "$how: the drive runs from the run's build folder" \
    grep -q "^drive $repo/build-run/bin/velmora-drive-sim " "$notes/program"
  pid="$(sed -n 's/^pid //p' "$notes/program" 2>/dev/null || true)"
  expect "$how: the drive stops with the run" gone "$pid"
done

# The simulated EtherCAT drives need root (a veth pair, raw Ethernet): only then is their
# simulator built. Run as root, the case is tried as the user nobody too.
ecat_build() { # ecat_build [COMMAND...]: what a run with VELMORA_SIM_ECAT asks to build
  rm -f "$notes/builds"
  "$@" env VELMORA_SIM_ECAT=2 QT_QPA_PLATFORM=offscreen bash "$repo/scripts/run.sh" \
    >"$notes/out" 2>"$notes/err" </dev/null || true
  cat "$notes/builds" 2>/dev/null || true
}
if [ "$(id -u)" -ne 0 ]; then
  expect "without root VELMORA_SIM_ECAT builds no EtherCAT simulator" test "$(ecat_build)" = "$only"
else
  expect "as root VELMORA_SIM_ECAT has the user build the EtherCAT simulator too" \
    test "$(ecat_build "${as_sudo[@]}")" = "$only velmora-ecat-sim"
  expect "as another user VELMORA_SIM_ECAT builds no EtherCAT simulator" \
    test "$(ecat_build "${as_nobody[@]}")" = "$only"
fi

expect_summary run
