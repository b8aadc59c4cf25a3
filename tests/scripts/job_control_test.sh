#!/usr/bin/env bash
# Runs the built program as a job of interactive shells in a real terminal
# (a private tmux server, 80 x 25): stopped and brought back at the key wait
# and while reading, started in the background (also with SIGTTOU ignored),
# the keyboard mode changed while stopped, `stty tostop` with bg, a failure
# while in the background, Ctrl-Z while output is paused, a stopped job
# killed, the break keys under a script that runs the program, and a run
# that loses its shell at the key wait or has no terminal of its own. What
# each shell gives its commands afterwards is the mode it gave them before
# the run.
#   bash job_control_test.sh path/to/defmorph [CASE...]
# ctest-labels: program;terminal
# ctest-cases
set -u

shells=(dash bash zsh fish ash mksh)
cases=(
  stopped_at_the_key_wait stopped_after_the_rest_of_its_job stopped_while_reading
  mode_changed_while_stopped fg_into_the_runs_own_mode tostop_and_bg
  failure_in_the_background ctrl_z_while_output_paused
  "${shells[@]/#/ctrl_z_and_fg.}" "${shells[@]/#/in_the_background.}"
  "${shells[@]/#/in_the_background_reading_nothing.}"
  stop_ignored_in_the_background.dash stop_ignored_in_the_background.bash
  in_the_background_of_a_subshell.converting in_the_background_of_a_subshell.failing
  in_the_background_into_a_pipe kill_of_a_job_stopped_in_the_background
  break_keys_under_a_script.dash break_keys_under_a_script.bash break_keys_under_a_script.zsh
  break_keys_under_a_script.mksh break_keys_under_a_script.ash
  shell_lost_at_the_key_wait no_terminal_of_its_own.failing no_terminal_of_its_own.ended_by_a_signal
)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
list_cases "$@"

binary=${1:?usage: job_control_test.sh path/to/defmorph [CASE...]}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
. "$here/terminal_pane.sh"

if [ ! -f "$sample" ] || ! command -v dash >/dev/null 2>&1; then
  echo "SKIP: no $sample or no dash; the job control cases need both"
  exit 77
fi

# dash leaves the terminal's modes as a stopped or ended job left them, so
# what the shell gets back is what the program gave back.
job_shell=dash
cp "$sample" "$work/SAMPLE.DEF"
head -n 10 "$sample" >"$work/SHORT.DEF"
: >"$work/EMPTY.DEF"

# True when the shell (dash, bash, ...) is there to run.
have_shell() {
  command -v "$(shell_program "$1")" >/dev/null 2>&1 && return 0
  skip "no $1"
  return 1
}

case_stopped_at_the_key_wait() {
  start_job short.def && wait_text "$prompt_text" || return
  stop_job
  expect_handed_over
  type_line "fg"
  expect_taken_again -isig
  expect_cursor 24 32 0
  press_key
  wait_status && expect_status 255
  expect_restored 25
}

# The rest of the job stopped first (a script around the program, a
# pipeline): the shell has taken the terminal back before the program's
# stop, and still gets it back as it was.
case_stopped_after_the_rest_of_its_job() {
  start_job short.def && wait_text "$prompt_text" || return
  kill -TSTP "$(cat "$work/pgid")"
  wait_shell_has_terminal
  kill -TSTP "$(cat "$work/pid")"
  expect_handed_over
  type_line "fg"
  expect_taken_again -isig
  press_key
  wait_status && expect_status 255
  expect_restored 25
}

# Keys typed meanwhile, break keys and Enter among them, show nowhere; the
# start screen stays where it was drawn.
case_stopped_while_reading() {
  slow_source SLOW.DEF
  if start_job slow.def && wait_text "Reading Data Elements"; then
    tm send-keys -t run abc C-c 'C-\' Enter Enter
    settle
    capture
    expect_start_screen 0
    expect_row 23 "$status_text"
    expect_blank 24 24
    expect_cursor 24 1 0
    tm send-keys -t run C-z
    expect_handed_over
    type_line "fg"
    expect_taken_again isig
    tm send-keys -t run xyz Enter
    settle
    # The second stop as the first.
    tm send-keys -t run C-z
    expect_handed_over
    type_line "fg"
    expect_taken_again isig
    touch "$work/go"
    if wait_status; then
      expect_status 0
      capture
      expect_row 12 "$saved_text"
      grep -q 'abc\|xyz\|not found' <<<"$screen" && fail "typed keys reached the screen or the shell: $screen"
      expect_restored 25
    fi
  fi
  end_slow_source
}

# A mode the user sets while the job is stopped is the one to give back.
case_mode_changed_while_stopped() {
  slow_source SLOW.DEF
  if start_job slow.def && wait_text "Reading Data Elements"; then
    tm send-keys -t run C-z
    expect_handed_over
    type_line "stty -ixon -echoe; stty -g > mode.before; fg"
    expect_taken_again isig
    touch "$work/go"
    wait_status && expect_status 0 && expect_restored 25
  fi
  end_slow_source
}

# A shell that saw the rest of the job stop first keeps the run's own mode
# for the job and puts it back at fg, as the shell does here by hand: that
# mode is not the user's, and the one from before the run is given back.
case_fg_into_the_runs_own_mode() {
  slow_source SLOW.DEF
  if start_job slow.def && wait_text "Reading Data Elements"; then
    tm send-keys -t run C-z
    expect_handed_over
    stty -F "$(pane_tty)" -icanon -echo -echonl -iexten noflsh min 1 time 0 intr undef quit undef
    # Not echoed in that mode: typed once, as dash draws no prompt of its own.
    tm send-keys -t run "fg" Enter
    expect_taken_again isig
    touch "$work/go"
    wait_status && expect_status 0 && expect_restored 25
  fi
  end_slow_source
}

# With `stty tostop` a job in the background stops before it writes; the
# program stops before it draws in any case, and draws once it is in the
# foreground again.
case_tostop_and_bg() {
  slow_source SLOW.DEF
  if start_job slow.def && wait_text "Reading Data Elements"; then
    tm send-keys -t run C-z
    expect_handed_over
    type_line "stty tostop; stty -g > mode.before; bg; echo shell-line"
    wait_text shell-line && wait_running
    touch "$work/go"
    wait_stopped && wait_shell_saw_stop
    capture
    grep -q shell-line <<<"$screen" || fail "the shell's lines were drawn over in the background"
    type_line "fg"
    wait_status && expect_status 0
    capture
    expect_row 12 "$saved_text"
    expect_restored 25
  fi
  end_slow_source
}

# A failure reached in the background is reported once the job is in the
# foreground again, at the run's cursor.
case_failure_in_the_background() {
  slow_source SLOW.DEF 10
  if start_job slow.def && wait_text "Reading Data Elements"; then
    tm send-keys -t run C-z
    expect_handed_over
    type_line "bg"
    wait_running
    touch "$work/go"
    wait_stopped && wait_shell_saw_stop
    capture
    grep -qF "$prompt_text" <<<"$screen" && fail "the report was written in the background"
    type_line "fg"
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
}

# Output paused by Ctrl-S holds the run's writes; Ctrl-Z lets it go on (the
# kernel restarts paused output for a key that sends a signal) and the job
# stops at once, the terminal handed over.
case_ctrl_z_while_output_paused() {
  slow_source SLOW.DEF
  if start_job slow.def && wait_text "Reading Data Elements"; then
    tm send-keys -t run C-s
    settle
    touch "$work/go"
    wait_write_held
    tm send-keys -t run C-z
    expect_handed_over
    type_line "fg"
    wait_status && expect_status 0 && expect_restored 25
  fi
  end_slow_source
}

# Stopped twice while reading, and brought back each time; what the shell
# gets back at the end is what its commands had before.
case_ctrl_z_and_fg() {
  job_shell=$1
  have_shell "$job_shell" || return
  slow_source SLOW.DEF
  if start_job slow.def && wait_text "Reading Data Elements"; then
    local stop
    for stop in 1 2; do
      tm send-keys -t run C-z
      wait_stopped
      type_line "fg"
      expect_taken_again isig
    done
    touch "$work/go"
    wait_status && expect_status 0 && expect_restored 25
  fi
  end_slow_source
}

# Started in the background, with the keyboard as standard input or not,
# the job stops before it draws anything, and the mode it reads to give
# back is the one the shell gives its commands, not its line editor's.
background_run() {
  job_shell=$1
  have_shell "$job_shell" || return
  start_job "sample.def ${2:-}" "&" && wait_stopped && wait_shell_saw_stop || return
  capture
  grep -q 'User-Supported\|Saved' <<<"$screen" && fail "drawn in the background: $screen"
  local state
  state=$(tm display -p -t run '#{scroll_region_upper},#{scroll_region_lower},#{cursor_flag}')
  [ "$state" = "0,24,1" ] || fail "in the background, the scroll region and cursor are $state"
  type_line "fg"
  wait_status && expect_status 0
  capture
  expect_row 12 "$saved_text"
  expect_restored 25
}
case_in_the_background() { background_run "$1"; }
case_in_the_background_reading_nothing() { background_run "$1" "</dev/null"; }

# The shell that starts the job ignores SIGTTOU (trap '' TTOU): the job
# still stops before it draws or sets the keyboard, and draws once brought
# to the foreground.
case_stop_ignored_in_the_background() {
  job_shell=$1
  have_shell "$job_shell" || return
  job_prefix="trap '' TTOU; " job_suffix=" trap - TTOU" start_job "sample.def" "&" &&
    wait_stopped && wait_shell_saw_stop || return
  type_line "echo shell-line"
  wait_text shell-line
  capture
  grep -q 'User-Supported\|Saved' <<<"$screen" && fail "drawn in the background: $screen"
  local mode
  mode=$(stty -g -F "$(pane_tty)")
  [ "$mode" = "$(cat "$work/mode.prompt")" ] ||
    fail "in the background, the keyboard mode is $mode, was $(cat "$work/mode.prompt")"
  type_line "fg"
  wait_status && expect_status 0
  capture
  expect_row 12 "$saved_text"
  expect_restored 25
}

# Started in the background from a subshell that is gone at once, the job
# has no shell to stop and continue it: it converts, or fails, and neither
# draws over the shell's screen (nor writes its report there) nor touches
# its keyboard.
case_in_the_background_of_a_subshell() {
  local source=sample.def status=0
  [ "$1" = failing ] && source=short.def status=255
  rm -f "$work/XOLT-PC.NEW" "$work/pid" "$work/status"
  # The program starts once the subshell is gone and the shell has the
  # terminal again.
  cat >"$work/gone.sh" <<'GONE'
echo $$ > pid
while [ "$(ps -o tpgid= -p $$ | tr -d ' ')" = "$(ps -o pgid= -p $$ | tr -d ' ')" ]; do sleep 0.05; done
"$1" "$2"
echo $? > status
GONE
  start_shell || return
  type_line "(sh gone.sh '$binary' $source </dev/null &)"
  wait_status || return
  expect_status "$status"
  [ "$status" = 0 ] && { [ -s "$work/XOLT-PC.NEW" ] || fail "no conversion"; }
  type_line "echo shell-line"
  wait_text shell-line
  capture
  grep -q 'User-Supported\|Saved\|Input past end\|Hit any key' <<<"$screen" &&
    fail "drawn from the background: $screen"
  local mode
  mode=$(stty -g -F "$(pane_tty)")
  [ "$mode" = "$(cat "$work/mode.before")" ] || fail "the keyboard mode is $mode, was $(cat "$work/mode.before")"
}

# Its lines into a pipe, a job in the background runs to its end: it has
# no keyboard to take.
case_in_the_background_into_a_pipe() {
  slow_source SLOW.DEF
  if start_job "slow.def | cat" "&"; then
    touch "$work/go"
    local i
    for i in $(seq 50); do
      [ -f "$work/status.new" ] && break
      sleep 0.1
    done
    [ -f "$work/status.new" ] || fail "the run did not end in the background"
    # The script around it reads the keyboard once the run is over.
    type_line fg
    wait_status && expect_status 0 && expect_restored 25
  fi
  end_slow_source
}

# Killed while stopped waiting for the terminal, the program ends at once
# (bash continues the job it sends SIGTERM). Here the program is the job's
# only process, as when typed at the prompt.
case_kill_of_a_job_stopped_in_the_background() {
  job_shell=bash
  have_shell bash || return
  rm -f "$work/pid"
  start_shell || return
  type_line "clear; '$binary' sample.def & echo \$! > pid"
  local i
  for i in $(seq 50); do
    [ -s "$work/pid" ] && break
    sleep 0.1
  done
  wait_stopped || return
  type_line "kill %1"
  wait_gone
}

# Ctrl-C and Ctrl-\ during a run are keys like any other: no signal reaches
# the script that runs the program, which goes on to its next command.
case_break_keys_under_a_script() {
  local wrapper=$1
  have_shell "$wrapper" || return
  slow_source SLOW.DEF
  rm -f "$work/copied"
  cat >"$work/wrap.sh" <<WRAP
sh -c 'echo \$\$ > pid; exec "\$0" slow.def' '$binary' && echo COPIED > copied
WRAP
  local run=$wrapper
  [ "$wrapper" = ash ] && run="busybox sh"
  if start_shell && type_line "$run wrap.sh" && wait_text "Reading Data Elements"; then
    tm send-keys -t run C-c 'C-\' C-c
    settle
    touch "$work/go"
    local i
    for i in $(seq 50); do
      [ -e "$work/copied" ] && break
      sleep 0.1
    done
    [ -e "$work/copied" ] || fail "the script's next command never ran: $(tm capture-pane -p -t run | grep -v '^$' | tail -2)"
    wait_gone
    capture
    expect_row 12 "$saved_text"
    local mode
    mode=$(stty -g -F "$(pane_tty)")
    [ "$mode" = "$(cat "$work/mode.before")" ] || fail "the keyboard mode is $mode, was $(cat "$work/mode.before")"
  fi
  end_slow_source
}

# The shell that ran the program is killed from outside while the program
# waits for its key: the job's process group has no shell left, and the
# terminal is the outer shell's again. The wait ends as if the key had
# come, the terminal is given back, and the next command typed at the outer
# shell arrives whole.
case_shell_lost_at_the_key_wait() {
  have_shell mksh || return
  start_shell || return
  printf '%s\n' "echo \$\$ > wrapper.pid" "sh -c 'echo \$\$ > pid; exec \"\$0\" empty.def' '$binary'" \
    "true" >"$work/lost.sh"
  rm -f "$work/pid" "$work/wrapper.pid"
  type_line "mksh lost.sh"
  wait_text "$prompt_text" && wait_key_wait || return
  kill -KILL "$(cat "$work/wrapper.pid")"
  wait_gone
  expect_shell_takes_a_whole_command
}

# With no terminal of its own (setsid), the run draws on a terminal that
# is the shell's: it waits for no key there, leaves its keyboard to the
# shell, which reads and runs what is typed meanwhile, and gives the screen
# back when a signal ends it.
case_no_terminal_of_its_own() {
  start_shell || return
  rm -f "$work/pid" "$work/typed-while"
  if [ "$1" = failing ]; then
    type_line "setsid sh -c 'echo \$\$ > pid; exec \"\$0\" empty.def' '$binary'"
    wait_text "$prompt_text" || return
  else
    slow_source SLOW.DEF
    type_line "setsid sh -c 'echo \$\$ > pid; exec \"\$0\" slow.def' '$binary'"
    if wait_text "Reading Data Elements"; then
      local mode
      mode=$(stty -g -F "$(pane_tty)")
      [ "$mode" = "$(cat "$work/mode.prompt")" ] ||
        fail "the keyboard mode is $mode, was $(cat "$work/mode.prompt")"
      tm send-keys -t run "touch typed-while" Enter
      local i
      for i in $(seq 50); do
        [ -e "$work/typed-while" ] && break
        sleep 0.1
      done
      [ -e "$work/typed-while" ] || fail "the shell never got the command typed during the run"
      kill -TERM "$(cat "$work/pid")"
    fi
    end_slow_source
  fi
  wait_gone
  expect_shell_takes_a_whole_command
}

# The shell's terminal as it had it: its keyboard mode, scroll region and
# cursor, and a command typed now runs whole.
expect_shell_takes_a_whole_command() {
  local state mode
  state=$(tm display -p -t run '#{scroll_region_upper},#{scroll_region_lower},#{cursor_flag}')
  [ "$state" = "0,24,1" ] || fail "the scroll region and cursor are $state"
  mode=$(stty -g -F "$(pane_tty)")
  [ "$mode" = "$(cat "$work/mode.before")" ] || fail "the keyboard mode is $mode, was $(cat "$work/mode.before")"
  # Typed once: a key the run took would be missing here.
  tm send-keys -t run "echo whole-''command" Enter
  wait_text whole-command || return
  tm capture-pane -p -t run | grep -qx 'whole-command' ||
    fail "the command arrived cut: $(tm capture-pane -p -t run | grep whole | tail -2)"
}

run_cases "job control" "${@:2}"
