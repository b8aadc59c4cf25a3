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

# A script made of cases, which CTest runs as tests of their own (the line
# "# ctest-cases" makes tests/CMakeLists.txt ask it for them), names them in
# the array `cases`, each NAME or NAME.ARGUMENT, and defines a function
# case_NAME for each, which is given ARGUMENT:
#   list_cases "$@"        before anything that needs the program: with
#                          --cases, prints the cases and exits;
#   run_cases NAME CASE..  runs the cases given (every case when none) as
#                          $case_name, then finishes as finish NAME does, or
#                          with status 77 when each of them was skipped;
#   skip TEXT              in a case: it does not apply here, and why.
list_cases() {
  if [ "${1:-}" = --cases ]; then
    printf '%s\n' "${cases[@]}"
    exit 0
  fi
}
skipped=0
skip() {
  echo "SKIP [$case_name]: $*"
  skipped=$((skipped + 1))
}
run_cases() {
  local title=$1 entry ran=0
  shift
  local chosen=("$@")
  [ "${#chosen[@]}" -eq 0 ] && chosen=("${cases[@]}")
  for entry in "${chosen[@]}"; do
    if ! [[ " ${cases[*]} " == *" $entry "* ]]; then
      echo "no case $entry in: ${cases[*]}"
      exit 2
    fi
    case_name=$entry
    ran=$((ran + 1))
    if [[ $entry == *.* ]]; then "case_${entry%%.*}" "${entry#*.}"; else "case_$entry"; fi
  done
  [ "$failures" -eq 0 ] && [ "$skipped" -eq "$ran" ] && exit 77
  finish "$title"
}

# The program's texts as a screen shows them (UTF-8), each led by the
# blanks before its column, and as the plain lines of redirected output.
tm_text=$(printf '%59stm' '')
support_text=$(printf '%27sUser-Supported Software' '')
title_text=$(printf '%20sConvert Pelk .DEF files to XOLT 17.5\xc3\x9f' '')
usage_text='Error!!! Program usage is DEFMORPH cnfgfilename.Def (i.e. DEFMORPH XOLT7PC.DEF)'
status_text=$(printf '%14sReading Data Elements' '')
saved_text='Saved XOLT-PC configuration description file XOLT-PC.NEW'
prompt_text='Hit any key to return to system'
