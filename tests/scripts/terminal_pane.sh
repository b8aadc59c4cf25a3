# What the terminal tests share, sourced by them after `binary` and `here`
# are set: a private tmux server of 80 x 25 (or any size) running the built
# program, directly or as a job of an interactive shell, and checks of what
# it leaves on the screen, the terminal's modes and the exit status.

sample=$here/../../examples/SAMPLE.DEF

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed; the terminal checks need it"
  exit 77
fi

export LC_ALL=C.UTF-8
# The sanitizers' own fault handler would stand in for the program's.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0
work=$(mktemp -d)
socket=terminal-test-$$
tm() { tmux -f /dev/null -L "$socket" "$@"; }
# new_terminal WIDTH HEIGHT COMMAND: a fresh server whose one pane runs
# COMMAND, once the server before it (if any) is gone.
new_terminal() {
  local i
  end_terminal
  for i in $(seq 50); do
    tm list-sessions >/dev/null 2>&1 || break
    sleep 0.1
  done
  tm start-server \; set -g status off \; set -g exit-empty off \; \
    new-session -d -s run -x "$1" -y "$2" -c "$work" "$3"
}
# A wrapper (script, screen) outlives the server, but not the processes of
# the pane it ran.
end_terminal() {
  [ -s "$work/pane.pgid" ] && kill -- "-$(cat "$work/pane.pgid")" 2>/dev/null
  rm -f "$work/pane.pgid"
  tm kill-server >/dev/null 2>&1
}
trap 'end_terminal; rm -rf "$work"' EXIT

. "$here/checks.sh"

# start WIDTH HEIGHT ARGUMENT [WRAPPER]: a fresh terminal of that size in
# which row 25 shows a marker, then the program with ARGUMENT (none when
# empty), run by a shell without job control, or by WRAPPER given that
# shell's command line (such as `script -qfec`). The exit status lands in
# $work/status, the terminal's mode after it in $work/stty (and as `stty -g`
# before and after in $work/mode.before, $work/mode.after), and the bytes
# that reach the terminal's input after the run in $work/leaked; the shell's
# own notices (such as "Terminated") stay off the screen. $work/pid names
# the program; $launch, when set, comes before it (such as a command that
# changes standard input and then runs it).
start() {
  local width=$1 height=$2 argument=$3 wrapper=${4:-}
  rm -f "$work/status" "$work/stty" "$work/pid" "$work/mode.before" "$work/mode.after" "$work/leaked"
  local marker=""
  [ "$height" -ge 25 ] && marker="printf '\\033[25;1Hrow 25 before the run\\033[1;1H';"
  cat >"$work/pane.sh" <<EOF
ps -o pgid= -p \$\$ | tr -d ' ' > "$work/pane.pgid"
# Caught, not ignored: the program starts with the signals' usual action.
trap : INT QUIT
$marker
ulimit -c 0
stty -g > "$work/mode.before"
exec 3>&2 2>/dev/null
sh -c 'echo \$\$ > "$work/pid"; exec ${launch:-} "$binary" $argument 2>&3 3>&-'
echo \$? > "$work/status.new"
stty -a > "$work/stty"
stty -g > "$work/mode.after"
$(leak_check)
mv "$work/status.new" "$work/status"
exec sleep 300
EOF
  local command="sh '$work/pane.sh'"
  [ -n "$wrapper" ] && command="$wrapper \"$command\""
  new_terminal "$width" "$height" "$command"
}

# The shell lines that gather into $work/leaked whatever reaches the
# terminal's input until it has been quiet for half a second, and then set
# the mode back.
leak_check() {
  cat <<EOF
stty -icanon -echo min 0 time 5
cat > "$work/leaked"
stty "\$(cat "$work/mode.after")"
EOF
}

# slow_source NAME [LINES]: a FIFO $work/NAME that gives the sample's first
# 300 bytes, then, once $work/go exists, the rest (or the rest of its first
# LINES lines: a source that ends early). end_slow_source ends its writer.
slow_source() {
  rm -f "$work/$1" "$work/go" "$work/XOLT-PC.NEW"
  mkfifo "$work/$1"
  {
    head -c 300 "$sample"
    while [ ! -e "$work/go" ]; do sleep 0.1; done
    if [ -n "${2:-}" ]; then head -n "$2" "$sample" | tail -c +301; else tail -c +301 "$sample"; fi
  } >"$work/$1" &
  writer=$!
}

end_slow_source() {
  touch "$work/go"
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
}

# Waits up to 15 s for the program to end.
wait_status() {
  local i
  for i in $(seq 150); do
    [ -f "$work/status" ] && return 0
    sleep 0.1
  done
  fail "the program did not end: $(ls "$work"; tm capture-pane -p -t run | tail -3)"
  return 1
}

# Waits up to 15 s for TEXT to appear on the screen.
wait_text() {
  local i
  for i in $(seq 150); do
    tm capture-pane -p -t run | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never showed: $1"
  return 1
}

capture() {
  screen=$(tm capture-pane -p -N -t run)
  # One line per row, one "foreground,background" per column, from the
  # colour sequences of the captured screen (their state runs on across rows).
  colours=$(tm capture-pane -p -N -e -t run | {
    fg=39 bg=49
    sgr=$'^\e\\[([0-9;]*)m'
    while IFS= read -r line; do
      cells=()
      i=0
      while [ "$i" -lt "${#line}" ]; do
        rest=${line:i}
        if [[ $rest =~ $sgr ]]; then
          IFS=';' read -ra codes <<<"${BASH_REMATCH[1]:-0}"
          for code in "${codes[@]:-0}"; do
            case $code in
              0 | '') fg=39 bg=49 ;;
              3[0-79] | 9[0-7]) fg=$code ;;
              4[0-79] | 10[0-7]) bg=$code ;;
            esac
          done
          i=$((i + ${#BASH_REMATCH[0]}))
          continue
        fi
        cells+=("$fg,$bg")
        i=$((i + 1))
      done
      echo "${cells[*]}"
    done
  })
}

# expect_row ROW TEXT: the row shows TEXT and blanks after it.
expect_row() {
  local got
  got=$(sed -n "$1p" <<<"$screen" | sed 's/ *$//')
  [ "$got" = "$2" ] || fail "row $1 shows '$got', want '$2'"
}

# expect_blank FROM TO: rows FROM to TO show nothing.
expect_blank() {
  local row
  for row in $(seq "$1" "$2"); do expect_row "$row" ""; done
}

# expect_colours ROW FROM TO FOREGROUND,BACKGROUND (terminal SGR numbers)
expect_colours() {
  local got want
  got=$(sed -n "$1p" <<<"$colours" | cut -d' ' -f"$2-$3")
  want=$(for _ in $(seq "$2" "$3"); do printf '%s ' "$4"; done)
  [ "$got " = "$want" ] || fail "row $1, columns $2-$3 are not all in $4: $got"
}

# expect_cursor ROW COLUMN VISIBLE (rows and columns from 1)
expect_cursor() {
  local got
  got=$(tm display -p -t run '#{cursor_y},#{cursor_x},#{cursor_flag}')
  [ "$got" = "$(($1 - 1)),$(($2 - 1)),$3" ] || fail "cursor (row-1,column-1,shown) is $got, want $(($1 - 1)),$(($2 - 1)),$3"
}

program_pid() { cat "$work/pid"; }

# Waits up to 15 s for the key wait to have begun: the keyboard the
# program reads in the wait's mode (no key sends a signal) and the program
# asleep in its poll, so past the pause and the discard of the keys typed
# before it.
wait_key_wait() {
  local i pid keyboard
  pid=$(program_pid)
  keyboard=$(readlink "/proc/$pid/fd/0")
  for i in $(seq 150); do
    # The kernel names the poll's sleep after whichever of its functions
    # the build left standing: do_sys_poll, poll_schedule_timeout, ...
    if case $(cat "/proc/$pid/wchan" 2>/dev/null) in *poll*) true ;; *) false ;; esac &&
      stty -a -F "$keyboard" 2>/dev/null | grep -Eq '(^| )-isig( |$)'; then
      return 0
    fi
    sleep 0.1
  done
  fail "the key wait never began"
  return 1
}

# Waits up to 5 s for the program to wait for more of its source.
wait_reading_source() {
  local i
  for i in $(seq 50); do
    [ -s "$work/pid" ] && case $(cat "/proc/$(cat "$work/pid")/wchan" 2>/dev/null) in
      *pipe_read) return 0 ;;
    esac
    sleep 0.1
  done
  fail "the program never read its source"
  return 1
}

# Waits up to 5 s for the terminal's keyboard to be quiet: neither echoing
# nor editing lines, as a run holds it.
wait_keyboard_held() {
  local i modes
  for i in $(seq 50); do
    modes=$(stty -a -F "$(pane_tty)")
    grep -Eq '(^| )-icanon( |$)' <<<"$modes" && grep -Eq '(^| )-echo( |$)' <<<"$modes" && return 0
    sleep 0.1
  done
  fail "the keyboard was never held: $modes"
  return 1
}

# A key press once the key wait has begun: keys that come before it are
# discarded.
press_key() {
  wait_key_wait && tm send-keys -t run x
}

# What ends a negative check (nothing echoed, nothing ended): the moment
# tmux takes to pass keys on and show what comes back.
settle() { sleep 0.3; }

pane_tty() { tm display -p -t run '#{pane_tty}'; }

expect_status() {
  local got
  got=$(cat "$work/status")
  [ "$got" = "$1" ] || fail "exit status $got, want $1"
}

# The terminal as the shell gets it back: whole-screen scroll region, and
# the keyboard mode with echo and line editing; no key typed during the run
# reaches the shell.
expect_restored() {
  local region
  region=$(tm display -p -t run '#{scroll_region_upper},#{scroll_region_lower}')
  [ "$region" = "0,$(($1 - 1))" ] || fail "scroll region left at $region"
  local flag
  for flag in icanon echo; do
    grep -Eq "(^| )$flag( |\$)" "$work/stty" || fail "keyboard mode not restored: no $flag in $(cat "$work/stty")"
  done
  cmp -s "$work/mode.before" "$work/mode.after" ||
    fail "keyboard mode $(cat "$work/mode.after"), was $(cat "$work/mode.before")"
  [ ! -s "$work/leaked" ] ||
    fail "$(wc -c <"$work/leaked") typed bytes reached the shell: $(head -c 40 "$work/leaked")"
}

report_pattern='^Input past end of file in line [0-9]+ of module DEFMORPH at address [0-9A-F]{4}:[0-9A-F]{4}$'

# expect_start_screen SCROLLS: the start screen's lines, moved up by SCROLLS
# rows (those gone above row 1 unchecked); every other row of FROM-TO
# (default 1-22) is blank.
expect_start_screen() {
  local scrolls=$1 from=${2:-1} to=${3:-22} row shown=" "
  shown_line() { # ROW TEXT FIRST LAST COLOURS
    row=$(($1 - scrolls))
    [ "$row" -ge 1 ] || return 0
    expect_row "$row" "$2"
    expect_colours "$row" "$3" "$4" "$5"
    shown+="$row "
  }
  shown_line 1 "$tm_text" 60 61 97,40
  shown_line 3 "$support_text" 28 50 93,40
  shown_line 5 "$title_text" 21 57 91,40
  shown_line 22 "" 15 78 37,40
  for row in $(seq "$from" "$to"); do
    [[ $shown == *" $row "* ]] || expect_row "$row" ""
  done
}


# The job under an interactive shell with job control.

# The shells, by name, and how each is started interactively without its
# user's settings.
declare -A shell_command=(
  [dash]="PS1='$ ' dash -i"
  [bash]="PS1='$ ' bash --norc --noprofile -i"
  [zsh]="PS1='$ ' zsh -f -i"
  [fish]="fish --no-config -i"
  [ash]="PS1='$ ' busybox ash -i"
  [mksh]="PS1='$ ' ENV=/dev/null mksh -i"
)
shell_program() { [ "$1" = ash ] && echo busybox || echo "$1"; }

# start_job ARGUMENT [&]: a fresh 80 x 25 terminal with the interactive
# $job_shell (dash unless set), which first reads the keyboard mode it gives
# its commands into $work/mode.before, then runs the program with ARGUMENT
# as a job (in the background with "&"), in a script that reads the mode
# again once the program has ended; files as for start, and $work/pgid
# names the job. $job_prefix and $job_suffix go around the job's command
# line.
start_job() {
  rm -f "$work/status" "$work/stty" "$work/pid" "$work/pgid" "$work/mode.before" "$work/mode.after" \
    "$work/leaked"
  cat >"$work/job.sh" <<EOF
trap '' INT QUIT
sh -c 'echo \$\$ > "$work/pid"; exec "$binary" $1'
echo \$? > "$work/status.new"
stty -a > "$work/stty"
stty -g > "$work/mode.after"
$(leak_check)
mv "$work/status.new" "$work/status"
EOF
  start_shell || return 1
  type_line "${job_prefix:-}sh job.sh ${2:-}${job_suffix:-}" || return 1
  local i
  for i in $(seq 50); do
    [ -s "$work/pid" ] && break
    sleep 0.1
  done
  local _pid _comm _state _ppid pgid _rest
  if ! read -r _pid _comm _state _ppid pgid _rest <"/proc/$(cat "$work/pid")/stat" 2>/dev/null; then
    fail "the program was gone at once: $(tm capture-pane -p -t run | grep -v '^$' | head -3)"
    return 1
  fi
  echo "$pgid" >"$work/pgid"
}

# start_shell: the fresh terminal of start_job with its shell ready, the
# mode it gives its commands in $work/mode.before and the mode it reads its
# command line in (its line editor's) in $work/mode.prompt.
start_shell() {
  new_terminal 80 25 "${shell_command[${job_shell:-dash}]}"
  # A shell still starting may lose keys: they are sent again until it answers.
  local attempt i
  for attempt in 1 2 3 4 5; do
    tm send-keys -t run 'stty -g > mode.before; echo re""ady' Enter
    for i in $(seq 20); do
      tm capture-pane -p -t run | grep -qx 'ready' && break 2
      sleep 0.1
    done
  done
  wait_text 'ready' || return 1
  type_line clear || return 1
  # Cleared, and the prompt drawn again: a shell that asks the terminal
  # where its cursor is as it draws the prompt (busybox ash) drops keys
  # typed before the answer.
  for i in $(seq 50); do
    if ! tm capture-pane -p -t run | grep -q 'ready' &&
      [ "$(tm display -p -t run '#{cursor_x}')" != 0 ]; then
      stty -g -F "$(pane_tty)" >"$work/mode.prompt"
      return 0
    fi
    sleep 0.1
  done
  fail "the screen was never cleared"
  return 1
}

# type_line TEXT: TEXT typed at the interactive shell, and Enter once the
# shell shows all of it on its command line. A shell that has just drawn its
# prompt may drop keys (busybox ash asks the terminal where its cursor is
# then): a line not shown whole is erased and typed again.
type_line() {
  local before attempt i
  before=$(tm capture-pane -p -J -t run | grep -cF -- "$1")
  for attempt in 1 2 3 4 5; do
    tm send-keys -t run -l -- "$1"
    for i in $(seq 20); do
      if [ "$(tm capture-pane -p -J -t run | grep -cF -- "$1")" -gt "$before" ]; then
        tm send-keys -t run Enter
        return 0
      fi
      sleep 0.05
    done
    tm send-keys -t run C-u
  done
  fail "the shell never took the line: $1"
  return 1
}

# The terminal as the shell has it while the job is stopped: the keyboard
# mode from before the run, the whole screen scrolling, the cursor shown.
expect_handed_over() {
  wait_stopped || return 1
  local i state mode
  for i in $(seq 30); do
    state=$(tm display -p -t run '#{scroll_region_upper},#{scroll_region_lower},#{cursor_flag}')
    [ "$state" = "0,24,1" ] && break
    sleep 0.1
  done
  [ "$state" = "0,24,1" ] || fail "stopped, the scroll region and cursor are $state"
  mode=$(stty -g -F "$(tm display -p -t run '#{pane_tty}')")
  [ "$mode" = "$(cat "$work/mode.before")" ] ||
    fail "stopped, the keyboard mode is $mode, was $(cat "$work/mode.before")"
}

# After fg the run's terminal again: rows 1-24 scrolling, the cursor hidden,
# the keyboard neither echoing nor editing lines; FLAGS more stty flags.
expect_taken_again() {
  local i state= modes flag
  for i in $(seq 50); do
    state=$(tm display -p -t run '#{scroll_region_upper},#{scroll_region_lower},#{cursor_flag}')
    [ "$state" = "0,23,0" ] && break
    sleep 0.1
  done
  [ "$state" = "0,23,0" ] || fail "after fg, the scroll region and cursor are $state"
  modes=$(stty -a -F "$(tm display -p -t run '#{pane_tty}')")
  for flag in -echo -icanon "$@"; do
    grep -Eq "(^| )$flag( |\$)" <<<"$modes" || fail "after fg, no $flag in the keyboard mode"
  done
}


# Waits up to 5 s for the program to be stopped.
wait_stopped() {
  local i _pid _comm state
  for i in $(seq 50); do
    read -r _pid _comm state _ <"/proc/$(cat "$work/pid")/stat" && [ "$state" = T ] && return 0
    sleep 0.1
  done
  fail "the program did not stop"
  return 1
}

# Waits until the shell itself has seen its job stop, asking it with `jobs`
# (fish notices a stop in the background only a while later, and does not
# continue at fg a job it still takes for running).
wait_shell_saw_stop() {
  local before attempt i
  before=$(tm capture-pane -p -J -t run | grep -cE 'topped|uspended')
  for attempt in 1 2 3 4 5; do
    type_line jobs || return 1
    for i in $(seq 10); do
      [ "$(tm capture-pane -p -J -t run | grep -cE 'topped|uspended')" -gt "$before" ] && return 0
      sleep 0.1
    done
  done
  fail "the shell never saw its job stop: $(tm capture-pane -p -t run | grep -v '^$' | tail -3)"
  return 1
}

# Waits up to 5 s for the program to run again after a continue.
wait_running() {
  local i _pid _comm state
  for i in $(seq 50); do
    read -r _pid _comm state _ <"/proc/$(cat "$work/pid")/stat" && [ "$state" != T ] && return 0
    sleep 0.1
  done
  fail "the program was not continued"
  return 1
}

# Waits up to 5 s for the program to be gone (or a zombie).
wait_gone() {
  local i state
  for i in $(seq 50); do
    state=$(cut -d' ' -f3 "/proc/$(cat "$work/pid")/stat" 2>/dev/null) || return 0
    [ "$state" = Z ] && return 0
    sleep 0.1
  done
  fail "the program is still there, in state $state"
  return 1
}

# Waits up to 5 s for the shell to have taken the terminal from the job.
wait_shell_has_terminal() {
  local i owner
  for i in $(seq 50); do
    owner=$(ps -o tpgid= -p "$(cat "$work/pid")" | tr -d ' ')
    [ -n "$owner" ] && [ "$owner" != "$(cat "$work/pgid")" ] && return 0
    sleep 0.1
  done
  fail "the shell never took the terminal back"
  return 1
}

# Waits up to 5 s for the program to wait in a write to its terminal (the
# output paused by Ctrl-S).
wait_write_held() {
  local i wchan
  for i in $(seq 50); do
    wchan=$(cat "/proc/$(cat "$work/pid")/wchan" 2>/dev/null)
    case $wchan in wait_woken | *tty_write*) return 0 ;; esac
    sleep 0.1
  done
  fail "the program never waited to write (it waits in $wchan)"
  return 1
}

# The program first, then the rest of the job: the shell takes the terminal
# back only once the program has given it back, as when the program is the
# job's only process.
stop_job() {
  kill -TSTP "$(cat "$work/pid")"
  wait_stopped && kill -TSTP -- "-$(cat "$work/pgid")"
}

