#!/usr/bin/env bash
# Runs the built program in a real terminal (a private tmux server, 80 x 25)
# and checks what it leaves on the screen, with colours, cursor and exit
# status: the usage message, a conversion, a failure with its key prompt, a
# terminal too small for the screen, the end by a signal at the prompt, a
# terminal that cannot draw, a signal ignored before the run, and standard
# input or output elsewhere. The keys and stops where no shell waits are in
# keyboard_test.sh, the cases under interactive shells in
# job_control_test.sh.
#   bash terminal_test.sh path/to/defmorph
# ctest-labels: program;terminal
set -u

binary=${1:?usage: terminal_test.sh path/to/defmorph}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/terminal_pane.sh"

# Without an argument: the banner, the usage message on row 23.
for height in 25 24; do
  case_name="usage, 80 x $height"
  start 80 "$height" ""
  if wait_status; then
    capture
    expect_start_screen 0
    expect_row 23 "$usage_text"
    expect_colours 23 1 79 37,40
    expect_blank 24 24
    [ "$height" -eq 25 ] && expect_row 25 "row 25 before the run"
    expect_cursor 24 1 1
    expect_status 0
    expect_restored "$height"
  fi
done

# Too small for the screen: the report and the prompt, nothing drawn.
for size in "79 25" "80 23"; do
  case_name="too small, ${size/ / x }"
  start $size "CONF.DEF"
  if wait_text "$prompt_text"; then
    capture
    grep -q '^Illegal function call in line [0-9]* of module DEFMORPH' <<<"$screen" ||
      fail "no report of Illegal function call: $screen"
    grep -qF 'User-Supported' <<<"$screen" && fail "the banner was drawn"
    [ -f "$work/status" ] && fail "ended without waiting for a key"
    press_key
    wait_status && expect_status 255
  fi
done

if [ ! -f "$sample" ]; then
  echo "SKIP: no $sample; the conversion and failure cases need it"
else
  # A conversion: only the confirmation remains, row 25 as it was.
  case_name="conversion"
  cp "$sample" "$work/SAMPLE.DEF"
  rm -f "$work/XOLT-PC.NEW"
  start 80 25 "sample.def"
  if wait_status; then
    capture
    expect_blank 1 11
    expect_row 12 "$saved_text"
    expect_colours 12 1 56 37,40
    expect_blank 13 24
    expect_row 25 "row 25 before the run"
    expect_cursor 17 1 1
    expect_status 0
    expect_restored 25
    [ -s "$work/XOLT-PC.NEW" ] || fail "no XOLT-PC.NEW"
  fi

  # A source that ends early: the start screen (with the status line once
  # reading got that far), then the report and the prompt. Each line end from
  # row 24 scrolls rows 1-24 up, row 25 stays.
  #   LINES of the sample, SCROLLS of the start screen, the status line
  #   drawn, and the end: a key or a signal that ends the program (a fault
  #   and some that few programs catch among them).
  for failing in "3 1 no key" "10 3 yes key" "10 3 yes TERM" "10 3 yes SEGV" "10 3 yes XCPU" \
    "10 3 yes PWR"; do
    read -r lines scrolls status_drawn ending <<<"$failing"
    case_name="failure after $lines lines, ended by $ending"
    head -n "$lines" "$sample" >"$work/SHORT.DEF"
    rm -f "$work/XOLT-PC.NEW"
    start 80 25 "short.def"
    if wait_text "$prompt_text"; then
      capture
      if [ "$status_drawn" = yes ]; then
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
    fi
  done
fi

if [ -f "$sample" ]; then
  # A terminal that cannot draw (TERM dumb, empty or unset) gets no control
  # sequence: the confirmation is a plain line where the cursor stood.
  for launch in "env TERM=dumb" "env TERM=" "env -u TERM"; do
    case_name="conversion under $launch"
    start 80 25 "sample.def"
    launch=
    if wait_status; then
      capture
      expect_row 1 "$saved_text"
      expect_colours 1 1 56 39,49
      expect_blank 2 24
      expect_row 25 "row 25 before the run"
      expect_cursor 2 1 1
      expect_status 0
      expect_restored 25
    fi
  done

  # A signal ignored before the run (nohup, a shell's trap '' HUP) stays
  # ignored.
  head -n 10 "$sample" >"$work/SHORT.DEF"
  case_name="SIGHUP ignored before the run"
  printf '%s\n' "trap '' HUP" 'exec "$@"' >"$work/ignoring"
  launch="sh $work/ignoring"
  start 80 25 "short.def"
  launch=
  if wait_text "$prompt_text"; then
    kill -HUP "$(cat "$work/pid")"
    sleep 0.5
    [ -f "$work/status" ] && fail "ended by the ignored SIGHUP"
    press_key
    wait_status && expect_status 255 && expect_restored 25
  fi

  # The key prompt and the wait need both standard input and standard
  # output at the terminal: with either elsewhere the run ends at once.
  for redirect in "</dev/null" ">report"; do
    case_name="failure with $redirect"
    rm -f "$work/report"
    start 80 25 "short.def $redirect"
    if wait_status; then
      expect_status 255
      capture
      grep -qF "$prompt_text" <<<"$screen$(cat "$work/report" 2>/dev/null)" && fail "a key prompt was written"
      expect_restored 25
    fi
  done

fi

finish "terminal"
