#!/usr/bin/env bash
# A private firmware catalogue for the run command: scripts/start-firmware-server.sh BIN_DIR STATE_DIR
# Starts a Firebird server on 127.0.0.1 (scripts/firebird-server.sh) in STATE_DIR/fb, serves a
# copy of BIN_DIR/DB_FIRMWARE.FDB, and makes a user that may only read the catalogue and count
# downloads. Writes STATE_DIR/firmware-server.ini (mode 600) for VELMORA_FIRMWARE_SERVER_INI.
# Needs root (the server runs as the user firebird); prints nothing and fails otherwise.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$1"; state="$2"
[ "$(id -u)" -eq 0 ] && id firebird >/dev/null 2>&1 || exit 1
chmod o+x "$state" # the server, running as firebird, reaches its folder inside
export VELMORA_FB_ROOT="$state/fb"
bash "$root/scripts/firebird-server.sh" start >/dev/null
port="$(cat "$VELMORA_FB_ROOT/port")"
db="$VELMORA_FB_ROOT/data/DB_FIRMWARE.FDB"
cp "$bin/DB_FIRMWARE.FDB" "$db"
chown firebird:firebird "$db"
chmod 660 "$db"
reader="$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)"
# The login through the client's environment and the statements through stdin, so no password
# is on a command line.
ISC_USER=SYSDBA ISC_PASSWORD="$(cat "$VELMORA_FB_ROOT/sysdba.password")" isql-fb -q "127.0.0.1/$port:$db" \
  > "$state/fb-users.out" 2>&1 <<SQL
CREATE OR ALTER USER VELMORA_FW PASSWORD '$reader';
GRANT SELECT ON TB_FIRMWARE TO VELMORA_FW;
GRANT EXECUTE ON PROCEDURE UPD_DOWNLOAD_TIMES TO VELMORA_FW;
GRANT UPDATE ON TB_FIRMWARE TO PROCEDURE UPD_DOWNLOAD_TIMES;
GRANT USAGE ON EXCEPTION E_NO_FIRMWARE_RECORD TO PROCEDURE UPD_DOWNLOAD_TIMES;
COMMIT;
SQL
(umask 077; printf '[FirmwareServer]\nHost=127.0.0.1/%s\nDatabasePath=%s\nUser=VELMORA_FW\nPassword=%s\n' \
  "$port" "$db" "$reader" > "$state/firmware-server.ini")
