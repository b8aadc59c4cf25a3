#!/usr/bin/env bash
# defmorph.exe in a real Windows console: Wine in a tmux pane, where Wine
# gives the program a console. The console probe starts it there, types a
# key before it and another at the prompt, sends the break events, and
# reads the window back cell by cell (characters and PC attributes), with
# the cursor, the console's code page, attribute and cursor shape before
# and after, and the input left for the shell.
#   bash console_test.sh path/to/defmorph.exe path/to/defmorph_console_probe.exe
# ctest-labels: program;terminal
set -u

. "$(dirname "$0")/wine_prelude.sh" "$@"
probe=${2:?usage: console_test.sh path/to/defmorph.exe path/to/console_probe.exe}
probe=$(cd "$(dirname "$probe")" && pwd)/$(basename "$probe")

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed; the console checks need it"
  exit 77
fi

work=$(mktemp -d)
# A tmux server of its own for each probe: a client that starts a server on
# the socket of one still shutting down is turned away.
probes=0
socket=defmorph-win32-test-$$-$probes
tm() { tmux -f /dev/null -L "$socket" "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
# Z: is Wine's drive for "/".
windows_name() { echo "Z:$(echo "$1" | tr / '\\')"; }
# What the probe's command line starts with: the program's name.
program_windows=$(windows_name "$exe")

# probe WIDTH HEIGHT TAIL [TEXT [HOW]]: the program with the command tail
# TAIL in a fresh console of that size; with TEXT, keys are typed once TEXT
# shows. HOW "last" starts the program with the cursor on the window's last
# row instead of its first; "history" does the same below 30 rows of
# history kept in the buffer above the window, "used" in a window full of
# old lines with no history above it; "paste" pastes $work/paste through the terminal
# instead of typing, and then keeps what reaches the shell after the run
# in $work/leftover. Waits up to 60 s; the probe's account is then in
# $work/dump.
probe() {
  local width=$1 height=$2 tail=$3 key_after=${4:-} how=${5:-}
  tm kill-server >/dev/null 2>&1
  probes=$((probes + 1))
  socket=defmorph-win32-test-$$-$probes
  rm -f "$work/dump" "$work/done" "$work/waiting" "$work/leftover"
  local options=() after=:
  [ "$how" = last ] && options=(--cursor-last)
  [ "$how" = history ] && options=(--history 30)
  [ "$how" = used ] && options=(--history 0)
  if [ "$how" = paste ]; then
    options+=(--paste-after "$key_after")
    after='timeout 3 cat >leftover'
  elif [ -n "$key_after" ]; then
    options+=(--key-after "$key_after")
  fi
  {
    printf 'cd %q\n' "$work"
    printf '%q ' "$wine_run" "$probe" 'dump' "${options[@]}" "$program_windows" "$tail"
    printf '\nstatus=$?\n%s\necho $status > done\nexec sleep 300\n' "$after"
  } >"$work/pane.sh"
  tm start-server \; set -g status off \; set -g exit-empty off \; \
    new-session -d -s run -x "$width" -y "$height" -c "$work" "sh '$work/pane.sh'"
  local i pasted=
  for i in $(seq 600); do
    [ -f "$work/done" ] && break
    if [ "$how" = paste ] && [ -z "$pasted" ] && [ -f "$work/waiting" ]; then
      tm load-buffer "$work/paste" \; paste-buffer -t run
      pasted=yes
    fi
    sleep 0.1
  done
  [ -f "$work/dump" ] || { fail "no account from the probe (status $(cat "$work/done" 2>/dev/null)): $(tm capture-pane -p -t run 2>&1)"; return 1; }
}

# value KEY: the rest of the probe's line that begins with KEY.
value() { sed -n "s/^$1 //p" "$work/dump"; }

# expect_row ROW TEXT [ATTRIBUTES] [PREFIX]: row ROW shows TEXT (trailing
# blanks aside), in attribute runs ATTRIBUTES when given; PREFIX "waiting-"
# looks at the window while the program waited for its key.
expect_row() {
  local row text
  row=$(printf '%02d' "$1")
  text=$(value "${4:-}text $row")
  [ "$text" = "|$2|" ] || fail "${4:-}row $1 shows $text, expected |$2|"
  if [ -n "${3:-}" ]; then
    local runs
    runs=$(value "${4:-}attr $row")
    [ "$runs" = "$3" ] || fail "${4:-}row $1 has attributes $runs, expected $3"
  fi
}

# expect_blank FROM TO [PREFIX]
expect_blank() {
  local row
  for row in $(seq "$1" "$2"); do expect_row "$row" "" "" "${3:-}"; done
}

expect_is() { # WHAT GOT EXPECTED
  [ "$2" = "$3" ] || fail "$1 is '$2', expected '$3'"
}

# The console comes back as the probe set it before the run, and the key
# typed before the run is not left for the shell.
expect_restored() {
  expect_is "the console after the run" "$(value after)" "codepage 850 attribute 1E cursor-size 50 cursor-visible 1"
  expect_is "input events left" "$(value input-left)" 0
}

marker_text='row 25 before the run'

# Without a name (none, or blanks only): the banner in its colours, blanks
# of the current colours before each text, the usage message on row 23.
for form in "80 25|" "80 25|    " "80 24|"; do
  size=${form%%|*}
  tail=${form#*|}
  case_name="usage, ${size/ / x }, tail '$tail'"
  if probe $size "$tail"; then
    expect_is "exit status" "$(value status)" 0
    expect_row 1 "$tm_text" "0F*61 07*19"
    expect_row 2 "" "07*80"
    expect_row 3 "$support_text" "0E*50 07*30"
    expect_row 4 ""
    expect_row 5 "$title_text" "0C*57 07*23"
    expect_blank 6 22
    expect_row 22 "" "07*80"
    expect_row 23 "$usage_text" "07*80"
    expect_row 24 ""
    [ "${size#* }" = 25 ] && expect_row 25 "$marker_text"
    expect_is "cursor" "$(value cursor)" "24 1 visible 1"
    expect_restored
  fi
done

# A larger window: the screen takes its top left, clearing acts on the
# whole width of the window, and row 25 keeps what it shows.
case_name="usage, 100 x 30"
if probe 100 30 ""; then
  expect_is "exit status" "$(value status)" 0
  expect_row 1 "$tm_text" "0F*61 07*39"
  expect_row 23 "$usage_text" "07*100"
  expect_row 25 "$marker_text"
  expect_is "cursor" "$(value cursor)" "24 1 visible 1"
  expect_restored
fi

# A conversion, also with the program's name quoted and the tail right
# after the closing quote, as a shell may pass it on.
cp "$golden/sample/SOURCE.DEF" "$work/SAMPLE.DEF"
mkdir "$work/x y"
cp "$exe" "$work/x y/defmorph.exe"
for form in "$program_windows| sample.def" "\"$(windows_name "$work/x y/defmorph.exe")\"|sample.def"; do
  program_windows=${form%%|*}
  tail=${form#*|}
  case_name="conversion, command line $program_windows$tail"
  if probe 80 25 "$tail"; then
    expect_is "exit status" "$(value status)" 0
    expect_blank 1 11
    expect_row 12 "$saved_text" "07*80"
    expect_blank 13 24
    expect_row 25 "$marker_text"
    expect_is "cursor" "$(value cursor)" "17 1 visible 1"
    expect_restored
    cmp -s "$work/XOLT-PC.NEW" "$golden/sample/XOLT-PC.NEW" || fail "XOLT-PC.NEW is not the expected conversion"
  fi
  rm -f "$work/XOLT-PC.NEW"
done
program_windows=$(windows_name "$exe")

# Failures: the start screen stays (with the status line once reading got
# that far), the report follows at the cursor, and each line end from row 24
# scrolls rows 1-24 only. While the prompt waits, a key typed before the run
# and the break events have not ended it and the cursor is hidden; the key
# after them ends the run with one more line end, and a second key typed
# just after that one is not left for the shell.
#   TAIL | scrolls of the start screen at the prompt | report | status line
head -n 10 "$golden/sample/SOURCE.DEF" >"$work/SHORT.DEF"
while IFS='|' read -r tail scrolls report status_drawn; do
  case_name="failure, tail '$tail'"
  if probe 80 25 "$tail" "$prompt_text"; then
    expect_is "exit status" "$(value status)" 255
    expect_is "the run still waiting after an early key and the break events" "$(value waited-after-early-key)" 1
    expect_is "cursor at the prompt" "$(value waiting-cursor)" "24 32 visible 0"
    for shown in "1|$tm_text|0F*61 07*19" "3|$support_text|0E*50 07*30" "5|$title_text|0C*57 07*23"; do
      IFS='|' read -r row text runs <<<"$shown"
      [ $((row - scrolls)) -ge 1 ] && expect_row $((row - scrolls)) "$text" "$runs" waiting-
    done
    [ "$status_drawn" = yes ] && expect_row $((23 - scrolls)) "$status_text" "07*80" waiting-
    expect_row 22 "$report" "07*80" waiting-
    expect_row 23 "" "" waiting-
    expect_row 24 "$prompt_text" "07*80" waiting-
    expect_row 25 "$marker_text" "" waiting-
    expect_row 21 "$report"
    expect_row 23 "$prompt_text"
    expect_row 25 "$marker_text"
    expect_is "cursor at the end" "$(value cursor)" "24 1 visible 1"
    expect_restored
    [ -e "$work/XOLT-PC.NEW" ] && fail "XOLT-PC.NEW was made"
  fi
done <<'EOF'
 nothere.def|1|File not found in line 9002 of module DEFMORPH at address 2000:0010|no
 short.def|3|Input past end of file in line 33 of module DEFMORPH at address 2000:0020|yes
EOF

# A paste of 100 KB of commands at the prompt, through the terminal, which
# hands it to the console piece by piece: its first key ends the wait and
# nothing of it is left for the shell.
for i in $(seq 4000); do echo 'echo PASTED >>pasted'; done >"$work/paste"
case_name="paste at the prompt"
if probe 80 25 " nothere.def" "$prompt_text" paste; then
  expect_is "exit status" "$(value status)" 255
  expect_row 23 "$prompt_text"
  expect_is "input events left" "$(value input-left)" 0
  [ -s "$work/leftover" ] && fail "the shell read $(wc -c <"$work/leftover") bytes of the paste"
  [ -e "$work/pasted" ] && fail "pasted commands ran"
fi

# Too small for the screen: nothing drawn, and the report and the prompt
# wrap at the window's width and scroll at its last row, so all of them is
# seen. From the top row they follow at once; from the last row (where a
# shell leaves the cursor once it has filled the window) the window scrolls.
# The key's line end scrolls once more from the last row.
illegal_report='Illegal function call in line 9001 of module DEFMORPH at address 1000:0010'
for form in "79 25 top" "80 23 top" "80 23 last" "80 10 last" "40 25 top" "40 12 last" "100 12 last"; do
  read -r width height cursor <<<"$form"
  case_name="too small, $width x $height, cursor on the $cursor row"
  if probe "$width" "$height" " sample.def" "$prompt_text" "$cursor"; then
    expect_is "exit status" "$(value status)" 255
    columns=$((width < 80 ? width : 80))
    lines=("${illegal_report:0:columns}")
    [ ${#illegal_report} -gt "$columns" ] && lines+=("${illegal_report:columns}")
    lines+=("" "$prompt_text")
    first=$((height - ${#lines[@]} + 1))
    [ "$cursor" = top ] && first=2
    for i in "${!lines[@]}"; do
      expect_row $((first + i)) "${lines[i]}" "" waiting-
      if [ "$cursor" = top ]; then
        expect_row $((first + i)) "${lines[i]}"
      else
        expect_row $((first + i - 1)) "${lines[i]}"
      fi
    done
    if [ "$cursor" = top ]; then
      expect_is "cursor at the end" "$(value cursor)" "$((first + ${#lines[@]})) 1 visible 1"
    else
      expect_row "$height" ""
      expect_is "cursor at the end" "$(value cursor)" "$height 1 visible 1"
    fi
    expect_is "cursor at the prompt" "$(value waiting-cursor)" \
      "$((first + ${#lines[@]} - 1)) $((${#prompt_text} + 1)) visible 1"
    grep -q 'User-Supported' "$work/dump" && fail "the banner was drawn"
    expect_restored
    [ -e "$work/XOLT-PC.NEW" ] && fail "XOLT-PC.NEW was made"
  fi
done

# A used window taller than the screen (120 x 30, as Windows 10 opens
# one), its rows full of old lines and the cursor on its last row, alone
# and below 30 rows of history: once the run ends the rows below row 25
# are blank, in the console's cells and, where the buffer is the window,
# on the terminal too, so that the shell's next lines do not mix with old
# ones. Row 25 keeps what it shows and the history above the window stays.
# (Wine draws a window lower in a taller buffer on the terminal at
# other rows, so the terminal is compared only where the two are one.)
while IFS='|' read -r how tail; do
  case_name="120 x 30 window of old lines, $how, tail '$tail'"
  rm -f "$work/XOLT-PC.NEW"
  if [ "$tail" = " sample.def" ]; then
    probe 120 30 "$tail" "" "$how" || continue
    expect_is "exit status" "$(value status)" 0
    expect_blank 1 11
    expect_row 12 "$saved_text" "07*120"
    expect_blank 13 24
  else
    probe 120 30 "$tail" "$prompt_text" "$how" || continue
    expect_is "exit status" "$(value status)" 255
    expect_row 21 "File not found in line 9002 of module DEFMORPH at address 2000:0010"
    expect_row 23 "$prompt_text"
    expect_row 25 "$marker_text" "" waiting-
    for row in $(seq 26 30); do expect_row "$row" "" "07*120" waiting-; done
  fi
  expect_row 25 "$marker_text"
  for row in $(seq 26 30); do expect_row "$row" "" "07*120"; done
  if [ "$how" = history ]; then
    expect_is "the row above the window" "$(value above)" "|history 30|"
  else
    shown=$(tm capture-pane -p -t run | sed -n '26,30p' | tr -d ' \n')
    [ -z "$shown" ] || fail "the terminal shows below row 25: $shown"
  fi
  expect_restored
done <<'EOF'
used| sample.def
used| nothere.def
history| sample.def
history| nothere.def
EOF

# A buffer taller than the window, with history above it and in it: the
# report's line ends move the window's rows up into that history, so every
# line of it is kept, in order, and the last of them stands just above the
# report.
for width in 80 40; do
  case_name="too small, $width x 10, below the buffer's history"
  if probe "$width" 10 " sample.def" "$prompt_text" history; then
    expect_is "exit status" "$(value status)" 255
    columns=$((width < 80 ? width : 80))
    lines=("${illegal_report:0:columns}")
    [ ${#illegal_report} -gt "$columns" ] && lines+=("${illegal_report:columns}")
    lines+=("" "$prompt_text" "")
    # 39 lines of history and the cursor's blank row, then one line end per
    # row that the report, the gap, the prompt and the key's line end take.
    moved=${#lines[@]}
    expect_is "the row above the window" "$(value above)" "|history $((30 + moved))|"
    expect_row 1 "history $((31 + moved))"
    expect_row $((10 - moved - 1)) "history 39"
    expect_row $((10 - moved)) ""
    for i in "${!lines[@]}"; do expect_row $((10 - moved + 1 + i)) "${lines[i]}"; done
    expect_restored
  fi
done

finish "Windows console"
