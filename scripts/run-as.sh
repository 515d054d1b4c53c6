# shellcheck shell=bash
# Sourced by run.sh: who runs the program when the command is started as root, and how the steps
# are handed to that user. Root only installs packages and does what needs root (the catalogue's
# database server, the EtherCAT veth pair and capability); the program, its build, the databases
# and the simulated drive run as the user.

# The account the program runs as when no user asked through sudo.
run_account_name=velmora

# run_user: prints the user the program runs as: the one who ran sudo, else the run account.
run_user() {
  local user="${SUDO_USER:-}" uid
  if [ -n "$user" ] && uid="$(id -u "$user" 2>/dev/null)" && [ "$uid" -ne 0 ]; then
    echo "$user"
  else
    echo "$run_account_name"
  fi
}

# run_account USER: makes the run account when it is missing: a system account whose home holds
# its copy of the tree, without a login shell, allowed to open serial adapters.
run_account() {
  local user="$1"
  id -u "$user" >/dev/null 2>&1 && return 0
  [ "$user" = "$run_account_name" ] || { echo "no user $user" >&2; return 1; }
  useradd --system --home-dir "/var/lib/$user" --create-home --shell /usr/sbin/nologin \
    --groups dialout --comment "Velmora Studio run command" "$user"
}

# run_as_setup USER: the user's ids and home, and the environment the run's steps read (the
# run's own settings, the display, the language); nothing else of root's passes.
run_as_setup() {
  local name
  run_name="$1"
  run_uid="$(id -u "$run_name")"
  run_gid="$(id -g "$run_name")"
  run_home="$(getent passwd "$run_name" | cut -d: -f6)"
  run_dir=/
  run_env=(HOME="$run_home" USER="$run_name" LOGNAME="$run_name" PATH="$PATH")
  for name in $(compgen -e); do
    case "$name" in
      VELMORA_* | QT_* | LANG | LANGUAGE | LC_* | TERM | TZ | DISPLAY | XDG_SESSION_TYPE | XDG_CURRENT_DESKTOP)
        run_env+=("$name=${!name}")
        ;;
    esac
  done
  # A Wayland socket is named relative to root's runtime folder, which the user's is not.
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    if [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
      run_env+=(WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY")
    else
      run_env+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
    fi
  fi
}

# user_command: sets user_cmd, the prefix that runs a command as the run user in run_dir with
# run_env (an external command: its pid is the command's own).
user_command() {
  user_cmd=(setpriv --reuid="$run_uid" --regid="$run_gid" --init-groups
    env -i -C "$run_dir" "${run_env[@]}")
}

# as_user COMMAND...: runs COMMAND as the run user.
as_user() {
  user_command
  "${user_cmd[@]}" "$@"
}

# relayed_as_user COMMAND...: the same, through relayed.
relayed_as_user() {
  user_command
  relayed "${user_cmd[@]}" "$@"
}

# run_tree CLONE: prints the tree the user builds and runs in: the clone itself when the user may
# write it, else a copy of it (without build folders and history) in the user's home, refreshed
# from the clone at every start.
run_tree() {
  local clone="$1" copy="$run_home/velmora-studio"
  if as_user test -w "$clone" -a -x "$clone"; then
    # Left by a run as root before the program ran as its user.
    if [ -d "$clone/build-run" ] && [ ! -L "$clone/build-run" ] &&
      [ -n "$(find "$clone/build-run" ! -user "$run_uid" -print -quit)" ]; then
      chown -R "$run_uid:$run_gid" "$clone/build-run"
    fi
    echo "$clone"
    return 0
  fi
  if ! as_user test -d "$run_home" -a -w "$run_home"; then
    echo "$run_name can neither write $clone nor its home folder ${run_home:-(none)}." >&2
    return 1
  fi
  if [ -e "$copy" ] || [ -L "$copy" ]; then
    if ! as_user test -d "$copy" -a -f "$copy/.velmora-run-copy"; then
      echo "$copy is not a copy the run command made: move it away and start again." >&2
      return 1
    fi
    as_user find "$copy" -mindepth 1 -maxdepth 1 ! -name build-run ! -name .velmora-run-copy \
      -exec rm -rf {} +
  else
    as_user mkdir "$copy"
  fi
  # Written by the user from what root reads: nothing in the user's home is written as root.
  # Unchanged files keep their times, so the build there stays incremental.
  tar -C "$clone" --anchored --exclude=./.git --exclude='./build*' -cf - . |
    as_user tar -C "$copy" -xf -
  as_user touch "$copy/.velmora-run-copy"
  echo "$copy"
}

# hand_display FOLDER: lets the user reach root's X display: its cookie, which lies in a file
# only root may read (xvfb-run's, say), copied into FOLDER (the user's own).
hand_display() {
  local cookie
  [ -n "${DISPLAY:-}" ] || return 0
  cookie="$(xauth -f "${XAUTHORITY:-$HOME/.Xauthority}" nextract - "$DISPLAY" 2>/dev/null || true)"
  if [ -n "$cookie" ] && as_user bash -c 'umask 077 && : >"$1"' _ "$1/Xauthority" &&
    printf '%s\n' "$cookie" | as_user xauth -q -f "$1/Xauthority" nmerge -; then
    run_env+=(XAUTHORITY="$1/Xauthority")
  elif [ -n "${XAUTHORITY:-}" ]; then
    run_env+=(XAUTHORITY="$XAUTHORITY")
  fi
}

# relayed COMMAND...: runs COMMAND (a program, not a function) and waits for it; a TERM sent to
# this script is passed on to it, and the script goes on once it has ended. Ctrl+C and a hang-up
# reach it from the terminal itself, so the script only waits: what runs after (stopping the
# drive) runs once COMMAND has closed.
relayed() {
  local status=0
  # A background command would ignore Ctrl+C; stdin stays the terminal.
  env --default-signal=INT "$@" <&0 &
  relayed_pid=$!
  trap 'kill -TERM "$relayed_pid" 2>/dev/null || true' TERM
  trap : INT HUP
  wait "$relayed_pid" || status=$?
  # A wait a signal broke off: the command is still there (running, or ended and not reaped).
  while kill -0 "$relayed_pid" 2>/dev/null; do
    status=0
    wait "$relayed_pid" || status=$?
  done
  trap - TERM INT HUP
  return "$status"
}
