#!/usr/bin/env bash
# The whole process against cp of the same source bytes: the shipped example
# and the maximal source (make_maximal.py), several runs each, medians and
# the ratio; peak memory from /usr/bin/time -v; and the growth of time and
# memory over sources of about 1, 2, 4 and 8 MB (the maximal source's
# strings at 1/8, 1/4, 1/2 and their full length).
#
#   bench/compare.sh [path/to/defmorph]      RUNS=40 ROUNDS=4 by default
#
# Each source is timed in ROUNDS rounds that take turns between the program
# and cp, RUNS runs of each in all, so that a change in the machine's load
# falls on both alike. Uses hyperfine when it is installed, otherwise a loop
# timed with date. The conversion's standard output goes to /dev/null, its
# target and the copies to a scratch directory.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
program=$(realpath "${1:-$repo/build-bench/defmorph}")
runs=${RUNS:-40}
rounds=${ROUNDS:-4}
[[ -x $program ]] || { echo "no program at $program" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$repo/examples/SAMPLE.DEF" "$work/SAMPLE.DEF"
python3 "$here/make_maximal.py" "$work/MAXIMAL.DEF"
growth=(GROW1.DEF GROW2.DEF GROW4.DEF GROW8.DEF)
sizes=(4096 8192 16383 32766)
for i in "${!growth[@]}"; do
  python3 "$here/make_maximal.py" --size "${sizes[$i]}" "$work/${growth[$i]}"
done
cd "$work"

per_round=$(((runs + rounds - 1) / rounds))
if command -v hyperfine >/dev/null; then
  timer="hyperfine $(hyperfine --version | awk '{print $2}')"
else
  timer="a loop timed with date +%s%N"
fi

# Appends one round of wall times in seconds, one a line, to own.times and
# copy.times: the program on $1, then cp of $1.
time_round() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 2 --runs "$per_round" --style none --export-json round.json \
      "$program $1" "cp $1 COPY.DEF" >/dev/null 2>&1
    python3 - <<'EOF'
import json
results = json.load(open("round.json"))["results"]
for name, result in zip(("own", "copy"), results):
    with open(name + ".times", "a") as out:
        out.writelines("%.9f\n" % t for t in result["times"])
    with open(name + ".cpu", "a") as out:
        out.write("%.9f\n" % (result["user"] + result["system"]))
EOF
  else
    local i start
    for ((i = 0; i < 2; ++i)); do "$program" "$1" >/dev/null; cp "$1" COPY.DEF; done
    for ((i = 0; i < per_round; ++i)); do
      start=$(date +%s%N); "$program" "$1" >/dev/null
      echo "$(($(date +%s%N) - start))e-9" >>own.times
      start=$(date +%s%N); cp "$1" COPY.DEF
      echo "$(($(date +%s%N) - start))e-9" >>copy.times
    done
  fi
}

# "<program median ms> <cp median ms> <program CPU ms>" for source $1; the
# CPU time (user and system, hyperfine only) is the median of the rounds'
# means, "-" without hyperfine.
medians_ms() {
  rm -f own.times copy.times own.cpu copy.cpu
  local round
  for ((round = 0; round < rounds; ++round)); do time_round "$1"; done
  python3 -c '
import os, statistics
def median_ms(name):
    return statistics.median(float(t) for t in open(name)) * 1e3
cpu = "%.3f" % median_ms("own.cpu") if os.path.exists("own.cpu") else "-"
print("%.3f %.3f %s" % (median_ms("own.times"), median_ms("copy.times"), cpu))'
}

# Peak resident memory in KiB.
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

calc() { python3 -c "print($1)"; }

echo "timing: $timer, $runs runs of each command in $rounds rounds taking turns"
echo
printf '%-12s %10s %12s %9s %7s %6s %10s %10s\n' source bytes defmorph_ms cp_ms ratio goal peak_KiB limit_KiB
for source in SAMPLE.DEF MAXIMAL.DEF; do
  size=$(stat -c %s "$source")
  read -r own copy cpu < <(medians_ms "$source")
  peak=$(peak_kib "$program" "$source")
  goal=2.0
  [[ $source == SAMPLE.DEF ]] && goal=1.3
  printf '%-12s %10d %12.3f %9.3f %6.2fx %5sx %10d %10d\n' "$source" "$size" "$own" "$copy" \
    "$(calc "$own / $copy")" "$goal" "$peak" "$(((2 * size + 8 * 1024 * 1024) / 1024))"
  [[ $source == SAMPLE.DEF ]] && { base_ms=$own; base_cpu=$cpu; base_kib=$peak; }
done

echo
echo "growth (per MB: above the example's wall time, CPU time and memory):"
printf '%-10s %10s %12s %9s %7s %8s %10s %10s %10s %10s\n' source bytes defmorph_ms cp_ms ratio cpu_ms \
  peak_KiB ms_per_MB cpu_per_MB KiB_per_MB
for source in "${growth[@]}"; do
  size=$(stat -c %s "$source")
  read -r own copy cpu < <(medians_ms "$source")
  peak=$(peak_kib "$program" "$source")
  cpu_per_mb=-
  [[ $cpu != - ]] && cpu_per_mb=$(calc "'%.3f' % (($cpu - $base_cpu) / ($size / 1e6))")
  printf '%-10s %10d %12.3f %9.3f %6.2fx %8s %10d %10.3f %10s %10.0f\n' "$source" "$size" "$own" "$copy" \
    "$(calc "$own / $copy")" "$cpu" "$peak" "$(calc "($own - $base_ms) / ($size / 1e6)")" \
    "$cpu_per_mb" "$(calc "($peak - $base_kib) / ($size / 1e6)")"
done
