#!/usr/bin/env bash
# Converts every .DEF file under a tree (the extension in any case), each in
# a folder of its own, several at a time; a failure stops nothing, and the
# failures are listed at the end with their report lines.
#   tools/convert_many.sh SRC_TREE OUT_DIR [JOBS]
# SRC_TREE/site 1/XOLT7PC.DEF is converted in OUT_DIR/site 1/XOLT7PC.DEF/:
#   SOURCE.DEF    a copy of the source, the short name the program is given
#   XOLT-PC.NEW   the conversion (absent or incomplete when the run failed)
#   run.log       what the program wrote, status  its exit status
# The program is $DEFMORPH, else defmorph from PATH. JOBS defaults to the
# number of processors. Exit status: 0 when every file was converted, 1 when
# any failed, 2 when called wrongly.
set -u

fail_usage() {
  echo "convert_many.sh: $*" >&2
  echo "usage: convert_many.sh SRC_TREE OUT_DIR [JOBS]" >&2
  exit 2
}

[ $# -eq 2 ] || [ $# -eq 3 ] || fail_usage "wrong number of arguments"
[ -d "$1" ] || fail_usage "$1 is not a directory"
jobs=${3:-$(nproc 2>/dev/null || echo 2)}
case $jobs in '' | *[!0-9]* | 0) fail_usage "JOBS must be a positive number" ;; esac
program=$(command -v -- "${DEFMORPH:-defmorph}") || fail_usage "no program ${DEFMORPH:-defmorph}"
mkdir -p -- "$2" || exit 2

src=$(realpath -- "$1")
out=$(realpath -- "$2")
program=$(realpath -- "$program")
[ "$src" != "$out" ] || fail_usage "OUT_DIR must not be SRC_TREE itself"
export src out program

# One source: a fresh copy under a short name, so that neither blanks nor the
# length of the real name reach the program, then the run in its folder.
# Always succeeds, since xargs stops at a command that ends with status 255.
# A run that fails while reading leaves an existing XOLT-PC.NEW alone, so one
# from an earlier call is removed first lest it pass for this one's.
convert_one() {
  local dir=$out/${1#"$src"/}
  rm -f -- "$dir/status" "$dir/XOLT-PC.NEW"
  mkdir -p -- "$dir" && cp -- "$1" "$dir/SOURCE.DEF" || return 0
  (cd -- "$dir" && "$program" SOURCE.DEF >run.log 2>&1 </dev/null)
  echo $? >"$dir/status"
}
export -f convert_one

# The list of sources, sorted so that the failures are listed in a fixed
# order; OUT_DIR is left out should it lie inside SRC_TREE.
list=$(mktemp)
trap 'rm -f -- "$list"' EXIT
find "$src" -path "$out" -prune -o -type f -iname '*.def' -print0 | sort -z >"$list"

xargs -0 -n 1 -P "$jobs" bash -c 'convert_one "$1"' convert_one <"$list"

# The report line is the last line the program wrote; it is framed by CR LF.
total=0
failures=()
while IFS= read -r -d '' source; do
  total=$((total + 1))
  name=${source#"$src"/}
  status=$(cat -- "$out/$name/status" 2>/dev/null)
  [ "$status" = 0 ] && continue
  if [ -z "$status" ]; then
    failures+=("$name: its folder could not be prepared")
  else
    report=$(tr -d '\r' <"$out/$name/run.log" | sed '/^$/d' | tail -n 1)
    failures+=("$name: ${report:-no report} (exit status $status)")
  fi
done <"$list"

echo "Converted $((total - ${#failures[@]})) of $total .DEF files into $out"
[ ${#failures[@]} -eq 0 ] && exit 0
echo "Failed: ${#failures[@]}"
printf '%s\n' "${failures[@]}"
exit 1
