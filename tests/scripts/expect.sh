# Sourced by the scripts' tests: counts checks and ends the test with the plain summary line.
passed=0
failed=0
expect() { # expect DESCRIPTION COMMAND...
  local what="$1"; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
expect_summary() { # expect_summary [NAME]
  echo "${1:+$1: }$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
private_runtime() { # private_runtime NAME: a work folder with its own runtime folder, gone at exit
  work="$(mktemp -d "/tmp/velmora-$1-XXXXXX")"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  trap private_runtime_cleanup EXIT
}
private_runtime_cleanup() { # stops a simulated drive started there
  local pid
  pid="$(cat "$XDG_RUNTIME_DIR/VelmoraStudio/sim/sim.pid" 2>/dev/null || true)"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
