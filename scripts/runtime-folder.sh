# shellcheck shell=bash
# Sourced by run.sh and start-sim.sh: the runtime folder the drive's fixed path lies in.
#
# private_folder DIR: makes DIR (mode 700) when it is missing, and refuses one that is a symbolic
# link, not a folder, another user's or open to other users: whoever controls the folder could
# point COM3 at a device of their choice.
private_folder() {
  local dir="$1" mode
  [ -e "$dir" ] || [ -L "$dir" ] || mkdir -m 700 "$dir" 2>/dev/null || true
  if [ -L "$dir" ] || [ ! -d "$dir" ]; then
    echo "$dir is not a folder (a link or a file): refusing to use it. Remove it, or set XDG_RUNTIME_DIR to a private folder of your own." >&2
    return 1
  fi
  if [ ! -O "$dir" ]; then
    echo "$dir belongs to another user: refusing to use it. Remove it, or set XDG_RUNTIME_DIR to a private folder of your own." >&2
    return 1
  fi
  mode="$(stat -c %a "$dir")"
  if (( 8#$mode & 8#077 )); then
    echo "$dir is open to other users (mode $mode): refusing to use it. Make it private (chmod 700 $dir) or remove it." >&2
    return 1
  fi
}

# runtime_folder: prints the user's runtime folder. XDG_RUNTIME_DIR is the session's own and is
# trusted; without it the folder below the temporary folder, where anyone may create names, is
# taken only when it is private to this user.
runtime_folder() {
  if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    (umask 077 && mkdir -p "$XDG_RUNTIME_DIR")
    echo "$XDG_RUNTIME_DIR"
    return 0
  fi
  local dir
  dir="${TMPDIR:-/tmp}/runtime-$(id -u)"
  private_folder "$dir" || return 1
  echo "$dir"
}

# handed_runtime_folder: run as the user a command started as root hands the program to: the
# runtime folder it was given or the session's (/run/user/UID) when that is this user's private
# folder (root's own is not), else the fallback.
handed_runtime_folder() {
  local dir
  for dir in "${XDG_RUNTIME_DIR:-}" "/run/user/$(id -u)"; do
    if [ -n "$dir" ] && [ -d "$dir" ] && private_folder "$dir" 2>/dev/null; then
      echo "$dir"
      return 0
    fi
  done
  XDG_RUNTIME_DIR='' runtime_folder
}
