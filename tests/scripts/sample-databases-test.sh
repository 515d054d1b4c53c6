#!/usr/bin/env bash
# The sample databases: made from the sources in a folder of their own, left alone while the
# sources are unchanged, made again when they change, and holding what the program needs.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
work="$(mktemp -d /tmp/velmora-sampledb-XXXXXX)"
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/expect.sh"

# A private copy of the sources, so that a changed input can be tried.
mkdir -p "$work/repo/scripts" "$work/repo/resources"
cp "$root/scripts/make-databases.sh" "$work/repo/scripts/"
cp -r "$root/resources/database" "$work/repo/resources/"
rm -rf "$work/repo/resources/database/__pycache__"
bin="$work/bin"
names=(DB_PARAMETER MotorTypeInfo DB_FIRMWARE)

start=$(date +%s%N)
bash "$work/repo/scripts/make-databases.sh" "$bin"
echo "Making the sample databases took $((($(date +%s%N) - start) / 1000000)) ms"
for n in "${names[@]}"; do expect "$n.FDB made" test -s "$bin/$n.FDB"; done
expect "no SQL or database left behind in the folder" \
  test -z "$(find "$bin" -mindepth 1 -name '.sampledb.*')"
if [ "$(id -u)" -eq 0 ] && id firebird >/dev/null 2>&1; then
  expect "the database server's user owns the firmware database" \
    test "$(stat -c %U "$bin/DB_FIRMWARE.FDB")" = firebird
fi

for n in "${names[@]}"; do
  expect "$n.FDB is not writable by every user" test "$(( 0$(stat -c %a "$bin/$n.FDB") & 2 ))" -eq 0
done

mtimes() { for n in "${names[@]}"; do stat -c %Y.%i "$bin/$n.FDB"; done; }
before="$(mtimes)"
sleep 1
bash "$work/repo/scripts/make-databases.sh" "$bin"
expect "unchanged sources leave the databases alone" test "$(mtimes)" = "$before"

echo "# changed" >>"$work/repo/resources/database/sampledata.py"
bash "$work/repo/scripts/make-databases.sh" "$bin"
expect "changed sources make the databases again" test "$(mtimes)" != "$before"

if python3 "$root/tests/scripts/check_sample_databases.py" "$bin"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: contents of the sample databases"
fi
expect_summary
