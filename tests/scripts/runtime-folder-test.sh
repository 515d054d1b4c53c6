#!/usr/bin/env bash
# The runtime folder of the run and drive scripts: without XDG_RUNTIME_DIR the folder below the
# temporary folder is taken only when it is this user's private folder; a planted one is refused
# before anything is built or started.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
bin="${2:-$root/build/bin}"
work="$(mktemp -d /tmp/velmora-runtime-XXXXXX)"
# Run as root (as in CI), the scripts run as the user nobody and root plants the other user's
# folder; the run command itself never runs as root past its install step.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  runner=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  runner_uid="$(id -u nobody)"
  chmod 755 "$work"
else
  runner=()
  runner_uid="$(id -u)"
fi
cleanup() {
  local dir pid
  for dir in "$work/tmp/runtime-$runner_uid" "$work/tmp/runtime-$(id -u)"; do
    pid="$(cat "$dir/VelmoraStudio/sim/sim.pid" 2>/dev/null || true)"
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/expect.sh"

# A private copy of the scripts whose install and build steps only say that they were reached.
mkdir -p "$work/repo/scripts"
cp "$root"/scripts/*.sh "$work/repo/scripts/"
for step in setup-deps build; do
  printf '#!/usr/bin/env bash\necho "REACHED %s" >&2\nexit 3\n' "$step" >"$work/repo/scripts/$step.sh"
done
chmod -R a+rX "$work/repo"
folder="$work/tmp/runtime-$runner_uid"

plant() { # plant KIND: what lies at the fallback runtime folder
  rm -rf "$work/tmp" "$work/elsewhere"
  mkdir -p "$work/tmp" "$work/elsewhere"
  chmod 700 "$work/elsewhere"
  [ ${#runner[@]} -eq 0 ] || chown "$runner_uid" "$work/tmp" "$work/elsewhere"
  case "$1" in
    none) ;;
    private) mkdir -m 700 "$folder" ;;
    open) mkdir "$folder" && chmod 777 "$folder" ;;
    group) mkdir "$folder" && chmod 750 "$folder" ;;
    link) ln -s "$work/elsewhere" "$folder" ;;
    file) touch "$folder" ;;
    other) mkdir -m 700 "$folder" ;;
  esac
  # What the runner plants is the runner's own; only "other" stays another user's.
  if [ ${#runner[@]} -gt 0 ] && [ "$1" != other ] && { [ -e "$folder" ] || [ -L "$folder" ]; }; then
    chown -h "$runner_uid" "$folder"
  fi
}

# script, what lies there, expected: refused or taken
cases=(
  "run.sh none taken"
  "run.sh private taken"
  "run.sh open refused"
  "run.sh group refused"
  "run.sh link refused"
  "run.sh file refused"
  "run.sh other refused"
  "start-sim.sh open refused"
  "start-sim.sh link refused"
  "start-sim.sh other refused"
)
for c in "${cases[@]}"; do
  read -r script kind outcome <<<"$c"
  if [ "$kind" = other ] && [ ${#runner[@]} -eq 0 ]; then
    expect "$c: needs root and the user nobody to plant another user's folder" false
    continue
  fi
  plant "$kind"
  status=0
  "${runner[@]}" env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" bash "$work/repo/scripts/$script" --bin "$work/no-bin" \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  if [ "$outcome" = refused ]; then
    expect "$c: refused" test "$status" -eq 1
    expect "$c: says why" grep -q "refusing to use it" "$work/err"
    expect "$c: nothing built or started" bash -c "! grep -q REACHED '$work/err' && ! test -e '$work/elsewhere/VelmoraStudio'"
  else
    expect "$c: goes on to the build" grep -q "REACHED setup-deps" "$work/err"
    expect "$c: the folder is private" test "$(stat -c %a "$folder")" = 700
  fi
done

# Started as root, the run command hands the program the runtime folder it was given only when
# that is the user's private folder; else the user's fallback.
if [ ${#runner[@]} -gt 0 ]; then
  for owner in root nobody; do
    plant none
    given="$work/given-$owner"
    rm -rf "$given"
    mkdir -m 700 "$given"
    chown "$owner" "$given"
    got="$("${runner[@]}" env XDG_RUNTIME_DIR="$given" TMPDIR="$work/tmp" \
      bash -c ". '$root/scripts/runtime-folder.sh'; handed_runtime_folder" 2>/dev/null || true)"
    if [ "$owner" = root ]; then
      expect "a given runtime folder of root's is not handed on" test "$got" = "$folder"
    else
      expect "the user's own given runtime folder is handed on" test "$got" = "$given"
    fi
  done
else
  expect "the handed runtime folder: needs root and the user nobody" false
fi

# The drive's script takes its own private folder and starts the drive there.
if [ -x "$bin/velmora-drive-sim" ]; then
  plant none
  own="$work/tmp/runtime-$(id -u)"
  link="$(env -u XDG_RUNTIME_DIR TMPDIR="$work/tmp" bash "$root/scripts/start-sim.sh" --bin "$bin" --family 20)"
  expect "start-sim.sh: the drive is in the private folder" test "$link" = "$own/VelmoraStudio/drive-sim"
  expect "start-sim.sh: the folders are private" \
    test "$(stat -c %a "$own")$(stat -c %a "$own/VelmoraStudio")" = 700700
else
  expect "start-sim.sh with a drive: $bin/velmora-drive-sim is built" false
fi

expect_summary runtime-folder
