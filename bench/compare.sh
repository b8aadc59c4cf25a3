#!/usr/bin/env bash
# The whole process against cp of the same source bytes: the shipped example
# and the maximal source (make_maximal.py), several runs each, medians and
# the ratio; peak memory from /usr/bin/time -v; and the growth of time and
# memory over sources of about 1, 2, 4 and 8 MB (the maximal source's
# strings at 1/8, 1/4, 1/2 and their full length).
#
#   bench/compare.sh [path/to/defmorph]      RUNS=40 ROUNDS=4 by default
#
# Both tables are made twice when a tmpfs is at hand (/dev/shm, or TMPFS_DIR):
# once there, where no device takes part, and once on the disk (DISK_DIR,
# by default /var/tmp), where the target's bytes must also reach the device:
# there the program is also set beside dd bs=1M conv=fsync, a copy that
# waits for the device as a saved file must.
#
# Each source is timed in ROUNDS rounds that take turns between the program
# and its peers, RUNS runs of each in all, so that a change in the machine's
# load falls on all alike. Uses hyperfine when it is installed, otherwise a
# loop timed with date. The conversion's standard output goes to /dev/null,
# its target and the copies to a scratch directory of each place.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
program=$(realpath "${1:-$repo/build-bench/defmorph}")
runs=${RUNS:-40}
rounds=${ROUNDS:-4}
[[ -x $program ]] || { echo "no program at $program" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

fs_type() { stat -f -c %T "$1" 2>/dev/null || echo unknown; }

# The places to measure in: "<name> <directory>" lines.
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
cp "$repo/examples/SAMPLE.DEF" "$sources/SAMPLE.DEF"
python3 "$here/make_maximal.py" "$sources/MAXIMAL.DEF"
growth=(GROW1.DEF GROW2.DEF GROW4.DEF GROW8.DEF)
sizes=(4096 8192 16383 32766)
for i in "${!growth[@]}"; do
  python3 "$here/make_maximal.py" --size "${sizes[$i]}" "$sources/${growth[$i]}"
done

per_round=$(((runs + rounds - 1) / rounds))
if command -v hyperfine >/dev/null; then
  timer="hyperfine $(hyperfine --version | awk '{print $2}')"
else
  timer="a loop timed with date +%s%N"
fi

# The peers of the program on source $1: cp, and on the disk also dd.
peers() {
  echo "cp $1 COPY.DEF"
  [[ $place == disk ]] && echo "dd if=$1 of=COPY.DEF bs=1M conv=fsync status=none"
  return 0
}

# Appends one round of wall times in seconds, one a line, to own.times and
# peer<k>.times: the program on $1, then each peer on $1.
time_round() {
  local commands=("$program $1")
  mapfile -t -O 1 commands < <(peers "$1")
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 2 --runs "$per_round" --style none --export-json round.json \
      "${commands[@]}" >/dev/null 2>&1
    python3 - <<'EOF'
import json
results = json.load(open("round.json"))["results"]
for k, result in enumerate(results):
    name = "own" if k == 0 else "peer%d" % k
    with open(name + ".times", "a") as out:
        out.writelines("%.9f\n" % t for t in result["times"])
    with open(name + ".cpu", "a") as out:
        out.write("%.9f\n" % (result["user"] + result["system"]))
EOF
  else
    local i k start
    for ((i = 0; i < 2; ++i)); do
      for k in "${!commands[@]}"; do ${commands[$k]} >/dev/null; done
    done
    for ((i = 0; i < per_round; ++i)); do
      for k in "${!commands[@]}"; do
        local name=own
        ((k > 0)) && name=peer$k
        start=$(date +%s%N)
        ${commands[$k]} >/dev/null
        echo "$(($(date +%s%N) - start))e-9" >>"$name.times"
      done
    done
  fi
}

# "<program median ms> <program CPU ms> <peer medians ms ...>" for source $1;
# the CPU time (user and system, hyperfine only) is the median of the
# rounds' means, "-" without hyperfine.
medians_ms() {
  rm -f ./*.times ./*.cpu
  local round
  for ((round = 0; round < rounds; ++round)); do time_round "$1"; done
  python3 -c '
import glob, os, statistics
def median_ms(name):
    return statistics.median(float(t) for t in open(name)) * 1e3
cpu = "%.3f" % median_ms("own.cpu") if os.path.exists("own.cpu") else "-"
peers = ["%.3f" % median_ms(name) for name in sorted(glob.glob("peer*.times"))]
print(" ".join(["%.3f" % median_ms("own.times"), cpu] + peers))'
}

# Peak resident memory in KiB.
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

calc() { python3 -c "print($1)"; }

echo "timing: $timer, $runs runs of each command in $rounds rounds taking turns"
for entry in "${places[@]}"; do
  read -r place base <<<"$entry"
  work=$(mktemp -d -p "$base")
  scratch+=("$work")
  cp "$sources"/*.DEF "$work/"
  cd "$work"

  echo
  echo "== $place ($(fs_type "$work") at $base)"
  if [[ $place == disk ]]; then
    printf '%-12s %10s %12s %9s %7s %9s %7s %6s %10s %10s\n' source bytes defmorph_ms cp_ms ratio \
      dd_ms ratio goal peak_KiB limit_KiB
  else
    printf '%-12s %10s %12s %9s %7s %6s %10s %10s\n' source bytes defmorph_ms cp_ms ratio goal \
      peak_KiB limit_KiB
  fi
  for source in SAMPLE.DEF MAXIMAL.DEF; do
    size=$(stat -c %s "$source")
    read -r own cpu copy synced < <(medians_ms "$source")
    peak=$(peak_kib "$program" "$source")
    goal=1.5
    [[ $source == SAMPLE.DEF ]] && goal=0.6
    limit=$(((2 * size + 8 * 1024 * 1024) / 1024))
    if [[ $place == disk ]]; then
      printf '%-12s %10d %12.3f %9.3f %6.2fx %9.3f %6.2fx %5sx %10d %10d\n' "$source" "$size" "$own" \
        "$copy" "$(calc "$own / $copy")" "$synced" "$(calc "$own / $synced")" "$goal" "$peak" "$limit"
    else
      printf '%-12s %10d %12.3f %9.3f %6.2fx %5sx %10d %10d\n' "$source" "$size" "$own" "$copy" \
        "$(calc "$own / $copy")" "$goal" "$peak" "$limit"
    fi
    [[ $source == SAMPLE.DEF ]] && { base_ms=$own; base_cpu=$cpu; base_kib=$peak; }
  done

  echo
  echo "growth (per MB: above the example's wall time, CPU time and memory):"
  printf '%-10s %10s %12s %9s %7s %8s %10s %10s %10s %10s\n' source bytes defmorph_ms cp_ms ratio cpu_ms \
    peak_KiB ms_per_MB cpu_per_MB KiB_per_MB
  for source in "${growth[@]}"; do
    size=$(stat -c %s "$source")
    read -r own cpu copy _ < <(medians_ms "$source")
    peak=$(peak_kib "$program" "$source")
    cpu_per_mb=-
    [[ $cpu != - ]] && cpu_per_mb=$(calc "'%.3f' % (($cpu - $base_cpu) / ($size / 1e6))")
    printf '%-10s %10d %12.3f %9.3f %6.2fx %8s %10d %10.3f %10s %10.0f\n' "$source" "$size" "$own" "$copy" \
      "$(calc "$own / $copy")" "$cpu" "$peak" "$(calc "($own - $base_ms) / ($size / 1e6)")" \
      "$cpu_per_mb" "$(calc "($peak - $base_kib) / ($size / 1e6)")"
  done
  cd /
done
