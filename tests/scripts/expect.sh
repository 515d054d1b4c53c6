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
