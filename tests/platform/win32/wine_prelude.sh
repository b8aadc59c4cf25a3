# The start every test of defmorph.exe under Wine shares, sourced with the
# test's own arguments: `exe` the program's absolute path (the first
# argument), `here` the test's folder, `golden` the golden conversions,
# `wine_run` what runs a Windows program, Wine's debug output off unless
# asked for, and the tally and texts of tests/scripts/checks.sh. Without
# Wine the test is skipped (status 77).
exe=${1:?usage: $(basename "$0") path/to/defmorph.exe ...}
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
here=$(cd "$(dirname "$0")" && pwd)
golden=$here/../../golden
wine_run=${DEFMORPH_WINE_RUN:-wine}
export WINEDEBUG=${WINEDEBUG:--all}
if ! command -v "$wine_run" >/dev/null 2>&1; then
  echo "SKIP: Wine is not installed; the Windows program needs it"
  exit 77
fi
. "$here/../../scripts/checks.sh"
