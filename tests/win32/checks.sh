# Helpers of the Windows script tests: named checks counted into $passed and
# $failures, and a bounded wait.
failures=0
passed=0
check() { # check WHAT COMMAND...
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $what"
  else failures=$((failures + 1)); echo "FAIL: $what"; fi
}
# wait_for SECONDS COMMAND...: runs COMMAND every 100 ms until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
