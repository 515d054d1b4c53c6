#!/usr/bin/env bash
# A private Firebird server on 127.0.0.1 for the tests (no systemd needed):
#   VELMORA_FB_ROOT=dir scripts/firebird-server.sh start|stop
# start: a private config root in $VELMORA_FB_ROOT (loopback only, port $VELMORA_FB_PORT or a
# free one, its own copy of the security database with a fresh random SYSDBA password), the
# server running as user firebird. It leaves there: port, sysdba.password (mode 600), pid,
# server.out, and data/ (a folder the server may write). stop: ends that server.
# The set-up and the server keep their locks in folders of their own, so engines of other
# processes (tests with embedded databases, perhaps stalled or killed) never hold them up; the
# server holds no descriptor of the caller, so start returns as soon as the server listens.
set -euo pipefail
root="${VELMORA_FB_ROOT:?set VELMORA_FB_ROOT to a private folder for the server}"
action="${1:-}"

server_pid() {
    # Only a pid that is still our firebird server counts (pids are reused).
    [ -f "$root/pid" ] || return 1
    local pid
    pid="$(cat "$root/pid")"
    [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
    tr '\0' ' ' < "/proc/$pid/cmdline" | grep -q '^/usr/sbin/firebird' || return 1
    echo "$pid"
}

stop_server() {
    local pid
    if pid="$(server_pid)"; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
            # A killed process still holds its port and files until it has gone.
            for _ in $(seq 100); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.05
            done
        fi
    fi
    rm -f "$root/pid"
}

listening() { ss -ltnH "sport = :$1" 2>/dev/null | grep -q .; }

start_server() {
    stop_server
    local lib security port password pid
    lib="$(dirname "$(ls -d /usr/lib/*/firebird/3.0/plugins | head -n1)")"
    security=/var/lib/firebird/3.0/system/security3.fdb
    [ -x /usr/sbin/firebird ] || { echo "firebird server not installed (firebird3.0-server)" >&2; exit 1; }

    mkdir -p "$root"
    rm -rf "$root/data" "$root/security3.fdb" "$root/lock" "$root/setup-lock"
    mkdir -p "$root/data" "$root/lock"
    mkdir -m 700 "$root/setup-lock"
    for f in intl firebird.msg plugins.conf; do ln -sfn "$lib/$f" "$root/$f"; done

    port="${VELMORA_FB_PORT:-}"
    if [ -z "$port" ]; then
        port=$((30500 + RANDOM % 400))
        while listening "$port"; do port=$((port + 1)); done
    fi
    # The server's own security database, so the machine's SYSDBA password is never touched.
    cp "$security" "$root/security3.fdb"
    printf 'RemoteBindAddress = 127.0.0.1\nRemoteServicePort = %s\nUdfAccess = None\nSecurityDatabase = %s\n' \
        "$port" "$root/security3.fdb" > "$root/firebird.conf"
    printf 'security.db = %s\n{\n RemoteAccess = false\n}\n' "$root/security3.fdb" > "$root/databases.conf"

    password="$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)"
    (umask 077; printf '%s\n' "$password" > "$root/sysdba.password")
    # Through stdin, so the password is never on a command line.
    if ! FIREBIRD="$root" FIREBIRD_LOCK="$root/setup-lock" timeout 120 isql-fb -q -user SYSDBA "$root/security3.fdb" \
        > "$root/password.out" 2>&1 <<SQL; then
CREATE OR ALTER USER SYSDBA PASSWORD '$password' USING PLUGIN Srp;
COMMIT;
SQL
        echo "firebird server: setting the SYSDBA password failed; see $root/password.out" >&2
        exit 1
    fi
    chown firebird:firebird "$root/security3.fdb" "$root/data" "$root/lock"
    chmod 770 "$root/lock"
    chmod a+rX "$root"
    printf '%s\n' "$port" > "$root/port"

    # Every descriptor above 2 is closed before the exec chain (env, setsid and setpriv exec in
    # turn, so $! is the server's pid): a pipe of the caller's left open would keep its reader
    # waiting for as long as the server runs.
    (
        for fd in /proc/$BASHPID/fd/*; do
            fd="${fd##*/}"
            if [ "$fd" -gt 2 ]; then eval "exec $fd>&-"; fi
        done
        exec env FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" setsid setpriv --reuid=firebird --regid=firebird \
            --init-groups /usr/sbin/firebird
    ) < /dev/null > "$root/server.out" 2>&1 &
    pid=$!
    printf '%s\n' "$pid" > "$root/pid"
    # Bounded by time, not by tries: a loaded machine may take seconds per try.
    local deadline=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if ss -ltnH "src 127.0.0.1:$port" 2>/dev/null | grep -q .; then
            echo "firebird server on 127.0.0.1:$port (pid $pid)"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "firebird server did not start; see $root/server.out" >&2
    cat "$root/server.out" >&2 || true
    stop_server
    exit 1
}

case "$action" in
start) start_server ;;
stop) stop_server ;;
*)
    echo "usage: VELMORA_FB_ROOT=dir $0 start|stop" >&2
    exit 2
    ;;
esac
