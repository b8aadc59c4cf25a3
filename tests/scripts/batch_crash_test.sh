#!/usr/bin/env bash
# Kills defmorph-batch with SIGKILL at moments taken at random and checks
# that every XOLT-PC.NEW it leaves is whole, that the manifest always reads,
# and that --resume then brings it to what an uninterrupted run writes; a
# resume stopped at once loses nothing of the manifest before it.
#   bash batch_crash_test.sh path/to/defmorph   (defmorph-batch beside it)
# ctest-labels: program
set -u

binary=${1:?usage: batch_crash_test.sh path/to/defmorph}
build=$(cd "$(dirname "$binary")" && pwd)
batch=$build/defmorph-batch
here=$(cd "$(dirname "$0")" && pwd)
sample=$here/../../examples/SAMPLE.DEF
expected=$here/../../tests/golden/sample/XOLT-PC.NEW
if ! command -v python3 >/dev/null 2>&1; then
  echo "SKIP: python3 is not installed"
  exit 77
fi
export LC_ALL=C.UTF-8

# On a tmpfs where there is one: a kill, unlike a power cut, leaves the
# file system as it was, and no disk's syncs stand between the kills.
base=/dev/shm
[ -d $base ] && [ -w $base ] || base=/tmp
work=$(mktemp -d $base/batch-crash.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"
. "$here/batch_tree.sh"

# Sources that take a while each, so that a batch can be stopped mid-run.
src=$work/src
slow_tree "$sample" "$src" 1000 $((1 << 20))

# The run a killed batch is held to: uninterrupted, into a folder of its own.
case_name="uninterrupted"
start=$(date +%s.%N)
"$batch" -j 1 "$src" "$work/whole" >/dev/null 2>&1 || fail "an uninterrupted run failed"
took=$(echo "$(date +%s.%N) - $start" | bc)

# same_as_whole OUT: every record as the uninterrupted run's, a source
# skipped as converted before standing for converted.
same_as_whole() {
  python3 - "$1" "$work/whole" <<'PY'
import json, os, sys
def records(out):
    objects = [json.loads(line) for line in open(os.path.join(out, "manifest.jsonl"))]
    entries = {}
    for o in objects[:-1]:
        if o["outcome"] == "skipped":
            o["outcome"], o["exit_status"] = "converted", 0
        entries[o["path"]] = o
    return entries, objects[-1]
(got, got_run), (want, want_run) = records(sys.argv[1]), records(sys.argv[2])
assert got == want, [p for p in want if got.get(p) != want[p]][:5]
assert got_run["run"] == "finished" and got_run["converted"] + got_run["skipped"] == 1000, got_run
PY
}

# Killed once a checkpoint is written: that manifest holds what finished
# by then, and a resume skips it.
case_name=checkpoint
launch "$batch" -j 1 "$src" "$work/out-checkpoint" >/dev/null 2>&1
pid=$!
for _ in $(seq 1 200); do [ -e "$work/out-checkpoint/manifest.jsonl" ] && break; sleep 0.02; done
kill -KILL $pid 2>/dev/null
wait $pid 2>/dev/null
kept=$(python3 - "$work/out-checkpoint/manifest.jsonl" <<'PY'
import json, sys
objects = [json.loads(line) for line in open(sys.argv[1])]
assert objects[-1]["run"] == "checkpoint" and objects[-1]["exit_status"] is None, objects[-1]
assert all(o["outcome"] == "converted" for o in objects[:-1]) and len(objects) > 1, len(objects)
print(len(objects) - 1)
PY
) || fail "the checkpoint"
"$batch" --resume -j 1 "$src" "$work/out-checkpoint" >"$work/said" 2>&1
grep -qxF "Of them, $kept skipped: converted by an earlier run and unchanged since" "$work/said" ||
  fail "the resume after it: $(head -n 3 "$work/said")"

# SIGKILL at a moment taken at random, again and again, each time with
# --resume; then a resume to the end.
case_name=SIGKILL
for round in 1 2 3 4 5; do
  launch "$batch" --resume -j 1 "$src" "$work/out-kill" >/dev/null 2>&1
  pid=$!
  sleep "$(python3 -c "import random; print(random.uniform(0, $took))")"
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  python3 - "$work/out-kill" "$expected" <<'PY' || fail "round $round"
import json, os, sys
out, expected = sys.argv[1], open(sys.argv[2], "rb").read()
for folder, _, names in os.walk(out):
    if "XOLT-PC.NEW" in names:
        assert open(os.path.join(folder, "XOLT-PC.NEW"), "rb").read() == expected, folder
if os.path.exists(os.path.join(out, "manifest.jsonl")):
    for line in open(os.path.join(out, "manifest.jsonl"), "rb"):
        json.loads(line)
PY
done
"$batch" --resume -j 1 "$src" "$work/out-kill" >/dev/null 2>&1 || fail "the last resume failed"
same_as_whole "$work/out-kill" || fail "the manifest after the kills"

# A resume stopped at once keeps everything the manifest recorded, and the
# next one skips every source.
case_name="resume stopped at once"
launch "$batch" --resume -j 1 "$src" "$work/whole" >/dev/null 2>&1
pid=$!
for _ in $(seq 1 100); do
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$batch" ] && break
  sleep 0.01
done
sleep 0.02
kill -INT $pid
wait $pid
python3 - "$work/whole/manifest.jsonl" <<'PY' || fail "the manifest lost records"
import json, sys
objects = [json.loads(line) for line in open(sys.argv[1])]
assert len(objects) == 1001, len(objects)
PY
"$batch" --resume -j 1 "$src" "$work/whole" >"$work/said" 2>&1
grep -qxF "Of them, 1000 skipped: converted by an earlier run and unchanged since" "$work/said" ||
  fail "the next resume: $(head -n 3 "$work/said")"

finish batch_crash
