#!/usr/bin/env bash
# Runs the built program in a real terminal (a private tmux server, 80 x 25)
# and checks what it leaves on the screen, with colours, cursor and exit
# status: the usage message, a conversion, a failure with its key prompt, a
# terminal too small for the screen or that reports no size, the end by a
# signal at the prompt, a terminal that cannot draw, a signal ignored before
# the run, standard input or output elsewhere, and the banner's 0xE1 in the
# character set of the locale. The keys and stops where no shell waits are
# in keyboard_test.sh, the cases under interactive shells in
# job_control_test.sh.
#   bash terminal_test.sh path/to/defmorph [CASE...]
# ctest-labels: program;terminal
# ctest-cases
set -u

cases=(
  usage.25 usage.24 too_small.79x25 too_small.80x23 size_reported_as_none conversion.25 conversion.40
  failure.3_lines_key failure.10_lines_key failure.10_lines_TERM failure.10_lines_SEGV
  failure.10_lines_XCPU failure.10_lines_PWR
  no_drawing.TERM=dumb no_drawing.TERM= no_drawing.no_TERM
  sighup_ignored_before_the_run failure_with.null_input failure_with.report_file
  banner_in_locale.C banner_in_locale.ISO-8859-1 banner_in_locale.ISO-8859-15
  banner_in_locale.KOI8-R
)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
list_cases "$@"

binary=${1:?usage: terminal_test.sh path/to/defmorph [CASE...]}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
. "$here/terminal_pane.sh"

cp "$sample" "$work/SAMPLE.DEF" 2>/dev/null
head -n 10 "$sample" >"$work/SHORT.DEF" 2>/dev/null

have_sample() {
  [ -f "$sample" ] && return 0
  skip "no $sample"
  return 1
}

# The usage screen: the banner, the usage message on row 23.
expect_usage_screen() {
  local height=$1
  capture
  expect_start_screen 0
  expect_row 23 "$usage_text"
  expect_colours 23 1 79 37,40
  expect_blank 24 24
  [ "$height" -eq 25 ] && expect_row 25 "row 25 before the run"
  expect_cursor 24 1 1
  expect_status 0
  expect_restored "$height"
}

# Without an argument: the banner, the usage message on row 23.
case_usage() {
  start 80 "$1" ""
  wait_status && expect_usage_screen "$1"
}

# Too small for the screen: the report and the prompt, nothing drawn.
case_too_small() {
  start ${1/x/ } "CONF.DEF"
  wait_text "$prompt_text" || return
  capture
  grep -q '^Illegal function call in line [0-9]* of module DEFMORPH' <<<"$screen" ||
    fail "no report of Illegal function call: $screen"
  grep -qF 'User-Supported' <<<"$screen" && fail "the banner was drawn"
  [ -f "$work/status" ] && fail "ended without waiting for a key"
  press_key
  wait_status && expect_status 255
}

# A terminal that reports a size of 0 x 0 (some serial consoles and
# container terminals) is taken to be 80 x 25.
case_size_reported_as_none() {
  printf '%s\n' 'stty rows 0 cols 0' 'exec "$@"' >"$work/no_size"
  launch="sh $work/no_size" start 80 25 ""
  wait_status && expect_usage_screen 25
}

# A conversion: only the confirmation remains, row 25 as it was. On a
# taller terminal the old lines below the screen are gone too, so that
# the shell's next lines do not mix with them.
case_conversion() {
  have_sample || return
  rm -f "$work/XOLT-PC.NEW"
  printf '%s\n' 'for row in $(seq 26 40); do printf "\033[%d;1Hold line" "$row"; done' \
    'printf "\033[1;1H"' 'exec "$@"' >"$work/old_lines"
  local launch=
  [ "$1" -gt 25 ] && launch="sh $work/old_lines"
  start 80 "$1" "sample.def"
  wait_status || return
  capture
  expect_blank 1 11
  expect_row 12 "$saved_text"
  expect_colours 12 1 56 37,40
  expect_blank 13 24
  expect_row 25 "row 25 before the run"
  [ "$1" -gt 25 ] && expect_blank 26 "$1"
  expect_cursor 17 1 1
  expect_status 0
  expect_restored "$1"
  [ -s "$work/XOLT-PC.NEW" ] || fail "no XOLT-PC.NEW"
}

# A source that ends early: the start screen (with the status line once
# reading got that far), then the report and the prompt. Each line end from
# row 24 scrolls rows 1-24 up, row 25 stays. The case is LINES of the
# sample, then the end: a key or a signal that ends the program (a fault
# and some that few programs catch among them).
case_failure() {
  have_sample || return
  local lines=${1%%_*} ending=${1##*_} scrolls=3
  [ "$lines" = 3 ] && scrolls=1
  head -n "$lines" "$sample" >"$work/SHORT.DEF"
  rm -f "$work/XOLT-PC.NEW"
  start 80 25 "short.def"
  wait_text "$prompt_text" || return
  capture
  if [ "$lines" = 10 ]; then
    expect_start_screen "$scrolls" 1 $((22 - scrolls))
    expect_row $((23 - scrolls)) "$status_text"
    expect_blank $((24 - scrolls)) 21
  else
    expect_start_screen "$scrolls" 1 21
  fi
  sed -n 22p <<<"$screen" | grep -Eq "$report_pattern" || fail "row 22 is no report: $(sed -n 22p <<<"$screen")"
  expect_row 23 ""
  expect_row 24 "$prompt_text"
  expect_row 25 "row 25 before the run"
  expect_cursor 24 32 0
  [ -f "$work/status" ] && fail "ended without waiting for a key"
  if [ "$ending" = key ]; then
    press_key
    wait_status && expect_status 255
    capture
    grep -qF "${prompt_text}x" <<<"$screen" && fail "the key was echoed"
  else
    kill "-$ending" "$(cat "$work/pid")"
    wait_status && expect_status $((128 + $(kill -l "$ending")))
    expect_cursor 24 32 1
  fi
  expect_restored 25
  [ -e "$work/XOLT-PC.NEW" ] && fail "XOLT-PC.NEW was created"
}

# A terminal that cannot draw (TERM dumb, empty or unset) gets no control
# sequence: the confirmation is a plain line where the cursor stood.
case_no_drawing() {
  have_sample || return
  local launch="env $1"
  [ "$1" = no_TERM ] && launch="env -u TERM"
  start 80 25 "sample.def"
  wait_status || return
  capture
  expect_row 1 "$saved_text"
  expect_colours 1 1 56 39,49
  expect_blank 2 24
  expect_row 25 "row 25 before the run"
  expect_cursor 2 1 1
  expect_status 0
  expect_restored 25
}

# A signal ignored before the run (nohup, a shell's trap '' HUP) stays
# ignored.
case_sighup_ignored_before_the_run() {
  have_sample || return
  printf '%s\n' "trap '' HUP" 'exec "$@"' >"$work/ignoring"
  launch="sh $work/ignoring" start 80 25 "short.def"
  wait_text "$prompt_text" && wait_key_wait || return
  kill -HUP "$(cat "$work/pid")"
  settle
  [ -f "$work/status" ] && fail "ended by the ignored SIGHUP"
  press_key
  wait_status && expect_status 255 && expect_restored 25
}

# The key prompt and the wait need both standard input and standard
# output at the terminal: with either elsewhere the run ends at once.
case_failure_with() {
  have_sample || return
  local redirect="</dev/null"
  [ "$1" = report_file ] && redirect=">report"
  rm -f "$work/report"
  start 80 25 "short.def $redirect"
  wait_status || return
  expect_status 255
  capture
  grep -qF "$prompt_text" <<<"$screen$(cat "$work/report" 2>/dev/null)" && fail "a key prompt was written"
  expect_restored 25
}

# The banner's last byte, 0xE1, as the locale's character set has it: in
# UTF-8 also for the C locale, as the set's own byte where the terminal
# (luit in front of tmux) decodes ISO-8859-1 or -15, and as an ASCII letter
# in a set without it. The files keep their bytes, and so does a line into
# a pipe.
case_banner_in_locale() {
  local set=$1 locale=C wrapper= shown=$title_text
  local reference=$work/reference locales=$work/locales
  case $set in
    ISO-8859-1) locale=de_DE.ISO-8859-1 wrapper="luit -encoding ISO8859-1 -- sh -c" ;;
    ISO-8859-15) locale=de_DE.ISO-8859-15 wrapper="luit -encoding ISO8859-15 -- sh -c" ;;
    KOI8-R) locale=ru_RU.KOI8-R shown=$(printf '%20sConvert Pelk .DEF files to XOLT 17.5s' '') ;;
  esac
  if [ -n "$wrapper" ] && ! command -v luit >/dev/null 2>&1; then
    skip "no luit"
    return
  fi
  if [ "$locale" != C ]; then
    if ! command -v localedef >/dev/null 2>&1; then
      skip "no localedef"
      return
    fi
    mkdir -p "$locales"
    localedef -i "${locale%%.*}" -f "$set" "$locales/$locale" >/dev/null 2>&1
    if [ "$(LOCPATH=$locales LC_ALL=$locale locale charmap 2>/dev/null)" != "$set" ]; then
      skip "the locale $locale could not be made"
      return
    fi
  fi
  slow_source SLOW.DEF
  launch="env LOCPATH=$locales LC_ALL=$locale" start 80 25 "slow.def" "$wrapper"
  if wait_text "Reading Data Elements"; then
    capture
    expect_row 5 "$shown"
    expect_colours 5 21 57 91,40
    touch "$work/go"
    wait_status && expect_status 0
  fi
  end_slow_source
  # Bytes into files and pipes do not depend on the locale.
  mkdir -p "$reference/c" "$reference/set"
  cp "$sample" "$reference/c/SAMPLE.DEF"
  cp "$sample" "$reference/set/SAMPLE.DEF"
  (cd "$reference/c" && LC_ALL=C "$binary" sample.def </dev/null | od -c >out)
  (cd "$reference/set" && LOCPATH=$locales LC_ALL=$locale "$binary" sample.def </dev/null | od -c >out)
  cmp -s "$reference/c/XOLT-PC.NEW" "$reference/set/XOLT-PC.NEW" || fail "XOLT-PC.NEW differs under $locale"
  cmp -s "$reference/c/out" "$reference/set/out" || fail "the line into a pipe differs under $locale"
}

run_cases "terminal" "${@:2}"
