#!/usr/bin/env bash
# Runs the built program in a real terminal (a private tmux server, 80 x 25)
# where no shell stops or waits for it: Ctrl-Z where the kernel drops the
# stop (directly in the terminal, under script(1) and GNU screen), output
# paused by Ctrl-S and a signal meanwhile, SIGCONT at the key wait, pastes
# and keys in quick succession, keys typed before the key wait, and a
# keyboard left non-blocking.
#   bash keyboard_test.sh path/to/defmorph
# ctest-labels: program;terminal
set -u

binary=${1:?usage: keyboard_test.sh path/to/defmorph}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/terminal_pane.sh"

if [ ! -f "$sample" ]; then
  echo "SKIP: no $sample; the keyboard cases need it"
  exit 77
fi
head -n 10 "$sample" >"$work/SHORT.DEF"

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

# Every key counts, the break keys and the pause key included.
for keys in paste "x y" "x Enter Enter" C-c C-s C-z; do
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

finish "keyboard"
