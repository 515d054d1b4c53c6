#!/usr/bin/env bash
# Makes the sample databases beside the program: scripts/make-databases.sh BIN_DIR
# Writes DB_PARAMETER.FDB, MotorTypeInfo.FDB and DB_FIRMWARE.FDB from the text sources in
# resources/database with isql-fb in embedded mode (no server needed). Nothing is done while the
# stamp of those sources matches the one stored beside the databases, so changes made to the
# databases by the program survive until the sources change.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 BIN_DIR" >&2; exit 2; }
bin="$1"
src="$root/resources/database"
names=(DB_PARAMETER MotorTypeInfo DB_FIRMWARE)
mkdir -p "$bin"
bin="$(cd "$bin" && pwd)"

isql="$(command -v isql-fb || true)"
[ -n "$isql" ] || { echo "isql-fb is missing (package firebird3.0-utils)" >&2; exit 1; }
command -v gfix >/dev/null || { echo "gfix is missing (package firebird3.0-utils)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is missing" >&2; exit 1; }

# One maker at a time per folder.
exec 9>"$bin/.sample-databases.lock"
flock 9

stamp="$(cd "$src" && cat ./*.sql ./*.py "$root/scripts/make-databases.sh" | sha256sum)"
stamp="${stamp%% *}"
stamp_file="$bin/.sample-databases.stamp"

# The firmware database is also opened by the database server, which runs as the user firebird.
# No file is ever writable by every user: a local user could otherwise change firmware images.
serve_firmware_db() {
  local f="$bin/DB_FIRMWARE.FDB"
  if [ "$(id -u)" -eq 0 ] && id firebird >/dev/null 2>&1; then
    chown firebird:firebird "$f"
    chmod 0660 "$f"
    if [ "${1:-}" != quiet ] &&
      ! setpriv --reuid=firebird --regid=firebird --init-groups test -r "$f" -a -w "$f"; then
      echo "Note: the user firebird cannot reach $f (a folder above it is closed);" \
        "a database server running as firebird needs a copy elsewhere." >&2
    fi
  elif chgrp firebird "$f" 2>/dev/null; then
    chmod 0660 "$f" # a member of the group firebird shares it with the server
  else
    chmod 0600 "$f"
    if [ "${1:-}" != quiet ] && id firebird >/dev/null 2>&1; then
      echo "Note: $f is yours alone; a database server running as firebird opens a copy of it" \
        "(as the run command's does), or this file once you are a member of the group firebird" \
        "(sudo usermod -aG firebird \"\$USER\") and run this again." >&2
    fi
  fi
}

up_to_date=1
[ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ] || up_to_date=0
for n in "${names[@]}"; do [ -f "$bin/$n.FDB" ] || up_to_date=0; done
if [ $up_to_date -eq 1 ]; then
  for n in "${names[@]}"; do chmod o-w "$bin/$n.FDB"; done # files made by an older version
  serve_firmware_db quiet
  touch "$stamp_file" # the tests start this script only when a source is newer than the stamp
  exit 0
fi

work="$(mktemp -d "$bin/.sampledb.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sql" "$work/db"
PYTHONDONTWRITEBYTECODE=1 python3 "$src/generate.py" "$work/sql" "$work/db"

# Creating a database file costs more than filling one: create one empty file, with forced
# writes off while filling (several times faster), and copy it. Forced writes go on again after.
"$isql" -q -bail -i "$work/sql/EMPTY.create.sql" >"$work/EMPTY.log" 2>&1 &&
  gfix -user SYSDBA -write async "$work/db/EMPTY.FDB" >>"$work/EMPTY.log" 2>&1 ||
  { echo "Creating an empty database failed:" >&2; tail -n 20 "$work/EMPTY.log" >&2; exit 1; }
make_one() {
  local f="$work/db/$1.FDB"
  cp "$work/db/EMPTY.FDB" "$f" &&
    "$isql" -q -bail -user SYSDBA -i "$work/sql/$1.sql" "$f" &&
    gfix -user SYSDBA -write sync "$f"
}

# The three files are independent: fill them side by side.
pids=()
for n in "${names[@]}"; do
  make_one "$n" >"$work/$n.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!names[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "Making ${names[$i]}.FDB failed:" >&2
    tail -n 20 "$work/${names[$i]}.log" >&2
    failed=1
  fi
done
[ $failed -eq 0 ] || exit 1

rm -f "$stamp_file"
for n in "${names[@]}"; do
  chmod o-rwx "$work/db/$n.FDB"
  mv -f "$work/db/$n.FDB" "$bin/$n.FDB"
done
serve_firmware_db
echo "$stamp" >"$stamp_file"
echo "Sample databases made in $bin"
