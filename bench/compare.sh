#!/usr/bin/env bash
# The whole process over a sweep of source sizes, each beside its peers as
# pairs taken in turn (pairs.py: medians of the per-pair ratios):
#
#   tmpfs: x cp of the same source, x the floor (floor.cc: the program's own
#          reads and writes and nothing else), and peak memory against its
#          limit of twice the source plus 8 MiB (/usr/bin/time -v);
#   disk:  x dd bs=1M conv=fsync and x cp followed by sync -f (copies that
#          wait for the device, as a saved file must), each for a target
#          rewritten and for a new one, and x the floor.
#
#   bench/compare.sh [path/to/defmorph [path/to/defmorph_floor]]
#
# The tmpfs is /dev/shm or TMPFS_DIR, the disk DISK_DIR (by default
# /var/tmp); a place that is missing or of the wrong kind is left out.
# PAIRS=21 pairs for each figure. The sources are the example and
# make_maximal.py's sources with every string of one length, from 1.4 KB to
# the maximal one (7.2 MB). Needs python3, strace (for the floor's pattern)
# and /usr/bin/time.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
program=$(realpath "${1:-$repo/build-bench/defmorph}")
floor=$(realpath "${2:-$(dirname "$program")/bench/defmorph_floor}")
pairs=${PAIRS:-21}
for tool in "$program" "$floor"; do
  [[ -x $tool ]] || { echo "no program at $tool" >&2; exit 1; }
done
command -v strace >/dev/null || { echo "needs strace (apt-get install strace)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

fs_type() { stat -f -c %T "$1" 2>/dev/null || echo unknown; }

places=()
tmpfs=${TMPFS_DIR:-/dev/shm}
if [[ -d $tmpfs && -w $tmpfs && $(fs_type "$tmpfs") == tmpfs ]]; then
  places+=("tmpfs $tmpfs")
else
  echo "no writable tmpfs at $tmpfs: the disk only" >&2
fi
disk=${DISK_DIR:-/var/tmp}
if [[ $(fs_type "$disk") == tmpfs ]]; then
  echo "$disk is a tmpfs, not a disk: set DISK_DIR to a directory on one" >&2
else
  places+=("disk $disk")
fi

scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT
sources=$(mktemp -d)
scratch+=("$sources")
# Both programs run from copies made side by side: a file the linker has
# just written is held by the page cache in smaller pieces than a copy of
# it, and costs its runs several more page faults each, which would fall
# on one program and not the other.
programs=$(mktemp -d)
scratch+=("$programs")
cp "$program" "$programs/defmorph"
cp "$floor" "$programs/defmorph_floor"
program=$programs/defmorph
floor=$programs/defmorph_floor
cp "$repo/examples/SAMPLE.DEF" "$sources/SAMPLE.DEF"
# String lengths: 1.4 KB, 4.8 KB, 100 KB, 450 KB, 1 MB, 1.8 MB, 3 MB, 7.2 MB.
names=(SAMPLE.DEF)
for length in 1 16 460 2000 4600 8192 14000 32766; do
  python3 "$here/make_maximal.py" --size "$length" "$sources/S$length.DEF"
  names+=("S$length.DEF")
done
for name in "${names[@]}"; do
  python3 "$here/record_pattern.py" "$program" "$sources/$name" "$sources/${name%.DEF}.pattern"
done

# "<A ms> <B ms> <median A/B> <lowest> <highest>"
pair() { python3 "$here/pairs.py" -n "$pairs" "$@"; }
ratio() { awk '{printf "%.2fx", $3}' <<<"$1"; }
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

echo "pairs: $pairs of each, in turn; medians of the per-pair wall-time ratios"
for entry in "${places[@]}"; do
  read -r place base <<<"$entry"
  work=$(mktemp -d -p "$base")
  scratch+=("$work")
  cp "$sources"/* "$work/"
  cd "$work"
  own() { echo "$program" "$1"; }
  floored() { echo "$floor" "$1" FLOOR.NEW "${1%.DEF}.pattern"; }

  echo
  echo "== $place ($(fs_type "$work") at $base)"
  if [[ $place == tmpfs ]]; then
    printf '%-12s %10s %12s %8s %8s %10s %10s\n' source bytes defmorph_ms x_cp x_floor peak_KiB limit_KiB
    for name in "${names[@]}"; do
      size=$(stat -c %s "$name")
      copy=$(pair -- $(own "$name") --vs cp "$name" COPY.DEF)
      least=$(pair -- $(own "$name") --vs $(floored "$name"))
      printf '%-12s %10d %12.3f %8s %8s %10d %10d\n' "$name" "$size" "$(cut -d' ' -f1 <<<"$least")" \
        "$(ratio "$copy")" "$(ratio "$least")" "$(peak_kib $(own "$name"))" \
        $(((2 * size + 8 * 1024 * 1024) / 1024))
    done
  else
    printf '%-12s %10s %12s %10s %10s %12s %12s %8s\n' source bytes defmorph_ms x_dd x_dd_new \
      x_cp_sync x_cp_sync_new x_floor
    for name in "${names[@]}"; do
      size=$(stat -c %s "$name")
      dd=(dd "if=$name" of=XOLT-PC.NEW bs=1M conv=fsync status=none)
      synced=(sh -c "cp $name XOLT-PC.NEW && sync -f XOLT-PC.NEW")
      rewritten=$(pair -- $(own "$name") --vs "${dd[@]}")
      made=$(pair --fresh XOLT-PC.NEW -- $(own "$name") --vs "${dd[@]}")
      copied=$(pair -- $(own "$name") --vs "${synced[@]}")
      copiedNew=$(pair --fresh XOLT-PC.NEW -- $(own "$name") --vs "${synced[@]}")
      least=$(pair -- $(own "$name") --vs $(floored "$name"))
      printf '%-12s %10d %12.3f %10s %10s %12s %12s %8s\n' "$name" "$size" \
        "$(cut -d' ' -f1 <<<"$rewritten")" "$(ratio "$rewritten")" "$(ratio "$made")" \
        "$(ratio "$copied")" "$(ratio "$copiedNew")" "$(ratio "$least")"
    done
  fi
  cd /
done
