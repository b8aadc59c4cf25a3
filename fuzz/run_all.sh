#!/usr/bin/env bash
# Runs every fuzz target for a bounded time: first each input kept under
# fuzz/regressions/<target>/ once, then fuzzing from fuzz/corpus/<target>/.
# New corpus entries go to a scratch directory, never into the repository.
# Fails on the first crash, leak, hang or failed check, naming the input.
#
#   fuzz/run_all.sh <build dir> <seconds per target> [target...]
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <build dir> <seconds per target> [target...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(value_reader_fuzz number_parse_fuzz number_text_fuzz conversion_fuzz manifest_json_fuzz)

# The longest input each target is given: past the 32,766-byte item limit
# for the file readers, a little past the 255-byte window for the parser.
max_len() {
  case $1 in
    value_reader_fuzz | conversion_fuzz) echo 40000 ;;
    number_parse_fuzz) echo 600 ;;
    number_text_fuzz) echo 16 ;;
    *) echo 4096 ;;
  esac
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/defmorph-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

for target in "${targets[@]}"; do
  binary=$build/fuzz/$target
  if [ ! -x "$binary" ]; then
    echo "$target: not built in $build" >&2
    exit 1
  fi
  mkdir -p "$scratch/$target/corpus" "$scratch/$target/artifacts"

  regressions=("$here/regressions/$target"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $target: ${#regressions[@]} regression inputs"
    "$binary" -max_len=1000000 "${regressions[@]}" >"$scratch/$target/regressions.log" 2>&1 || {
      cat "$scratch/$target/regressions.log" >&2
      echo "$target: a regression input fails" >&2
      exit 1
    }
  fi

  echo "== $target: fuzzing for $seconds s"
  if ! "$binary" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$scratch/$target/artifacts/" \
    "$scratch/$target/corpus" "$here/corpus/$target" >"$scratch/$target/fuzz.log" 2>&1; then
    tail -n 60 "$scratch/$target/fuzz.log" >&2
    for artifact in "$scratch/$target/artifacts"/*; do
      [ -e "$artifact" ] || continue
      echo "$target: failing input $(basename "$artifact") (base64):" >&2
      base64 "$artifact" >&2
    done
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$scratch/$target/fuzz.log" |
    sed "s/^/  /"
done
echo "All fuzz targets ran clean."
