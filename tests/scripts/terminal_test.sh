#!/usr/bin/env bash
# Runs the built program in a real terminal (a private tmux server, 80 x 25)
# and checks what it leaves on the screen, with colours, cursor and exit
# status: the usage message, a conversion, a failure with its key prompt, a
# terminal too small for the screen, the end by a signal at the prompt;
# Ctrl-Z where no shell can stop the job (directly in the terminal, under
# script(1) and GNU screen), SIGCONT at the key wait, pastes and keys in
# quick succession, and a keyboard left non-blocking. The cases under
# interactive shells are in job_control_test.sh.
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
  # With no shell to stop it (the program run directly in the terminal, or
  # under script(1) or GNU screen), the kernel drops the stop of Ctrl-Z: the
  # run keeps the terminal, keys typed afterwards show nowhere.
  for wrapper in "" "script -qfe /dev/null -c" "screen -q sh -c"; do
    program=${wrapper%% *}
    case_name="Ctrl-Z with no shell to stop the job${wrapper:+, under $program}"
    if [ -n "$wrapper" ] && ! command -v "$program" >/dev/null 2>&1; then
      echo "SKIP: no $program"
      continue
    fi
    slow_source SLOW.DEF
    start 80 25 "slow.def" "$wrapper"
    if wait_text "Reading Data Elements"; then
      tm send-keys -t run C-z
      sleep 0.5
      [ -z "$wrapper" ] && expect_taken_again isig
      tm send-keys -t run abc Enter
      sleep 0.3
      capture
      grep -q abc <<<"$screen" && fail "typed keys were echoed: $screen"
      expect_cursor 24 1 0
      touch "$work/go"
      if wait_status; then
        expect_status 0
        capture
        expect_row 12 "$saved_text"
        [ -z "$wrapper" ] && expect_restored 25
        cmp -s "$work/mode.before" "$work/mode.after" || fail "keyboard mode not given back"
        [ ! -s "$work/leaked" ] || fail "typed bytes reached the shell: $(head -c 40 "$work/leaked")"
      fi
    fi
    end_slow_source
  done

  # Output paused by Ctrl-S holds the run's writes, not the signals that
  # end it: they end it at once, with the terminal restored.
  for ending in TERM HUP; do
    case_name="SIG$ending with output paused"
    slow_source SLOW.DEF
    start 80 25 "slow.def"
    if wait_text "Reading Data Elements"; then
      tm send-keys -t run C-s
      sleep 0.3
      touch "$work/go"
      sleep 0.5
      [ -f "$work/status" ] && fail "ended while its output was paused"
      kill "-$ending" "$(cat "$work/pid")"
      wait_status && expect_status $((128 + $(kill -l "$ending"))) && expect_restored 25
    fi
    end_slow_source
  done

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

  # A continue with no stop before it (a debugger, SIGSTOP then SIGCONT)
  # leaves the screen and the cursor as they are.
  case_name="SIGCONT at the key wait"
  head -n 10 "$sample" >"$work/SHORT.DEF"
  start 80 25 "short.def"
  if wait_text "$prompt_text"; then
    kill -CONT "$(cat "$work/pid")"
    sleep 0.3
    expect_cursor 24 32 0
    kill -STOP "$(cat "$work/pid")"
    sleep 0.2
    kill -CONT "$(cat "$work/pid")"
    sleep 0.3
    expect_cursor 24 32 0
    capture
    expect_row 24 "$prompt_text"
    press_key
    wait_status && expect_status 255
    expect_restored 25
  fi

  # Keys that the run does not read reach no one: a paste of 100 KB while
  # the source is read or at the key wait, and a second key right after the
  # one that ends the wait.
  for ((line = 0; line < 2000; line++)); do printf 'echo pasted line %045d\n' "$line"; done >"$work/paste"
  case_name="a paste of 100 KB while reading"
  slow_source SLOW.DEF
  start 80 25 "slow.def"
  if wait_text "Reading Data Elements"; then
    tm load-buffer "$work/paste" \; paste-buffer -t run
    sleep 0.5
    touch "$work/go"
    wait_status && expect_status 0 && expect_restored 25
  fi
  end_slow_source

  # Every key counts, the break keys included.
  for keys in paste "x y" "x Enter Enter" C-c C-z; do
    case_name="$keys at the key wait"
    start 80 25 "short.def"
    if wait_text "$prompt_text"; then
      sleep 1
      if [ "$keys" = paste ]; then
        tm load-buffer "$work/paste" \; paste-buffer -t run
      else
        # Each key on its own, as typed: one write to the terminal each.
        for key in $keys; do tm send-keys -t run "$key"; done
      fi
      wait_status && expect_status 255 && expect_restored 25
    fi
  done

  # Keys typed while the source is read do not end the key wait.
  case_name="keys typed before the key wait"
  slow_source SLOW.DEF 10
  start 80 25 "slow.def"
  if wait_text "Reading Data Elements"; then
    tm send-keys -t run x Enter
    sleep 0.3
    touch "$work/go"
    if wait_text "$prompt_text"; then
      sleep 1
      [ -f "$work/status" ] && fail "ended by a key typed before the wait"
      press_key
      wait_status && expect_status 255 && expect_restored 25
    fi
  fi
  end_slow_source

  # Standard input left non-blocking by an earlier program: the key wait
  # still waits for a key.
  case_name="non-blocking keyboard"
  cat >"$work/nonblocking" <<'EOF'
exec perl -MFcntl -e 'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK) or die; exec @ARGV' "$@"
EOF
  launch="sh $work/nonblocking"
  start 80 25 "short.def"
  launch=
  if wait_text "$prompt_text"; then
    sleep 1.5
    [ -f "$work/status" ] && fail "the key wait ended without a key"
    press_key
    wait_status && expect_status 255
  fi
fi

finish "terminal"
