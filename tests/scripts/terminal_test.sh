#!/usr/bin/env bash
# Runs the built program in a real terminal (a private tmux server, 80 x 25)
# and checks what it leaves on the screen, with colours, cursor and exit
# status: the usage message, a conversion, a failure with its key prompt, a
# terminal too small for the screen, the end by a signal at the prompt, and,
# under an interactive shell, the job stopped and brought back with keys
# typed meanwhile.
#   bash terminal_test.sh path/to/defmorph
# ctest-labels: program;terminal
set -u

binary=${1:?usage: terminal_test.sh path/to/defmorph}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
here=$(cd "$(dirname "$0")" && pwd)
sample=$here/../../examples/SAMPLE.DEF

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed; the terminal checks need it"
  exit 77
fi

export LC_ALL=C.UTF-8
# The sanitizers' own fault handler would stand in for the program's.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0
work=$(mktemp -d)
socket=defmorph-test-$$
tm() { tmux -f /dev/null -L "$socket" "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT

. "$here/checks.sh"

# start WIDTH HEIGHT ARGUMENT: a fresh terminal of that size in which row 25
# shows a marker, then the program with ARGUMENT (none when empty). The exit
# status lands in $work/status, the terminal's mode after it in $work/stty
# (and as `stty -g` before and after in $work/mode.before, $work/mode.after);
# the shell's own notices (such as "Terminated") stay off the screen.
start() {
  local width=$1 height=$2 argument=$3
  tm kill-server >/dev/null 2>&1
  rm -f "$work/status" "$work/stty" "$work/pid" "$work/mode.before" "$work/mode.after"
  local marker=""
  [ "$height" -ge 25 ] && marker="printf '\\033[25;1Hrow 25 before the run\\033[1;1H';"
  cat >"$work/pane.sh" <<EOF
$marker
ulimit -c 0
stty -g > "$work/mode.before"
exec 3>&2 2>/dev/null
sh -c 'echo \$\$ > "$work/pid"; exec "$binary" $argument 2>&3 3>&-'
echo \$? > "$work/status.new"
stty -a > "$work/stty"
stty -g > "$work/mode.after"
mv "$work/status.new" "$work/status"
exec sleep 300
EOF
  tm start-server \; set -g status off \; set -g exit-empty off \; \
    new-session -d -s run -x "$width" -y "$height" -c "$work" "sh '$work/pane.sh'"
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

# A key press once the prompt has stood for a moment: keys that come before
# the wait has begun are discarded.
press_key() {
  sleep 1
  tm send-keys -t run x
}

expect_status() {
  local got
  got=$(cat "$work/status")
  [ "$got" = "$1" ] || fail "exit status $got, want $1"
}

# The terminal as the shell gets it back: whole-screen scroll region, and
# the keyboard mode with echo and line editing.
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
}

tm_text=$(printf '%59stm' '')
support_text=$(printf '%27sUser-Supported Software' '')
title_text=$(printf '%20sConvert Pelk .DEF files to XOLT 17.5\xc3\x9f' '')
usage_text='Error!!! Program usage is DEFMORPH cnfgfilename.Def (i.e. DEFMORPH XOLT7PC.DEF)'
status_text=$(printf '%14sReading Data Elements' '')
saved_text='Saved XOLT-PC configuration description file XOLT-PC.NEW'
prompt_text='Hit any key to return to system'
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

# The job under an interactive shell with job control. dash leaves the
# terminal's modes as a stopped or ended job left them, so what the shell
# gets back is what the program gave back.

# start_job ARGUMENT [&]: a fresh 80 x 25 terminal with dash, which runs the
# program with ARGUMENT as a job (in the background with "&"); files as for
# start, and $work/pgid names the job.
start_job() {
  tm kill-server >/dev/null 2>&1
  rm -f "$work/status" "$work/stty" "$work/pid" "$work/pgid" "$work/mode.before" "$work/mode.after" "$work/go"
  cat >"$work/job.sh" <<EOF
trap '' INT QUIT
stty -g > "$work/mode.before"
sh -c 'echo \$\$ > "$work/pid"; exec "$binary" $1'
echo \$? > "$work/status.new"
stty -a > "$work/stty"
stty -g > "$work/mode.after"
mv "$work/status.new" "$work/status"
EOF
  tm start-server \; set -g status off \; set -g exit-empty off \; \
    new-session -d -s run -x 80 -y 25 -c "$work" "PS1='$ ' dash -i"
  wait_text '$' || return 1
  tm send-keys -t run "sh job.sh ${2:-}" Enter
  local i
  for i in $(seq 50); do
    [ -s "$work/pid" ] && break
    sleep 0.1
  done
  local _pid _comm _state _ppid pgid _rest
  read -r _pid _comm _state _ppid pgid _rest <"/proc/$(cat "$work/pid")/stat" || return 1
  echo "$pgid" >"$work/pgid"
}

# The terminal as the shell has it while the job is stopped: the keyboard
# mode from before the run, the whole screen scrolling, the cursor shown.
expect_handed_over() {
  wait_text "Stopped" || return 1
  sleep 0.3
  local state mode
  state=$(tm display -p -t run '#{scroll_region_upper},#{scroll_region_lower},#{cursor_flag}')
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

# The program first, then the rest of the job: the shell takes the terminal
# back only once the program has given it back, as when the program is the
# job's only process.
stop_job() {
  kill -TSTP "$(cat "$work/pid")"
  wait_stopped && kill -TSTP -- "-$(cat "$work/pgid")"
}

if [ ! -f "$sample" ] || ! command -v dash >/dev/null 2>&1; then
  echo "SKIP: no $sample or no dash; the job control cases need both"
else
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

  # The source arrives slowly through a FIFO: its first bytes, then the rest
  # once $work/go exists. Keys typed meanwhile, break keys and Enter among
  # them, show nowhere; the start screen stays where it was drawn.
  case_name="stopped while reading a slow source"
  rm -f "$work/SLOW.DEF" "$work/XOLT-PC.NEW"
  mkfifo "$work/SLOW.DEF"
  {
    head -c 300 "$sample"
    while [ ! -e "$work/go" ]; do sleep 0.1; done
    tail -c +301 "$sample"
  } >"$work/SLOW.DEF" &
  writer=$!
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
  touch "$work/go"
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null

  # Started in the background, the job stops before it draws anything.
  case_name="started in the background"
  if start_job sample.def "&" && wait_stopped; then
    capture
    grep -q 'User-Supported' <<<"$screen" && fail "the banner was drawn in the background"
    tm send-keys -t run "fg" Enter
    wait_status && expect_status 0
    capture
    expect_row 12 "$saved_text"
    expect_restored 25
  fi
fi

finish "terminal"
