#!/usr/bin/env bash
# Runs the built program in a real terminal (a private tmux server, 80 x 25)
# where no shell stops or waits for it: Ctrl-Z where the kernel drops the
# stop (directly in the terminal, under script(1) and GNU screen), output
# paused by Ctrl-S and a signal meanwhile, SIGCONT at the key wait, pastes
# and keys in quick succession, keys typed before the key wait, a keyboard
# left non-blocking, and keys typed while only one of standard input and
# output is the terminal.
#   bash keyboard_test.sh path/to/defmorph [CASE...]
# ctest-labels: program;terminal
# ctest-cases
set -u

cases=(
  ctrl_z_with_no_shell.direct ctrl_z_with_no_shell.script ctrl_z_with_no_shell.screen
  signal_with_output_paused.TERM signal_with_output_paused.HUP sigcont_at_the_key_wait
  paste_while_reading
  keys_at_the_key_wait.paste keys_at_the_key_wait.x_y keys_at_the_key_wait.x_Enter_Enter
  keys_at_the_key_wait.C-c keys_at_the_key_wait.C-s keys_at_the_key_wait.C-z
  keys_typed_before_the_key_wait non_blocking_keyboard
  keys_with_input_elsewhere keys_with_output_into_a_pipe keys_with_output_to_a_file
)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
list_cases "$@"

binary=${1:?usage: keyboard_test.sh path/to/defmorph [CASE...]}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
. "$here/terminal_pane.sh"

if [ ! -f "$sample" ]; then
  echo "SKIP: no $sample; the keyboard cases need it"
  exit 77
fi
head -n 10 "$sample" >"$work/SHORT.DEF"
for ((line = 0; line < 2000; line++)); do printf 'echo pasted line %045d\n' "$line"; done >"$work/paste"

# With no shell to stop it (the program run directly in the terminal, or
# under script(1) or GNU screen), the kernel drops the stop of Ctrl-Z: the
# run keeps the terminal, keys typed afterwards show nowhere.
case_ctrl_z_with_no_shell() {
  local wrapper
  case $1 in
    direct) wrapper= ;;
    script) wrapper="script -qfe /dev/null -c" ;;
    screen) wrapper="screen -q sh -c" ;;
  esac
  if [ -n "$wrapper" ] && ! command -v "$1" >/dev/null 2>&1; then
    skip "no $1"
    return
  fi
  slow_source SLOW.DEF
  start 80 25 "slow.def" "$wrapper"
  if wait_text "Reading Data Elements"; then
    tm send-keys -t run C-z
    tm send-keys -t run abc Enter
    settle
    [ -z "$wrapper" ] && expect_taken_again isig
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
}

# Output paused by Ctrl-S holds the run's writes, not the signals that
# end it: they end it at once, with the terminal restored.
case_signal_with_output_paused() {
  local ending=$1
  slow_source SLOW.DEF
  start 80 25 "slow.def"
  if wait_text "Reading Data Elements"; then
    tm send-keys -t run C-s
    settle
    touch "$work/go"
    if wait_write_held; then
      [ -f "$work/status" ] && fail "ended while its output was paused"
      kill "-$ending" "$(cat "$work/pid")"
      wait_status && expect_status $((128 + $(kill -l "$ending"))) && expect_restored 25
    fi
  fi
  end_slow_source
}

# A continue with no stop before it (a debugger, SIGSTOP then SIGCONT)
# leaves the screen and the cursor as they are.
case_sigcont_at_the_key_wait() {
  start 80 25 "short.def"
  wait_text "$prompt_text" && wait_key_wait || return
  kill -CONT "$(cat "$work/pid")"
  settle
  expect_cursor 24 32 0
  kill -STOP "$(cat "$work/pid")"
  wait_stopped
  kill -CONT "$(cat "$work/pid")"
  wait_running
  settle
  expect_cursor 24 32 0
  capture
  expect_row 24 "$prompt_text"
  press_key
  wait_status && expect_status 255
  expect_restored 25
}

# Keys that the run does not read reach no one: a paste of 100 KB while
# the source is read or at the key wait, and a second key right after the
# one that ends the wait.
case_paste_while_reading() {
  slow_source SLOW.DEF
  start 80 25 "slow.def"
  if wait_text "Reading Data Elements"; then
    tm load-buffer "$work/paste" \; paste-buffer -t run
    touch "$work/go"
    wait_status && expect_status 0 && expect_restored 25
  fi
  end_slow_source
}

# Every key counts, the break keys and the pause key included.
case_keys_at_the_key_wait() {
  start 80 25 "short.def"
  wait_text "$prompt_text" && wait_key_wait || return
  if [ "$1" = paste ]; then
    tm load-buffer "$work/paste" \; paste-buffer -t run
  else
    # Each key on its own, as typed: one write to the terminal each.
    local key
    for key in ${1//_/ }; do tm send-keys -t run "$key"; done
  fi
  wait_status && expect_status 255 && expect_restored 25
}

# Keys typed while the source is read do not end the key wait.
case_keys_typed_before_the_key_wait() {
  slow_source SLOW.DEF 10
  start 80 25 "slow.def"
  if wait_text "Reading Data Elements"; then
    tm send-keys -t run x Enter
    settle
    touch "$work/go"
    if wait_text "$prompt_text" && wait_key_wait; then
      settle
      [ -f "$work/status" ] && fail "ended by a key typed before the wait"
      press_key
      wait_status && expect_status 255 && expect_restored 25
    fi
  fi
  end_slow_source
}

# Standard input left non-blocking by an earlier program: the key wait
# still waits for a key.
case_non_blocking_keyboard() {
  cat >"$work/nonblocking" <<'NONBLOCKING'
exec perl -MFcntl -e 'fcntl(STDIN, F_SETFL, fcntl(STDIN, F_GETFL, 0) | O_NONBLOCK) or die; exec @ARGV' "$@"
NONBLOCKING
  launch="sh $work/nonblocking" start 80 25 "short.def"
  wait_text "$prompt_text" && wait_key_wait || return
  settle
  [ -f "$work/status" ] && fail "the key wait ended without a key"
  press_key
  wait_status && expect_status 255
}

# Only one of standard input and output the terminal, the run still holds
# its keyboard: keys typed are neither echoed (Enter scrolls nothing) nor
# run by the shell afterwards.
case_keys_with_input_elsewhere() {
  slow_source SLOW.DEF
  start 80 25 "slow.def </dev/null"
  if wait_text "Reading Data Elements"; then
    tm send-keys -t run echo Space typed C-c Enter Enter Enter
    settle
    capture
    expect_start_screen 0
    expect_row 23 "$status_text"
    touch "$work/go"
    wait_status && expect_status 0 && expect_restored 25
  fi
  end_slow_source
}

# Its lines go through `| cat` to the terminal, which does not draw.
case_keys_with_output_into_a_pipe() {
  slow_source SLOW.DEF
  start 80 25 "slow.def | cat"
  wait_keyboard_held
  tm send-keys -t run echo Space typed C-c Enter Enter
  settle
  capture
  grep -q typed <<<"$screen" && fail "typed keys were echoed: $screen"
  touch "$work/go"
  if wait_status; then
    expect_status 0
    wait_text "$saved_text"
    expect_restored 25
  fi
  end_slow_source
}

# Its lines into a file, the run draws nothing on the terminal and leaves
# its keyboard alone: keys echo and go to the shell afterwards, as for any
# program; Ctrl-C does not end the run.
case_keys_with_output_to_a_file() {
  slow_source SLOW.DEF
  start 80 25 "slow.def >out"
  if wait_reading_source; then
    tm send-keys -t run C-c
    tm send-keys -t run -l "echo typed"
    settle
    capture
    grep -q 'echo typed' <<<"$screen" || fail "typed keys were not echoed: $screen"
    local modes
    modes=$(stty -a -F "$(pane_tty)")
    grep -Eq '(^| )icanon .*(^| )echo( |$)' <<<"$modes" || fail "the keyboard mode was changed: $modes"
    touch "$work/go"
    if wait_status; then
      expect_status 0
      [ "$(cat "$work/leaked")" = "echo typed" ] ||
        fail "the shell got '$(cat "$work/leaked")', not the keys typed"
      grep -qF "$saved_text" "$work/out" || fail "no confirmation in the file"
    fi
  fi
  end_slow_source
}

run_cases "keyboard" "${@:2}"
