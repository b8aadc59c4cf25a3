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

# The program's texts as a screen shows them (UTF-8), each led by the
# blanks before its column, and as the plain lines of redirected output.
tm_text=$(printf '%59stm' '')
support_text=$(printf '%27sUser-Supported Software' '')
title_text=$(printf '%20sConvert Pelk .DEF files to XOLT 17.5\xc3\x9f' '')
usage_text='Error!!! Program usage is DEFMORPH cnfgfilename.Def (i.e. DEFMORPH XOLT7PC.DEF)'
status_text=$(printf '%14sReading Data Elements' '')
saved_text='Saved XOLT-PC configuration description file XOLT-PC.NEW'
prompt_text='Hit any key to return to system'
