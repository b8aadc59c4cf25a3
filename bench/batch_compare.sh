#!/usr/bin/env bash
# defmorph-batch beside the loops it replaces, in turns on the same tree of
# SOURCES copies of the shipped example in folders of 100:
#   copy_loop   the plainest loop that only makes each source's folder and
#               copies the source into it (mkdir -p and cp, JOBS at a time)
#   copy_floor  the same file work in one process of JOBS threads, nothing
#               else: the least any batch can cost (bench/copy_floor.cc)
#   xargs_loop  find piped to xargs -P, running defmorph in a fresh folder
#               per file (no audit, manifest or summary), made with mktemp
#   xargs_bare  the same with the folders made beforehand, outside the time
#   batch_jN    defmorph-batch -q -j N, with everything it does, at N = 1,
#               JOBS and the processors available
#   copy_tree   cp -r of the tree, for scale
# each ROUNDS times, the median taken.
#
#   bench/batch_compare.sh [path/to/build]     SOURCES=5000 JOBS=4 ROUNDS=5
#
# The tree and the outputs live in a tmpfs (TMPFS_DIR, by default /dev/shm)
# when one is at hand, so that the device's write-back, which every saved
# target waits for, does not drown the programs' own costs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=$(realpath "${1:-$repo/build-bench}")
count=${SOURCES:-5000}
jobs=${JOBS:-4}
rounds=${ROUNDS:-5}
processors=$(nproc)
floor=$build/bench/defmorph_copy_floor
for program in defmorph defmorph-batch bench/defmorph_copy_floor; do
  [[ -x $build/$program ]] || { echo "no $program in $build" >&2; exit 1; }
done

base=${TMPFS_DIR:-/dev/shm}
[[ -d $base && -w $base ]] || base=/tmp
# defmorph takes the source's name as typed in its own naming rules: the
# scratch path is kept short for the xargs loop's absolute names.
scratch=$(mktemp -d "$base/bb.XXXX")
trap 'rm -rf "$scratch"' EXIT
python3 - "$repo/examples/SAMPLE.DEF" "$scratch/src" "$count" <<'PY'
import os, sys
sample = open(sys.argv[1], "rb").read()
for i in range(int(sys.argv[3])):
    folder = os.path.join(sys.argv[2], "SITE%d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "S%d.DEF" % i), "wb").write(sample)
PY
(cd "$scratch/src" && find . -name '*.DEF' -printf '%P\0') >"$scratch/sources"

# seconds COMMAND...: the wall time of one run, in seconds.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

export DEFMORPH_BIN=$build/defmorph
copy_loop() {
  mkdir "$scratch/out"
  (cd "$scratch/src" && xargs -0 -P "$jobs" -n 100 sh -c \
    'for f; do mkdir -p "$0/$f" && cp "$f" "$0/$f/SOURCE.DEF"; done' "$scratch/out" <"$scratch/sources")
}
copy_floor() { "$floor" "$jobs" "$scratch/src" "$scratch/out" "$scratch/sources"; }
xargs_loop() {
  mkdir "$scratch/out"
  find "$scratch/src" -name '*.DEF' -print0 |
    xargs -0 -P "$jobs" -n1 sh -c \
      'd=$(mktemp -d "$0/r.XXXXXX") && cd "$d" && exec "$DEFMORPH_BIN" "$1" </dev/null' "$scratch/out"
}
# The leanest loop: the fresh folders made beforehand (outside the time),
# then only sh and defmorph per file.
prepare_bare() {
  python3 - "$scratch/src" "$scratch/out" "$scratch/list" <<'PY'
import os, sys
src, out, listing = sys.argv[1:]
with open(listing, "wb") as pairs:
    for number, (folder, _, names) in enumerate(os.walk(src)):
        for name in names:
            fresh = os.path.join(out, "%d-%s" % (number, name))
            os.makedirs(fresh)
            pairs.write(fresh.encode() + b"\0" + os.path.join(folder, name).encode() + b"\0")
PY
}
xargs_bare() {
  xargs -0 -P "$jobs" -n2 sh -c 'cd "$0" && exec "$DEFMORPH_BIN" "$1" </dev/null' <"$scratch/list"
}
batch_with() { "$build/defmorph-batch" -q -j "$1" "$scratch/src" "$scratch/out"; }
batch_j1() { batch_with 1; }
batch_jobs() { batch_with "$jobs"; }
batch_all() { batch_with "$processors"; }
copy_tree() { cp -r "$scratch/src" "$scratch/out"; }

declare -A times
tools=(copy_loop copy_floor xargs_loop xargs_bare batch_j1 batch_jobs batch_all copy_tree)
for round in $(seq 1 "$rounds"); do
  for tool in "${tools[@]}"; do
    rm -rf "$scratch/out"
    [[ $tool == xargs_bare ]] && prepare_bare
    times[$tool]+="$(seconds "$tool") "
  done
done
# A last check that every tool that converts converted every source.
for tool in xargs_loop xargs_bare batch_jobs; do
  rm -rf "$scratch/out"
  [[ $tool == xargs_bare ]] && prepare_bare
  "$tool" >/dev/null 2>&1 || true
  converted=$(find "$scratch/out" -name XOLT-PC.NEW | wc -l)
  [[ $converted -eq $count ]] || { echo "$tool converted $converted of $count" >&2; exit 1; }
done

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A medians
printf '%s sources, %s jobs (%s processors), %s rounds, on %s (%s)\n' "$count" "$jobs" \
  "$processors" "$rounds" "$base" "$(stat -f -c %T "$base")"
printf '%-12s %10s %12s\n' tool "median s" "files/s"
for tool in "${tools[@]}"; do
  medians[$tool]=$(echo "${times[$tool]}" | median)
  printf '%-12s %10.3f %12.0f\n' "$tool" "${medians[$tool]}" "$(echo "$count / ${medians[$tool]}" | bc -l)"
done
ratio() { echo "${medians[$1]} / ${medians[$2]}" | bc -l; }
printf 'batch_jobs beside copy_loop %.2fx, beside copy_floor %.2fx; xargs_loop beside batch_jobs %.1fx\n' \
  "$(ratio batch_jobs copy_loop)" "$(ratio batch_jobs copy_floor)" "$(ratio xargs_loop batch_jobs)"
