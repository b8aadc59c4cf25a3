#!/usr/bin/env bash
# Stops defmorph-batch mid-run and checks what it leaves: Ctrl-C in a real
# terminal (a private tmux server) and SIGTERM each let the running
# conversions finish, start no new one and end with the summary, a whole
# manifest and status 130; a second signal ends the running conversions at
# once. No converter is left running after any of them.
#   bash batch_signals_test.sh path/to/defmorph   (defmorph-batch beside it)
# ctest-labels: program;terminal
set -u

binary=${1:?usage: batch_signals_test.sh path/to/defmorph}
build=$(cd "$(dirname "$binary")" && pwd)
batch=$build/defmorph-batch
here=$(cd "$(dirname "$0")" && pwd)
sample=$here/../../examples/SAMPLE.DEF
for tool in tmux python3; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
unset DEFMORPH

work=$(mktemp -d /tmp/batch-signals.XXXXXX)
socket=batch-signals-$$
tm() { tmux -f /dev/null -L "$socket" "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
. "$here/checks.sh"

# Enough sources that a run takes seconds.
src=$work/src
python3 - "$sample" "$src" <<'PY'
import os, sys
sample = open(sys.argv[1], "rb").read()
for i in range(3000):
    folder = os.path.join(sys.argv[2], "site%d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "S%d.DEF" % i), "wb").write(sample)
PY

# No process has its working directory in OUT: no converter is left.
no_converters_in() {
  local cwd
  for cwd in /proc/[0-9]*/cwd; do
    case $(readlink "$cwd" 2>/dev/null) in "$1"/*) fail "a process is left in $(readlink "$cwd")" ;; esac
  done
}

# check_stopped OUT SAID STATUS [python checks]: status 130, the summary
# and the manifest of a run cut short, the recorded targets where they are.
check_stopped() {
  [ "$3" -eq 130 ] || fail "exit status $3, want 130"
  grep -qE "^Interrupted after [0-9]+ of 3000 .DEF files$" "$2" || fail "summary: $(head -c 300 "$2")"
  python3 - "$1" "${4:-}" <<'PY' || fail "manifest of $1"
import hashlib, json, os, sys
out, extra = sys.argv[1], sys.argv[2]
objects = [json.loads(line) for line in open(os.path.join(out, "manifest.jsonl"))]
run, entries = objects[-1], objects[:-1]
assert run["run"] == "interrupted" and run["exit_status"] == 130, run
assert 0 < len(entries) < 3000 and run["not_started"] == 3000 - len(entries), run
for entry in entries:
    if entry["outcome"] == "converted":
        data = open(os.path.join(out, entry["path"], "XOLT-PC.NEW"), "rb").read()
        assert hashlib.sha256(data).hexdigest() == entry["target_sha256"], entry
exec(extra)
PY
  no_converters_in "$1"
}

# Ctrl-C at a terminal, with the status line on it.
case_name=Ctrl-C
tm new-session -d -x 100 -y 10 -c "$work" \
  "'$batch' -j 2 src out-int >said-int; echo \$? >status-int; exec sleep 60"
sleep 0.7
tm capture-pane -p >"$work/pane"
grep -qE "[0-9]+ converted, 0 failed of 3000 +[0-9]+ files/s" "$work/pane" ||
  fail "no status line: $(cat "$work/pane")"
tm send-keys C-c
for _ in $(seq 1 100); do [ -e "$work/status-int" ] && break; sleep 0.1; done
check_stopped "$work/out-int" "$work/said-int" "$(cat "$work/status-int" 2>/dev/null || echo none)" '
assert all(e["outcome"] == "converted" for e in entries), [e for e in entries if e["outcome"] != "converted"]
'
tm kill-server

# SIGTERM, with the output on no terminal: only the summary.
case_name=SIGTERM
"$batch" -j 2 "$src" "$work/out-term" >"$work/said-term" 2>"$work/errors-term" &
pid=$!
sleep 0.5
kill -TERM $pid
wait $pid
check_stopped "$work/out-term" "$work/said-term" $? '
assert all(e["outcome"] == "converted" for e in entries), [e for e in entries if e["outcome"] != "converted"]
'
[ -s "$work/errors-term" ] && fail "on no terminal, standard error got $(head -c 200 "$work/errors-term")"

# A second signal ends conversions that would not end on their own: here a
# converter that waits for a line nobody writes.
case_name="second signal"
mkfifo "$work/never"
printf '#!/bin/sh\nread line <"%s"\nexec "%s" "$@"\n' "$work/never" "$binary" >"$work/stuck"
chmod +x "$work/stuck"
DEFMORPH=$work/stuck "$batch" -j 2 "$src" "$work/out-stuck" >"$work/said-stuck" 2>/dev/null &
pid=$!
sleep 0.5
kill -TERM $pid
sleep 0.3
kill -0 $pid 2>/dev/null || fail "the batch ended before its conversions did"
kill -TERM $pid
wait $pid
check_stopped "$work/out-stuck" "$work/said-stuck" $? '
assert [e["outcome"] for e in entries] == ["interrupted", "interrupted"], entries
assert all(not os.path.exists(os.path.join(out, e["path"], "XOLT-PC.NEW")) for e in entries)
'
grep -qxF "Ended unfinished: 2" "$work/said-stuck" || fail "summary: $(cat "$work/said-stuck")"

finish batch_signals
