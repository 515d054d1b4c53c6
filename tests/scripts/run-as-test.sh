#!/usr/bin/env bash
# Who the run command hands the program to when started as root, and how: the user chosen, the
# run account made only when missing, the tree the user builds in, the display's cookie, and a
# kill or Ctrl+C reaching the command the script waits for. Needs root and the user nobody.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
source "$(dirname "$0")/expect.sh"
source "$root/scripts/run-as.sh"
work="$(mktemp -d /tmp/velmora-runas-XXXXXX)"
trap 'rm -rf "$work"' EXIT
if [ "$(id -u)" -ne 0 ] || ! id nobody >/dev/null 2>&1; then
  echo "FAILED: needs root and the user nobody"
  exit 1
fi
chmod 755 "$work"
nogroup="$(id -g nobody)"

# SUDO_USER as sudo leaves it -> the user the program runs as
missing="velmora-no-such-user-$$"
cases=(
  "- velmora"
  "root velmora"
  "nobody nobody"
  "$missing velmora"
)
for c in "${cases[@]}"; do
  read -r given expected <<<"$c"
  if [ "$given" = - ]; then
    got="$(env -u SUDO_USER bash -c "source '$root/scripts/run-as.sh'; run_user")"
  else
    got="$(SUDO_USER="$given" bash -c "source '$root/scripts/run-as.sh'; run_user")"
  fi
  expect "SUDO_USER $given: runs as $expected (got $got)" test "$got" = "$expected"
done

# The account is made with useradd, and only when missing (a stub records the call).
mkdir -p "$work/stubs"
printf '#!/usr/bin/env bash\necho "$*" >>"%s"\n' "$work/useradd.calls" >"$work/stubs/useradd"
chmod +x "$work/stubs/useradd"
account() { # account NAME [ACCOUNT_NAME]: run_account NAME with the run account named ACCOUNT_NAME
  PATH="$work/stubs:$PATH" run_account_name="${2:-$1}" run_account "$1"
}
account nobody
expect "an existing account is left alone" test ! -e "$work/useradd.calls"
account "$missing"
expect "a missing run account is made: a system account in /var/lib, no login shell, in dialout" \
  test "$(cat "$work/useradd.calls")" = "--system --home-dir /var/lib/$missing --create-home --shell /usr/sbin/nologin --groups dialout --comment Velmora Studio run command $missing"
rm -f "$work/useradd.calls"
status=0
account "$missing" velmora 2>/dev/null || status=$?
expect "no other missing account is made" test ! -e "$work/useradd.calls" -a "$status" -ne 0

# The tree: the clone when the user may write it, else a copy in the user's home.
run_as_setup nobody
expect "the user's environment names the user" test "${run_env[*]:0:3}" = "HOME=/nonexistent USER=nobody LOGNAME=nobody"
clone="$work/clone"
mkdir -p "$clone/scripts" "$clone/build-run/bin" "$clone/build-asan" "$clone/.git"
echo source >"$clone/scripts/a.sh"
touch -d '2020-01-01' "$clone/scripts/a.sh"
chmod -R a+rX "$clone"
run_home="$work/no-home"
status=0
run_tree "$clone" >/dev/null 2>"$work/err" || status=$?
expect "no tree where the user may write neither the clone nor a home" test "$status" -ne 0
expect "says why" grep -q "nobody can neither write $clone nor its home folder" "$work/err"

run_home="$work/home"
mkdir -m 700 "$run_home"
chown nobody:"$nogroup" "$run_home"
copy="$run_home/velmora-studio"
expect "a clone the user may not write is copied into the home" test "$(run_tree "$clone")" = "$copy"
expect "the copy is the user's" test "$(stat -c %U "$copy/scripts/a.sh")" = nobody
expect "the copy keeps the sources' times" test "$(stat -c %Y "$copy/scripts/a.sh")" = "$(stat -c %Y "$clone/scripts/a.sh")"
expect "the copy leaves out build folders and history" \
  test ! -e "$copy/build-run" -a ! -e "$copy/build-asan" -a ! -e "$copy/.git"
as_user mkdir -p "$copy/build-run/bin"
as_user touch "$copy/build-run/bin/built" "$copy/stale"
echo changed >"$clone/scripts/a.sh"
run_tree "$clone" >/dev/null
expect "a new start refreshes the copy" grep -qx changed "$copy/scripts/a.sh"
expect "and drops what the clone no longer has" test ! -e "$copy/stale"
expect "and keeps the user's build" test -e "$copy/build-run/bin/built"
rm -f "$copy/.velmora-run-copy"
status=0
run_tree "$clone" >/dev/null 2>"$work/err" || status=$?
expect "a folder of that name the command did not make is refused" test "$status" -ne 0
expect "and left as it was" test -e "$copy/build-run/bin/built"

chown -R nobody:"$nogroup" "$clone"
mkdir -p "$clone/build-run/bin/old"
touch "$clone/build-run/bin/old/root-made"
expect "a clone the user may write is used in place" test "$(run_tree "$clone")" = "$clone"
expect "a build folder left by root becomes the user's" \
  test "$(find "$clone/build-run" ! -user nobody | wc -l)" -eq 0

# The display: a cookie only root may read is handed to the user in the user's folder.
export DISPLAY=:77 XAUTHORITY="$work/root.auth"
touch "$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :77 . 0123456789abcdef0123456789abcdef
chmod 600 "$XAUTHORITY"
hand="$work/hand"
mkdir -m 700 "$hand"
chown nobody "$hand"
run_dir=/
hand_display "$hand"
expect "the user gets a cookie file of its own" test "${run_env[-1]}" = "XAUTHORITY=$hand/Xauthority"
setpriv --reuid=nobody --regid="$nogroup" --clear-groups xauth -f "$hand/Xauthority" list >"$work/cookie" 2>&1 || true
expect "holding the display's cookie" grep -q ':77 .*0123456789abcdef0123456789abcdef' "$work/cookie"
unset DISPLAY XAUTHORITY

# relayed: a kill of the script reaches the command, and the script goes on once it has ended;
# Ctrl+C (the group's INT) reaches it though it runs in the background.
cat >"$work/command.sh" <<EOF
trap 'echo got >"$work/got"; kill \$!; sleep 0.3; exit 7' TERM INT
echo started >"$work/started"
sleep 30 &
wait
EOF
cat >"$work/waiter.sh" <<EOF
source '$root/scripts/run-as.sh'
status=0
relayed bash '$work/command.sh' || status=\$?
echo "\$status" >'$work/after'
EOF
for signal in TERM INT; do
  rm -f "$work/got" "$work/after" "$work/started"
  env --default-signal=INT setsid bash "$work/waiter.sh" & # as from a terminal, where Ctrl+C is not ignored
  pid=$!
  for _ in $(seq 100); do [ -e "$work/started" ] && break; sleep 0.05; done
  if [ "$signal" = TERM ]; then kill -TERM "$pid"; else kill -INT -- "-$pid"; fi
  wait "$pid" || true
  expect "$signal: the command got it" test -e "$work/got"
  expect "$signal: the script went on after the command ended, with its status" \
    test "$(cat "$work/after" 2>/dev/null)" = 7
done

expect_summary run-as
