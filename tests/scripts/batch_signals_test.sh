#!/usr/bin/env bash
# Stops defmorph-batch mid-run and checks what it leaves: Ctrl-C in a real
# terminal (a private tmux server), SIGTERM, and the SIGHUP of a terminal
# closed under it each let the running conversions finish, start no new
# one and end with the summary, a whole manifest and status 128 + the
# signal; a second signal ends the running conversions at once; signals
# ignored at the start stay so but SIGTERM. Names on a terminal come out
# quoted, and only there.
#   bash batch_signals_test.sh path/to/defmorph   (defmorph-batch beside it)
# ctest-labels: program;terminal
set -u

binary=${1:?usage: batch_signals_test.sh path/to/defmorph}
build=$(cd "$(dirname "$binary")" && pwd)
batch=$build/defmorph-batch
here=$(cd "$(dirname "$0")" && pwd)
sample=$here/../../examples/SAMPLE.DEF
expected=$here/../../tests/golden/sample/XOLT-PC.NEW
for tool in tmux python3; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
export LC_ALL=C.UTF-8

work=$(mktemp -d /tmp/batch-signals.XXXXXX)
socket=batch-signals-$$
tm() { tmux -f /dev/null -L "$socket" "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
. "$here/checks.sh"
. "$here/batch_tree.sh"

# Sources that take a while each, so that a batch can be stopped mid-run.
src=$work/src
slow_tree "$sample" "$src" 3000 $((512 << 10))

# wait_gone PID: until the process has ended, for at most 20 s.
wait_gone() {
  for _ in $(seq 1 200); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  fail "process $1 did not end"
}

# check_stopped OUT SAID STATUS [python checks]: the status, the summary
# and the manifest of a run cut short, every target where it is whole.
check_stopped() {
  [ "$3" -eq "$4" ] || fail "exit status $3, want $4"
  grep -qE "^Interrupted after [0-9]+ of 3000 .DEF files$" "$2" || fail "summary: $(head -c 300 "$2")"
  python3 - "$1" "$4" "${5:-}" <<'PY' || fail "manifest of $1"
import hashlib, json, os, sys
out, status, extra = sys.argv[1], int(sys.argv[2]), sys.argv[3]
objects = [json.loads(line) for line in open(os.path.join(out, "manifest.jsonl"))]
run, entries = objects[-1], objects[:-1]
assert run["run"] == "interrupted" and run["exit_status"] == status, run
assert 0 < len(entries) < 3000 and run["not_started"] == 3000 - len(entries), run
for entry in entries:
    if entry["outcome"] == "converted":
        data = open(os.path.join(out, entry["path"], "XOLT-PC.NEW"), "rb").read()
        assert hashlib.sha256(data).hexdigest() == entry["target_sha256"], entry
exec(extra)
PY
}
all_converted='
assert all(e["outcome"] == "converted" for e in entries), [e for e in entries if e["outcome"] != "converted"]
'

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
check_stopped "$work/out-int" "$work/said-int" "$(cat "$work/status-int" 2>/dev/null || echo none)" \
  130 "$all_converted"
tm kill-server

# SIGTERM, with the output on no terminal: only the summary.
case_name=SIGTERM
launch "$batch" -j 2 "$src" "$work/out-term" >"$work/said-term" 2>"$work/errors-term"
pid=$!
sleep 0.5
kill -TERM $pid
wait $pid
check_stopped "$work/out-term" "$work/said-term" $? 143 "$all_converted"
[ -s "$work/errors-term" ] && fail "on no terminal, standard error got $(head -c 200 "$work/errors-term")"

# The terminal closed under the batch: SIGHUP, as the terminal's own
# process; the status is the manifest's to tell.
case_name="SIGHUP of a closed terminal"
tm new-session -d -x 100 -y 10 -c "$work" \
  "echo \$\$ >hup.pid; exec '$batch' -j 2 src out-hup >said-hup"
sleep 0.7
tm kill-server
wait_gone "$(cat "$work/hup.pid")"
check_stopped "$work/out-hup" "$work/said-hup" 129 129 "$all_converted"

# Signals ignored when the batch started: SIGHUP and SIGINT stay ignored,
# SIGTERM is the batch's all the same.
case_name="ignored at the start"
(trap - EXIT; trap '' HUP INT TERM; exec "$batch" -j 2 "$src" "$work/out-ign" >"$work/said-ign" 2>/dev/null) &
pid=$!
sleep 0.5
kill -HUP $pid
kill -INT $pid
sleep 0.2
kill -TERM $pid
wait $pid
check_stopped "$work/out-ign" "$work/said-ign" $? 143 "$all_converted"

# A second signal ends conversions at once: here two sources of 64 GiB of
# holes, one item of NULs that the run reads to its 4 GiB limit. The status
# is the first signal's.
case_name="second signal"
mkdir -p "$work/huge"
truncate -s 64G "$work/huge/A.DEF" "$work/huge/B.DEF"
launch "$batch" -j 2 "$work/huge" "$work/out-huge" >"$work/said-huge" 2>/dev/null
pid=$!
sleep 0.5
kill -INT $pid
sleep 0.3
kill -0 $pid 2>/dev/null || fail "the batch ended before its conversions did"
kill -TERM $pid
wait $pid
status=$?
[ $status -eq 130 ] || fail "exit status $status, want 130"
python3 - "$work/out-huge" <<'PY' || fail "manifest: $(cat "$work/out-huge/manifest.jsonl")"
import json, os, sys
out = sys.argv[1]
objects = [json.loads(line) for line in open(os.path.join(out, "manifest.jsonl"))]
assert [o["outcome"] for o in objects[:-1]] == ["interrupted", "interrupted"], objects
assert objects[-1]["run"] == "interrupted" and objects[-1]["exit_status"] == 130, objects[-1]
for name in ("A.DEF", "B.DEF"):
    assert os.listdir(os.path.join(out, name)) == [], os.listdir(os.path.join(out, name))
PY
grep -qxF "Ended unfinished: 2" "$work/said-huge" || fail "summary: $(cat "$work/said-huge")"

# Names on a terminal are quoted as ls quotes them: a newline does not
# split a summary line, an escape sequence is not obeyed.
case_name="names on a terminal"
mkdir -p "$work/names"
head -c 800 "$sample" >"$work/names/$(printf 'new\nline\033[7m.DEF')"
ln -s nowhere "$work/names/$(printf 'dangling\033[7m.DEF')"
tm new-session -d -x 150 -y 20 -c "$work" "'$batch' names out-names; exec sleep 60"
for _ in $(seq 1 50); do
  tm capture-pane -p >"$work/pane"
  grep -q "exit status 255" "$work/pane" && break
  sleep 0.1
done
grep -qF "  'new'\$'\\n''line'\$'\\033''[7m.DEF': Input past end of file in line " "$work/pane" ||
  fail "the summary: $(cat "$work/pane")"
grep -qF "defmorph-batch: 'dangling'\$'\\033''[7m.DEF': No such file or directory" "$work/pane" ||
  fail "standard error: $(cat "$work/pane")"
tm capture-pane -p -e >"$work/pane-attributes"
grep -q $'\033\\[7m' "$work/pane-attributes" && fail "an escape sequence in a name was obeyed"

# Each stream is quoted for what it is: the summary in a file has the names
# as they are, while standard error on the terminal still quotes them. A
# second session of the same server.
case_name="names in a file, errors on a terminal"
tm new-session -d -s file -x 150 -y 20 -c "$work" \
  "'$batch' names out-names-file >said-names; echo \$? >status-names; exec sleep 60"
for _ in $(seq 1 50); do [ -s "$work/status-names" ] && break; sleep 0.1; done
grep -qF "line"$'\033'"[7m.DEF: Input past end of file in line " "$work/said-names" ||
  fail "the summary in a file: $(cat -v "$work/said-names")"
tm capture-pane -p -t file >"$work/pane"
grep -qF "defmorph-batch: 'dangling'\$'\\033''[7m.DEF': No such file or directory" "$work/pane" ||
  fail "standard error: $(cat "$work/pane")"
tm kill-server

finish batch_signals
