#!/usr/bin/env bash
# Runs the built defmorph-batch on a tree of awkward sources and checks the
# folders, the summary, the manifest read back, a second run and --resume,
# a dry run, the usage errors, and sources a non-root user may not read.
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
unset DEFMORPH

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
assert len(entries) == run["sources"] - run["not_started"], (len(entries), run)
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
  "exit_status": 1}, run
short = entries[b"broken/SHORT.DEF"]
assert short["outcome"] == "failed" and short["exit_status"] == 255, short
assert short["failure"] == "Input past end of file" and short["failure_line"] > 1, short
assert entries[b"broken/dangling.DEF"]["failure"] == "No such file or directory"
assert entries[b"broken/dangling.DEF"]["exit_status"] is None
assert entries[b"c/bad\xffname.DEF"]["path_hex"] == b"c/bad\xffname.DEF".hex()
changes = entries[b"c/link.DEF"]["changes"]
assert {"rule": "LimitE030", "element": "E030", "before": 150, "after": 99} in changes, changes
assert not os.path.lexists(os.path.join(out, "out[1]")), "the output was searched"
'
done
case_name=
[ "$(tree_listing)" = "$tree_before" ] ||
  fail "the source tree was changed"

# --resume: what was converted and is unchanged is skipped; a changed
# source, a target that no longer matches and a failed one are run again; a
# folder whose source is gone is listed and kept.
case_name=resume
echo "changed" >>"$src/b/sub/lower.def"
echo "tampered" >"$out/c/Mixed Case.Def/XOLT-PC.NEW"
mv "$src/-x/-lead.DEF" "$work/lead.DEF"
"$batch" --resume "$src" "$out" >"$work/said" 2>/dev/null
grep -qF "Of them, $((${#converted[@]} - 3)) skipped" "$work/said" || fail "summary: $(cat "$work/said")"
grep -qxF "  -x/-lead.DEF" "$work/said" || fail "the gone source's folder is not listed"
[ -d "$out/-x/-lead.DEF" ] || fail "the gone source's folder was removed"
check_manifest "$out" '
assert entries[b"site one/XOLT7PC.DEF"]["outcome"] == "skipped"
assert entries[b"site one/XOLT7PC.DEF"]["changes"], "a skipped source lost its audit"
assert entries[b"c/Mixed Case.Def"]["outcome"] == "converted"
assert entries[b"b/sub/lower.def"]["outcome"] == "converted"
assert entries[b"broken/SHORT.DEF"]["outcome"] == "failed"
assert run["skipped"] == '$((${#converted[@]} - 3))', run
'
cmp -s "$out/c/Mixed Case.Def/XOLT-PC.NEW" "$expected" || fail "the tampered target was not redone"
mv "$work/lead.DEF" "$src/-x/-lead.DEF"
case_name=

# A dry run shows the audit and writes nothing.
said=$("$batch" -n "$src/site one" "$work/dry")
[ $? -eq 0 ] || fail "dry run: exit status not 0"
[ -e "$work/dry" ] && fail "dry run: made its output directory"
want="XOLT7PC.DEF: LimitE030 E030 150 -> 99"
case $said in *"$want"*"Would convert 1 .DEF files into $work/dry"*) ;; *) fail "dry run said: $said" ;; esac

# Calls that cannot start, each with its message and status 2; --help and
# --version on standard output with status 0.
: >"$work/a-file"
mkdir -p "$work/empty/x" "$work/fifo-out"
mkfifo "$work/a-fifo" "$work/fifo-out/manifest.jsonl"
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
tree is a FIFO|2|defmorph-batch: $work/a-fifo: Not a directory|"$work/a-fifo" "$work/o"
manifest is a FIFO|2|$work/fifo-out/manifest.jsonl: No such device or address|"$src/site one" "$work/fifo-out"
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
DEFMORPH=$work/none "$batch" "$src" "$work/o" >/dev/null 2>"$work/errors"
[ $? -eq 2 ] && grep -qF "cannot run the converter $work/none" "$work/errors" ||
  fail "a missing converter: $(cat "$work/errors")"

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

# A source that vanishes during the run, before its turn, is recorded with
# its reason: the first conversion removes the last source.
case_name=vanishing
mkdir -p "$work/going/a" "$work/going/z"
cp "$sample" "$work/going/a/FIRST.DEF" && cp "$sample" "$work/going/z/LAST.DEF"
printf '#!/bin/sh\nrm -f "%s"\nexec "%s" "$@"\n' "$work/going/z/LAST.DEF" "$binary" >"$work/remover"
chmod +x "$work/remover"
DEFMORPH=$work/remover "$batch" -j 1 "$work/going" "$work/gone" >"$work/said" 2>"$work/errors"
[ $? -eq 1 ] && grep -qxF "defmorph-batch: z/LAST.DEF: No such file or directory" "$work/errors" ||
  fail "$(cat "$work/said" "$work/errors")"
cmp -s "$work/gone/a/FIRST.DEF/XOLT-PC.NEW" "$expected" || fail "FIRST.DEF not converted"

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
for call in first resumed; do
  "$batch" --resume "$work/abyss" "$work/abyss-out" >"$work/said" 2>&1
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

# A full disk: what could not be written is told, with the file and reason,
# and no conversion passes for saved.
case_name="full disk"
mkdir -p "$work/full"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=48k tmpfs "$work/full" 2>/dev/null; then
  mkdir -p "$work/many"
  for i in $(seq 1 40); do cp "$sample" "$work/many/S$i.DEF"; done
  "$batch" -j 2 "$work/many" "$work/full/out" >"$work/said" 2>"$work/errors"
  status=$?
  [ $status -eq 1 ] || fail "exit status $status, want 1"
  grep -qF "No space left on device" "$work/errors" || grep -qF "Disk full" "$work/said" ||
    fail "no full disk told: $(cat "$work/errors")"
  for target in "$work"/full/out/*/XOLT-PC.NEW; do
    [ -e "$target" ] || continue
    cmp -s "$target" "$expected" || fail "$target is saved but not whole"
  done
  umount "$work/full"
else
  echo "NOTE: no tmpfs could be mounted; the full disk was not tried"
fi

finish batch
