#!/usr/bin/env bash
# Runs the built program as a job of interactive shells in a real terminal
# (a private tmux server, 80 x 25): stopped and brought back at the key wait
# and while reading, started in the background, the keyboard mode changed
# while stopped, `stty tostop` with bg, a failure while in the background,
# and a stopped job killed. What each shell gives its commands afterwards is
# the mode it gave them before the run.
#   bash job_control_test.sh path/to/defmorph
# ctest-labels: program;terminal
set -u

binary=${1:?usage: job_control_test.sh path/to/defmorph}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/terminal_pane.sh"

if [ ! -f "$sample" ] || ! command -v dash >/dev/null 2>&1; then
  echo "SKIP: no $sample or no dash; the job control cases need both"
  exit 77
fi

# dash leaves the terminal's modes as a stopped or ended job left them, so
# what the shell gets back is what the program gave back.
job_shell=dash
cp "$sample" "$work/SAMPLE.DEF"

case_name="stopped at the key wait"
head -n 10 "$sample" >"$work/SHORT.DEF"
if start_job short.def && wait_text "$prompt_text"; then
  stop_job
  expect_handed_over
  tm send-keys -t run "fg" Enter
  expect_taken_again -isig
  expect_cursor 24 32 0
  press_key
  wait_status && expect_status 255
  expect_restored 25
fi

# The rest of the job stopped first (a script around the program, a
# pipeline): the shell has taken the terminal back before the program's
# stop, and still gets it back as it was.
case_name="stopped after the rest of its job"
if start_job short.def && wait_text "$prompt_text"; then
  kill -TSTP "$(cat "$work/pgid")"
  sleep 0.5
  kill -TSTP "$(cat "$work/pid")"
  expect_handed_over
  tm send-keys -t run "fg" Enter
  expect_taken_again -isig
  press_key
  wait_status && expect_status 255
  expect_restored 25
fi

# Keys typed meanwhile, break keys and Enter among them, show nowhere; the
# start screen stays where it was drawn.
case_name="stopped while reading a slow source"
slow_source SLOW.DEF
if start_job slow.def && wait_text "Reading Data Elements"; then
  tm send-keys -t run abc C-c 'C-\' Enter Enter
  sleep 0.5
  capture
  expect_start_screen 0
  expect_row 23 "$status_text"
  expect_blank 24 24
  expect_cursor 24 1 0
  tm send-keys -t run C-z
  expect_handed_over
  tm send-keys -t run "fg" Enter
  expect_taken_again isig
  tm send-keys -t run xyz Enter
  sleep 0.5
  # The second stop as the first.
  tm send-keys -t run C-z
  expect_handed_over
  tm send-keys -t run "fg" Enter
  expect_taken_again isig
  touch "$work/go"
  if wait_status; then
    expect_status 0
    sleep 0.3
    capture
    expect_row 12 "$saved_text"
    grep -q 'abc\|xyz\|not found' <<<"$screen" && fail "typed keys reached the screen or the shell: $screen"
    expect_restored 25
  fi
fi
end_slow_source

# A mode the user sets while the job is stopped is the one to give back.
case_name="keyboard mode changed while stopped"
slow_source SLOW.DEF
if start_job slow.def && wait_text "Reading Data Elements"; then
  tm send-keys -t run C-z
  expect_handed_over
  tm send-keys -t run "stty -ixon -echoe; stty -g > mode.before; fg" Enter
  expect_taken_again isig
  touch "$work/go"
  wait_status && expect_status 0 && expect_restored 25
fi
end_slow_source

# A shell that saw the rest of the job stop first keeps the run's own mode
# for the job and puts it back at fg, as the shell does here by hand: that
# mode is not the user's, and the one from before the run is given back.
case_name="fg into the run's own mode"
slow_source SLOW.DEF
if start_job slow.def && wait_text "Reading Data Elements"; then
  tm send-keys -t run C-z
  expect_handed_over
  stty -F "$(tm display -p -t run '#{pane_tty}')" -icanon -echo -echonl -iexten noflsh min 1 time 0 intr undef quit undef
  tm send-keys -t run "fg" Enter
  expect_taken_again isig
  touch "$work/go"
  wait_status && expect_status 0 && expect_restored 25
fi
end_slow_source

# With `stty tostop` a job in the background stops before it writes; the
# program stops before it draws in any case, and draws once it is in the
# foreground again.
case_name="tostop and bg"
slow_source SLOW.DEF
if start_job slow.def && wait_text "Reading Data Elements"; then
  tm send-keys -t run C-z
  expect_handed_over
  tm send-keys -t run "stty tostop; stty -g > mode.before; bg; echo shell-line" Enter
  wait_text shell-line
  touch "$work/go"
  sleep 0.5
  wait_stopped
  capture
  grep -q shell-line <<<"$screen" || fail "the shell's lines were drawn over in the background"
  tm send-keys -t run "fg" Enter
  wait_status && expect_status 0
  capture
  expect_row 12 "$saved_text"
  expect_restored 25
fi
end_slow_source

# A failure reached in the background is reported once the job is in the
# foreground again, at the run's cursor.
case_name="failure in the background, then fg"
slow_source SLOW.DEF 10
if start_job slow.def && wait_text "Reading Data Elements"; then
  tm send-keys -t run C-z
  expect_handed_over
  tm send-keys -t run "bg" Enter
  sleep 0.3
  touch "$work/go"
  wait_stopped
  capture
  grep -qF "$prompt_text" <<<"$screen" && fail "the report was written in the background"
  tm send-keys -t run "fg" Enter
  if wait_text "$prompt_text"; then
    capture
    sed -n 22p <<<"$screen" | grep -Eq "$report_pattern" || fail "row 22 is no report: $(sed -n 22p <<<"$screen")"
    expect_row 24 "$prompt_text"
    expect_cursor 24 32 0
    press_key
    wait_status && expect_status 255
    expect_restored 25
  fi
fi
end_slow_source

# Under each shell: stopped and brought back, and started in the
# background, with the keyboard as standard input or not: then the job stops
# before it draws anything, and the mode it reads to give back is the one
# the shell gives its commands, not its line editor's.
for job_shell in dash bash zsh fish ash mksh; do
  if ! command -v "$(shell_program "$job_shell")" >/dev/null 2>&1; then
    echo "SKIP: no $job_shell"
    continue
  fi
  # Stopped twice while reading, and brought back each time; what the shell
  # gets back at the end is what its commands had before.
  case_name="Ctrl-Z and fg under $job_shell"
  slow_source SLOW.DEF
  if start_job slow.def && wait_text "Reading Data Elements"; then
    for stop in 1 2; do
      tm send-keys -t run C-z
      wait_stopped && sleep 0.3
      tm send-keys -t run "fg" Enter
      expect_taken_again isig
    done
    touch "$work/go"
    wait_status && expect_status 0 && expect_restored 25
  fi
  end_slow_source
  for input in "" "</dev/null"; do
    case_name="started in the background $input under $job_shell"
    if start_job "sample.def $input" "&" && wait_stopped; then
      sleep 0.3
      capture
      grep -q 'User-Supported\|Saved' <<<"$screen" && fail "drawn in the background: $screen"
      state=$(tm display -p -t run '#{scroll_region_upper},#{scroll_region_lower},#{cursor_flag}')
      [ "$state" = "0,24,1" ] || fail "in the background, the scroll region and cursor are $state"
      tm send-keys -t run "fg" Enter
      wait_status && expect_status 0
      capture
      expect_row 12 "$saved_text"
      expect_restored 25
    fi
  done
done

# Started in the background from a subshell that is gone at once, the job
# has no shell to stop and continue it: it draws, as any program would,
# and ends.
case_name="in the background of a subshell"
job_shell=dash
rm -f "$work/XOLT-PC.NEW"
if start_shell; then
  tm send-keys -t run "('$binary' sample.def </dev/null &)" Enter
  for i in $(seq 50); do
    [ -s "$work/XOLT-PC.NEW" ] && break
    sleep 0.1
  done
  [ -s "$work/XOLT-PC.NEW" ] || fail "no conversion"
fi

# Killed while stopped waiting for the terminal, the program ends at once
# (bash continues the job it sends SIGTERM). Here the program is the job's
# only process, as when typed at the prompt.
if command -v bash >/dev/null 2>&1; then
  job_shell=bash
  case_name="kill %1 of a job stopped in the background"
  rm -f "$work/pid"
  if start_shell; then
    tm send-keys -t run "clear; '$binary' sample.def & echo \$! > pid" Enter
    sleep 0.5
    if wait_stopped; then
      tm send-keys -t run "kill %1" Enter
      state=T
      for i in $(seq 30); do
        state=$(cut -d' ' -f3 "/proc/$(cat "$work/pid")/stat" 2>/dev/null) || state=gone
        [ "$state" = gone ] || [ "$state" = Z ] && break
        sleep 0.1
      done
      [ "$state" = gone ] || [ "$state" = Z ] || fail "still there after kill %1, in state $state"
    fi
  fi
fi

finish "job control"
