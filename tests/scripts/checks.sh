# The tally every script test keeps, sourced after `here` is set:
#   fail TEXT      counts a failed check and says so, naming $case_name
#                  when one is set;
#   finish NAME    ends the script: status 1 when any check failed,
#                  otherwise "NAME checks passed" and status 0.
failures=0
case_name=
fail() {
  if [ -n "$case_name" ]; then echo "FAIL [$case_name]: $*"; else echo "FAIL: $*"; fi
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1 checks passed"
  exit 0
}
