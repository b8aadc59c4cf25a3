#!/usr/bin/env bash
# Runs the built defmorph-batch on a tree of awkward sources and checks the
# folders, the summary, the manifest read back, a second run and --resume,
# a dry run against a real run, a list of sources, two batches on one
# OUT_DIR, the usage errors, output that cannot be written, sources a
# non-root user may not read, and a full disk.
#   bash batch_test.sh path/to/defmorph   (defmorph-batch beside it)
# ctest-labels: program
set -u

binary=${1:?usage: batch_test.sh path/to/defmorph}
build=$(cd "$(dirname "$binary")" && pwd)
binary=$build/$(basename "$binary")
batch=$build/defmorph-batch
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
sample=$root/examples/SAMPLE.DEF
expected=$root/tests/golden/sample/XOLT-PC.NEW
if ! command -v python3 >/dev/null 2>&1; then
  echo "SKIP: python3 is not installed; the manifest is read back with it"
  exit 77
fi

work=$(mktemp -d /tmp/batch-test.XXXXXX)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
. "$here/checks.sh"

# check_manifest OUT [python checks]: every line an object, one per source
# and a closing one; each converted folder holds exactly the recorded bytes;
# then the extra checks, with `entries` (by path) and `run` at hand.
check_manifest() {
  python3 - "$1" "${2:-}" <<'PY' || fail "manifest of $1"
import hashlib, json, os, sys
out, extra = sys.argv[1], sys.argv[2]
lines = open(os.path.join(out, "manifest.jsonl"), "rb").read().split(b"\n")
assert lines[-1] == b"", "the last line has no line end"
objects = [json.loads(line) for line in lines[:-1]]
run = objects[-1]
assert "run" in run, run
entries = {}
for entry in objects[:-1]:
    path = bytes.fromhex(entry["path_hex"]) if "path_hex" in entry else entry["path"].encode()
    entries[path] = entry
    folder = os.path.join(out.encode(), path)
    target = os.path.join(folder, b"XOLT-PC.NEW")
    if entry["outcome"] in ("converted", "skipped"):
        data = open(target, "rb").read()
        assert hashlib.sha256(data).hexdigest() == entry["target_sha256"], path
        assert len(data) == entry["target_bytes"], path
    else:
        assert not os.path.lexists(target), path
# A list of sources keeps the records of those it leaves out.
assert len(entries) >= run["sources"] - run["not_started"], (len(entries), run)
exec(extra)
PY
}

# The tree: sources of every kind, and things that are no sources.
src=$work/src
mkdir -p "$src/site one" "$src/b/sub" "$src/c" "$src/broken" "$src/dir.def" "$src/-x"
cp "$sample" "$src/site one/XOLT7PC.DEF"
cp "$sample" "$src/b/sub/lower.def"
cp "$sample" "$src/c/Mixed Case.Def"
cp "$sample" "$src/c/naïve.DEF"
cp "$sample" "$src/c/$(printf 'bad\377name.DEF')"
cp "$sample" "$src/c/$(printf 'new\nline.DEF')"
cp "$sample" "$src/-x/-lead.DEF"
deep=$src/deep
for level in $(seq 1 60); do deep=$deep/level$level; done
mkdir -p "$deep" && cp "$sample" "$deep/DEEP.DEF"
head -c 800 "$sample" >"$src/broken/SHORT.DEF"
: >"$src/broken/empty.def"
head -c 3000 /dev/urandom | tr -d '\0' >"$src/broken/junk.DEF"
cp "$sample" "$src/c/notes.txt"
cp "$sample" "$src/c/old.DEF.bak"
ln -s "../site one/XOLT7PC.DEF" "$src/c/link.DEF"
ln -s nowhere.DEF "$src/broken/dangling.DEF"
ln -s self.DEF "$src/broken/self.DEF"
ln -s .. "$src/b/up"
ln -s ../b "$src/c/folder.DEF"
converted=("site one/XOLT7PC.DEF" b/sub/lower.def "c/Mixed Case.Def" c/naïve.DEF
  "c/$(printf 'bad\377name.DEF')" "c/$(printf 'new\nline.DEF')" -x/-lead.DEF
  "${deep#"$src/"}/DEEP.DEF" c/link.DEF)
sources=$((${#converted[@]} + 5))
# Every entry of the tree but the output directory, with the time of each file.
tree_listing() { (cd "$src" && find . -path './out\[1\]' -prune -o -printf '%p %y %s\n' -type f -printf '%T@\n' | sort); }
tree_before=$(tree_listing)

# The output directory lies inside the tree, with pattern characters in its
# name; a second run meets the first one's folders there.
out=$src/out[1]
for call in first second; do
  case_name="$call run"
  "$batch" -j 3 "$src" "$out" >"$work/said" 2>"$work/errors"
  status=$?
  [ $status -eq 1 ] || fail "exit status $status, want 1"
  if [ $call = second ]; then
    [ "$out/manifest.jsonl" -ef "$work/held-manifest" ] && fail "the manifest was written over"
    [ -e "$out/manifest.jsonl.new" ] && fail "manifest.jsonl.new was left"
  fi
  head -n 1 "$work/said" | grep -qxF "Converted ${#converted[@]} of $sources .DEF files into $out" ||
    fail "summary: $(cat "$work/said")"
  for name in "${converted[@]}"; do
    cmp -s "$out/$name/XOLT-PC.NEW" "$expected" || fail "$name not converted exactly"
    [ "$(ls -A "$out/$name")" = XOLT-PC.NEW ] || fail "$name's folder holds $(ls -A "$out/$name")"
  done
  grep -qF "  3  Input past end of file" "$work/said" || fail "failures by kind: $(cat "$work/said")"
  grep -qF "  broken/SHORT.DEF: Input past end of file in line " "$work/said" ||
    fail "SHORT.DEF's report line is not listed"
  for name in dangling.DEF self.DEF; do
    grep -qF "defmorph-batch: broken/$name: " "$work/errors" || fail "no reason for $name"
  done
  grep -qF "broken/self.DEF: Too many levels of symbolic links" "$work/said" ||
    fail "the link loop's reason: $(cat "$work/said")"
  for name in SHORT.DEF empty.def; do
    [ -e "$out/broken/$name/XOLT-PC.NEW" ] && fail "$name left an XOLT-PC.NEW"
    grep -q "Input past end of file" "$out/broken/$name/defmorph.log" || fail "$name has no log"
  done
  check_manifest "$out" '
assert run == {"run": "finished", "sources": '$sources', "converted": '${#converted[@]}',
  "failed": 5, "skipped": 0, "interrupted": 0, "not_started": 0, "changed": '${#converted[@]}',
  "not_searched": 0, "exit_status": 1}, run
short = entries[b"broken/SHORT.DEF"]
assert short["outcome"] == "failed" and short["exit_status"] == 255, short
assert short["failure"] == "Input past end of file" and short["failure_line"] > 1, short
assert short["report"].startswith("Input") and short["report"][-1].isalnum(), short
assert entries[b"broken/dangling.DEF"]["failure"] == "No such file or directory"
assert entries[b"broken/dangling.DEF"]["exit_status"] is None
assert entries[b"c/bad\xffname.DEF"]["path_hex"] == b"c/bad\xffname.DEF".hex()
changes = entries[b"c/link.DEF"]["changes"]
assert {"rule": "LimitE030", "element": "E030", "before": 150, "after": 99} in changes, changes
assert not os.path.lexists(os.path.join(out, "out[1]")), "the output was searched"
assert b"out[1]/stray.DEF" not in entries, "a file in the output was taken for a source"
'
  # What the first run leaves for the second: a file of its own among the
  # results, which is no source; leftovers a converted source's run must
  # clear; and an XOLT-PC.NEW where a failing source's run must leave none.
  cp "$sample" "$out/stray.DEF"
  for name in XOLT-PC.NEW.failed XOLT-PC.NEW.partial defmorph.log; do
    echo old >"$out/site one/XOLT7PC.DEF/$name"
  done
  echo old >"$out/broken/SHORT.DEF/XOLT-PC.NEW"
  # The manifest is replaced whole, never written over, so that one held
  # open (here through a hard link) stays as it was; what a killed write
  # left beside it, longer than the new one, is no part of the next.
  ln -f "$out/manifest.jsonl" "$work/held-manifest"
  yes '{"junk": true}' | head -n 5000 >"$out/manifest.jsonl.new"
done
case_name=
[ "$(tree_listing)" = "$tree_before" ] ||
  fail "the source tree was changed"

# --resume: what was converted and is unchanged is skipped; a changed
# source, a target that no longer matches (in its bytes, not its size) and a
# failed one are run again; a folder whose source is gone is listed and
# kept, and a gone source whose folder is gone too is not listed.
case_name=resume
echo "changed" >>"$src/b/sub/lower.def"
printf X | dd of="$out/c/Mixed Case.Def/XOLT-PC.NEW" conv=notrunc 2>/dev/null
mv "$src/-x/-lead.DEF" "$work/lead.DEF"
mv "$src/c/naïve.DEF" "$work/naïve.DEF" && rm -r "$out/c/naïve.DEF"
"$batch" --resume "$src" "$out" >"$work/said" 2>/dev/null
grep -qF "Of them, $((${#converted[@]} - 4)) skipped" "$work/said" || fail "summary: $(cat "$work/said")"
grep -qxF "  -x/-lead.DEF" "$work/said" || fail "the gone source's folder is not listed"
grep -qxF "  c/naïve.DEF" "$work/said" && fail "a gone source with no folder is listed"
[ -d "$out/-x/-lead.DEF" ] || fail "the gone source's folder was removed"
check_manifest "$out" '
assert entries[b"site one/XOLT7PC.DEF"]["outcome"] == "skipped"
assert entries[b"site one/XOLT7PC.DEF"]["changes"], "a skipped source lost its audit"
assert entries[b"c/Mixed Case.Def"]["outcome"] == "converted"
assert entries[b"b/sub/lower.def"]["outcome"] == "converted"
assert entries[b"broken/SHORT.DEF"]["outcome"] == "failed"
assert run["skipped"] == '$((${#converted[@]} - 4))', run
'
cmp -s "$out/c/Mixed Case.Def/XOLT-PC.NEW" "$expected" || fail "the tampered target was not redone"
mv "$work/lead.DEF" "$src/-x/-lead.DEF"
mv "$work/naïve.DEF" "$src/c/naïve.DEF"
case_name=

# A dry run shows the audit and writes nothing.
case_name="dry run"
said=$("$batch" -n "$src/site one" "$work/dry")
[ $? -eq 0 ] || fail "exit status not 0"
[ -e "$work/dry" ] && fail "made its output directory"
want="XOLT7PC.DEF: LimitE030 E030 150 -> 99"
case $said in *"$want"*"Would convert 1 of 1 .DEF files into $work/dry"*) ;; *) fail "said: $said" ;; esac

# A dry run converts in memory: it finds what a real run finds, failures
# while the target is written among them, source for source.
case_name="dry run against a real run"
mkdir -p "$work/both/sub"
cp "$sample" "$work/both/GOOD.DEF"
head -c 900 "$sample" >"$work/both/SHORT.DEF"
# E046 overflows as a double when R015 is built, after R001 to R014 are out.
python3 -c 'import sys; t = open(sys.argv[1], "rb").read().replace(b"\"  9600 baud\"", b"1E309")
open(sys.argv[2], "wb").write(t)' "$sample" "$work/both/sub/WRITE.DEF"
"$batch" -n -j 2 "$work/both" "$work/both-out" >"$work/dry-said" 2>&1
dry_status=$?
"$batch" -j 2 "$work/both" "$work/both-out" >/dev/null 2>&1
real_status=$?
[ $dry_status -eq $real_status ] || fail "the dry run's status $dry_status, the real run's $real_status"
# What the failed run wrote of its target stays, under a name no result has.
[ "$(cd "$work/both-out/sub/WRITE.DEF" && LC_ALL=C ls -A)" = "$(printf 'XOLT-PC.NEW.failed\ndefmorph.log')" ] ||
  fail "the run that failed while writing left $(ls -A "$work/both-out/sub/WRITE.DEF")"
python3 - "$work/dry-said" "$work/both-out/manifest.jsonl" <<'PY' || fail "they disagree"
import json, sys
said = open(sys.argv[1], "rb").read().decode().splitlines()
show = lambda v: json.dumps(v, ensure_ascii=False) if isinstance(v, str) else json.dumps(v)
expected = []
for line in open(sys.argv[2], "rb"):
    entry = json.loads(line)
    if "path" not in entry:
        continue
    if entry["outcome"] == "failed":
        expected.append("%s: would fail: %s" % (entry["path"], entry["report"]))
    for change in entry["changes"]:
        expected.append("%s: %s %s %s -> %s" % (entry["path"], change["rule"], change["element"],
                                                show(change["before"]), show(change["after"])))
assert said[:-1] == expected, (said, expected)
assert any(" would fail: Overflow in line 1015 " in line for line in said), said
PY

# Calls that cannot start, each with its message and status 2; --help and
# --version on standard output with status 0.
: >"$work/a-file"
mkdir -p "$work/empty/x" "$work/fifo-out"
mkfifo "$work/a-fifo" "$work/fifo-out/manifest.jsonl"
mkdir -p "$work/dir-out/manifest.jsonl" "$work/link-out"
ln -s ../fifo-out/manifest.jsonl "$work/link-out/manifest.jsonl"
while IFS='|' read -r name want_status want_text args; do
  case_name=$name
  eval "set -- $args"
  "$batch" "$@" >"$work/said" 2>"$work/errors"
  status=$?
  [ $status -eq "$want_status" ] || fail "exit status $status, want $want_status"
  grep -qF -- "$want_text" "$work/said" "$work/errors" || fail "no '$want_text' in
$(cat "$work/said" "$work/errors")"
done <<EOF
missing tree|2|defmorph-batch: $work/none: No such file or directory|"$work/none" "$work/o"
tree is a file|2|defmorph-batch: $work/a-file: Not a directory|"$work/a-file" "$work/o"
output is a file|2|defmorph-batch: $work/a-file: Not a directory|"$src" "$work/a-file"
output holds the tree|2|holds the source tree|"$src/b" "$src"
output is the tree|2|holds the source tree|"$src/b" "$src/b"
tree is a FIFO|2|defmorph-batch: $work/a-fifo: Not a directory|"$work/a-fifo" "$work/o"
manifest is a FIFO|2|$work/fifo-out/manifest.jsonl: not a regular file|"$src/site one" "$work/fifo-out"
manifest is a folder|2|$work/dir-out/manifest.jsonl: not a regular file|"$src/site one" "$work/dir-out"
manifest is a link|2|$work/link-out/manifest.jsonl: not a regular file|"$src/site one" "$work/link-out"
list missing|2|defmorph-batch: $work/no-list: No such file or directory|--files-from "$work/no-list" "$src" "$work/o"
-0 without a list|2|-0 is for the names of --files-from|-0 "$src" "$work/o"
jobs zero|2|bad number of jobs '0'|-j 0 "$src" "$work/o"
jobs word|2|bad number of jobs 'many'|--jobs=many "$src" "$work/o"
jobs missing|2|needs a value|"$src" "$work/o" --jobs
unknown option|2|no option '--bogus'|--bogus "$src" "$work/o"
help on usage error|2|Usage: defmorph-batch|--bogus "$src" "$work/o"
one directory|2|give a source tree and an output directory|"$src"
help|0|--resume|--help
version|0|defmorph-batch 1.0|--version
empty tree|0|No .DEF files under $work/empty|"$work/empty" "$work/o"
EOF
case_name=
# The refused manifests are as they were, never replaced.
[ -p "$work/fifo-out/manifest.jsonl" ] && [ -d "$work/dir-out/manifest.jsonl" ] &&
  [ -L "$work/link-out/manifest.jsonl" ] || fail "a refused manifest was replaced"
# A FIFO that someone reads is no manifest either, though it opens.
(
  exec 3<>"$work/fifo-out/manifest.jsonl"
  "$batch" "$src/site one" "$work/fifo-out" >/dev/null 2>&1
  echo $? >"$work/fifo-status"
)
[ "$(cat "$work/fifo-status")" = 2 ] || fail "a FIFO with a reader was taken for a manifest"

# Output that cannot be written is a failure, told on standard error.
case_name="full standard output"
if [ -w /dev/full ]; then
  for args in "-n" "-j 2"; do
    rm -rf "$work/o"
    "$batch" $args "$src/site one" "$work/o" >/dev/full 2>"$work/errors"
    status=$?
    [ $status -eq 1 ] || fail "$args: exit status $status, want 1"
    grep -qxF "defmorph-batch: standard output: No space left on device" "$work/errors" ||
      fail "$args: $(cat "$work/errors")"
  done
fi

# A list of sources, one before each NUL: each converted under its path as
# given, relative to the tree; what is no file below it is told.
case_name="--files-from -0"
printf '%s\0' "./site one//XOLT7PC.DEF" "c/$(printf 'new\nline.DEF')" c/notes.txt broken \
  ../outside.DEF missing.DEF "site one/XOLT7PC.DEF" >"$work/list"
"$batch" --files-from "$work/list" -0 "$src" "$work/listed" >"$work/said" 2>"$work/errors"
[ $? -eq 1 ] || fail "exit status not 1"
for name in "site one/XOLT7PC.DEF" "c/$(printf 'new\nline.DEF')" c/notes.txt; do
  cmp -s "$work/listed/$name/XOLT-PC.NEW" "$expected" || fail "$name not converted"
done
head -n 1 "$work/said" | grep -qxF "Converted 3 of 5 .DEF files into $work/listed" ||
  fail "summary: $(cat "$work/said")"
for want in "broken: Is a directory" "missing.DEF: No such file or directory" \
  "../outside.DEF: not a file below the source tree"; do
  grep -qF "defmorph-batch: $want" "$work/errors" || fail "no '$want' in $(cat "$work/errors")"
done
# Blank lines name nothing, and are not told.
printf '\n%s\n\n' "c/Mixed Case.Def" | "$batch" --files-from - "$src" "$work/listed" >/dev/null 2>&1 ||
  fail "a list on standard input"
check_manifest "$work/listed" '
assert sorted(entries) == [b"broken", b"c/Mixed Case.Def", b"c/new\nline.DEF", b"c/notes.txt",
                           b"missing.DEF", b"site one/XOLT7PC.DEF"], sorted(entries)
assert entries[b"c/notes.txt"]["outcome"] == "converted", "a record the list left out was lost"
'

# Two batches on one OUT_DIR: the second is refused at once, and the first
# goes on untouched. The first holds its lock while it waits for its list
# on a FIFO.
case_name="two batches"
mkfifo "$work/list-fifo"
"$batch" --files-from "$work/list-fifo" "$src" "$work/shared" >"$work/said-first" 2>&1 &
first=$!
for _ in $(seq 1 100); do [ -d "$work/shared" ] && break; sleep 0.05; done
"$batch" "$src" "$work/shared" >"$work/said-second" 2>&1
status=$?
[ $status -eq 2 ] || fail "the second batch: exit status $status, want 2"
grep -qxF "defmorph-batch: $work/shared: another defmorph-batch is converting into it; wait until it ends, or give another output directory" \
  "$work/said-second" || fail "the second batch said: $(cat "$work/said-second")"
# A dry run writes nothing there, and is not refused.
"$batch" -n "$src/site one" "$work/shared" >/dev/null 2>&1 || fail "a dry run beside it: status $?"
printf '%s\n' "site one/XOLT7PC.DEF" "c/link.DEF" >"$work/list-fifo"
wait $first
[ $? -eq 0 ] || fail "the first batch: $(cat "$work/said-first")"
check_manifest "$work/shared" 'assert len(entries) == 2, entries'
[ "$(ls -A "$work/shared")" = "$(printf 'c\nmanifest.jsonl\nsite one')" ] ||
  fail "the second batch left $(ls -A "$work/shared")"

# Sources and folders a non-root user may not read, each with its reason.
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null 2>&1; then
  case_name=unreadable
  locked=$work/locked
  mkdir -p "$locked/ok" "$locked/shut" "$work/nobody"
  cp "$sample" "$locked/ok/A.DEF"
  cp "$sample" "$locked/ok/SECRET.DEF" && chmod 000 "$locked/ok/SECRET.DEF"
  cp "$sample" "$locked/shut/B.DEF" && chmod 000 "$locked/shut"
  chmod 755 "$work" && chown nobody "$work/nobody"
  runuser -u nobody -- "$batch" "$locked" "$work/nobody/out" >"$work/said" 2>"$work/errors"
  status=$?
  [ $status -eq 1 ] || fail "exit status $status, want 1"
  grep -qxF "defmorph-batch: ok/SECRET.DEF: Permission denied" "$work/errors" ||
    fail "the unreadable source: $(cat "$work/errors")"
  grep -qF "shut: Permission denied" "$work/said" || fail "the shut folder: $(cat "$work/said")"
  cmp -s "$work/nobody/out/ok/A.DEF/XOLT-PC.NEW" "$expected" || fail "A.DEF not converted"
  # A folder it could not search fails the batch even where every source
  # it found converts.
  chmod 644 "$locked/ok/SECRET.DEF"
  runuser -u nobody -- "$batch" "$locked" "$work/nobody/out2" >"$work/said" 2>"$work/errors"
  status=$?
  [ $status -eq 1 ] || fail "only a folder not searched: exit status $status, want 1"
  # A tree it may not read and a directory it may not make: nothing starts.
  while read -r tree out refused; do
    runuser -u nobody -- "$batch" "$tree" "$out" >/dev/null 2>"$work/errors"
    status=$?
    [ $status -eq 2 ] && grep -qxF "defmorph-batch: $refused: Permission denied" "$work/errors" ||
      fail "$tree into $out: status $status, $(cat "$work/errors")"
  done <<EOF
$locked/shut $work/nobody/o2 $locked/shut
$locked $work/o3 $work/o3
EOF
  chmod 700 "$work" "$locked/shut"
else
  echo "NOTE: not root; the checks as a non-root user were not run"
fi

# A folder an earlier batch converted into, whose source now fails before
# its run writes anything: the earlier target is gone and nothing of it
# passes for the failed run's.
case_name="earlier target"
mkdir -p "$work/again"
cp "$sample" "$work/again/A.DEF"
"$batch" "$work/again" "$work/again-out" >/dev/null 2>&1
head -c 800 "$sample" >"$work/again/A.DEF"
"$batch" "$work/again" "$work/again-out" >/dev/null 2>&1
[ "$(ls -A "$work/again-out/A.DEF")" = defmorph.log ] ||
  fail "the failed run's folder holds $(ls -A "$work/again-out/A.DEF")"

# Links planted in OUT_DIR where a source's folders go are not followed:
# nothing is written through them, and those sources fail with a reason.
case_name="links in the output"
mkdir -p "$work/plant/b" "$work/plant-out" "$work/elsewhere"
cp "$sample" "$work/plant/A.DEF" && cp "$sample" "$work/plant/b/B.DEF"
ln -s ../elsewhere "$work/plant-out/A.DEF"
ln -s ../elsewhere "$work/plant-out/b"
"$batch" "$work/plant" "$work/plant-out" >/dev/null 2>"$work/errors"
status=$?
[ $status -eq 1 ] || fail "exit status $status, want 1"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "written through a link: $(ls -A "$work/elsewhere")"
for name in A.DEF b/B.DEF; do
  grep -qF "defmorph-batch: $name: " "$work/errors" || fail "no reason for $name: $(cat "$work/errors")"
done

# Its summary's reader gone before a byte is read, the batch still
# converts and ends with the status of an unwritable output, not by SIGPIPE.
case_name="summary unread"
status=$(python3 -c '
import os, subprocess, sys
reader, writer = os.pipe()
os.close(reader)
print(subprocess.run(sys.argv[1:], stdout=writer, stderr=subprocess.DEVNULL).returncode)
' "$batch" "$src/site one" "$work/unread")
[ "$status" = 1 ] || fail "exit status $status, want 1"
cmp -s "$work/unread/XOLT7PC.DEF/XOLT-PC.NEW" "$expected" || fail "not converted"

# A tree deeper than any path the system takes in one call: every folder
# is reached one at a time, so its source converts, and resumes.
case_name="deeper than a path"
python3 - "$sample" "$work/abyss" <<'PY'
import os, sys
os.makedirs(sys.argv[2])
fd = os.open(sys.argv[2], os.O_RDONLY)
for level in range(60):
    name = "level%02d-" % level + "x" * 90
    os.mkdir(name, dir_fd=fd)
    fd = os.open(name, os.O_RDONLY, dir_fd=fd)
source = os.open("DEEP.DEF", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
os.write(source, open(sys.argv[1], "rb").read())
PY
# Its walk holds a descriptor a level, more than the soft limit it is
# started with; the batch takes all the hard limit allows.
for call in first resumed; do
  (ulimit -S -n 40 && exec "$batch" --resume "$work/abyss" "$work/abyss-out") >"$work/said" 2>&1
  [ $? -eq 0 ] || fail "$call: $(cat "$work/said")"
done
grep -qxF "Of them, 1 skipped: converted by an earlier run and unchanged since" "$work/said" ||
  fail "not skipped when resumed: $(cat "$work/said")"
python3 - "$work/abyss-out" "$expected" <<'PY' || fail "the deep target is not the sample's"
import json, os, sys
entry = json.loads(open(os.path.join(sys.argv[1], "manifest.jsonl")).readline())
assert len(entry["path"]) > 4096, len(entry["path"])
fd = os.open(sys.argv[1], os.O_RDONLY)
for part in entry["path"].split("/") + ["XOLT-PC.NEW"]:
    fd = os.open(part, os.O_RDONLY, dir_fd=fd)
assert os.read(fd, 1 << 20) == open(sys.argv[2], "rb").read()
PY
rm -rf "$work/abyss" "$work/abyss-out" 2>/dev/null || find "$work/abyss" "$work/abyss-out" -delete 2>/dev/null

# A full disk: what could not be written is told, with the file and reason;
# no conversion passes for saved, every XOLT-PC.NEW there is whole, and the
# manifest is whole lines, each of a source whose result is as it says.
case_name="full disk"
mkdir -p "$work/full"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=2m tmpfs "$work/full" 2>/dev/null; then
  mkdir -p "$work/many"
  for i in $(seq 1 600); do cp "$sample" "$work/many/S$i.DEF"; done
  "$batch" -j 4 "$work/many" "$work/full/out" >"$work/said" 2>"$work/errors"
  status=$?
  [ $status -eq 1 ] || fail "exit status $status, want 1"
  grep -qF "No space left on device" "$work/errors" || grep -qF "Disk full" "$work/said" ||
    fail "no full disk told: $(cat "$work/errors")"
  for target in "$work"/full/out/*/XOLT-PC.NEW; do
    [ -e "$target" ] || continue
    cmp -s "$target" "$expected" || fail "$target is saved but not whole"
  done
  python3 - "$work/full/out" "$work/said" <<'PY' || fail "the manifest: $(tail -c 300 "$work/said")"
import hashlib, json, os, sys
out, said = sys.argv[1], open(sys.argv[2]).read()
text = open(os.path.join(out, "manifest.jsonl"), "rb").read()
assert text == b"" or text.endswith(b"\n"), text[-100:]
objects = [json.loads(line) for line in text.splitlines()]
recorded = {o["path"] for o in objects if "path" in o}
for o in objects:
    if o.get("outcome") == "converted":
        data = open(os.path.join(out, o["path"], "XOLT-PC.NEW"), "rb").read()
        assert hashlib.sha256(data).hexdigest() == o["target_sha256"], o["path"]
if not objects or "run" not in objects[-1]:
    assert "The manifest is incomplete: No space left on device" in said, said
else:
    saved = {name for name in os.listdir(out) if os.path.exists(os.path.join(out, name, "XOLT-PC.NEW"))}
    assert saved <= recorded, saved - recorded
PY
  # The disk full in the middle of a manifest's line, in a resume that
  # writes nothing else: the manifest keeps the lines that fit, each whole.
  rm -rf "$work/full/out"
  mkdir -p "$work/few"
  for i in $(seq 1 40); do cp "$sample" "$work/few/S$i.DEF"; done
  "$batch" "$work/few" "$work/full/out" >/dev/null 2>&1 || fail "40 sources did not fit"
  dd if=/dev/zero of="$work/full/filler" bs=4096 2>/dev/null
  truncate -s -4096 "$work/full/filler"
  "$batch" --resume "$work/few" "$work/full/out" >"$work/said" 2>/dev/null
  status=$?
  [ $status -eq 1 ] || fail "a manifest cut short: exit status $status, want 1"
  python3 - "$work/full/out/manifest.jsonl" "$work/said" <<'PY' || fail "the manifest cut short"
import json, sys
text, said = open(sys.argv[1], "rb").read(), open(sys.argv[2]).read()
assert text.endswith(b"\n") and 0 < text.count(b"\n") < 41, text[-100:]
for line in text.splitlines():
    json.loads(line)
assert "it holds %d of its 41 lines, each whole" % text.count(b"\n") in said, said
PY
  umount "$work/full"
else
  echo "NOTE: no tmpfs could be mounted; the full disk was not tried"
fi

finish batch
