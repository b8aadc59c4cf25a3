#!/usr/bin/env bash
# Runs DEFMORPH and the reference model on the same generated sources and
# compares exit status, failure text and the bytes of XOLT-PC.NEW.
#
#   differential.sh <defmorph binary> [count] [seed]
#
# Environment: JOBS (parallel runs, default 4), DIFF_DIR (where differing
# sources are kept, default a fresh folder under /tmp), KEEP_WORK=1 keeps the
# scratch folder of every run.
#
# Every product run gets its own scratch directory, standard input and output
# redirected (so the product prints its plain failure report and waits for no
# key), a file size limit and a time limit, so that a runaway writer can fill
# neither the disk nor the hour.
set -u

if [ $# -lt 1 ]; then
    sed -n '2,13p' "$0"
    exit 2
fi
bin=$(realpath "$1")
count=${2:-1000}
seed=${3:-1}
here=$(dirname "$(realpath "$0")")
jobs=${JOBS:-4}
work=$(mktemp -d /tmp/defmorph-diff.XXXXXX)
diffs=${DIFF_DIR:-$work/differences}
mkdir -p "$diffs" "$work/sources" "$work/runs"

python3 "$here/generate.py" "$work/sources" "$count" "$seed" || exit 2

# ulimit -f counts blocks of 1024 bytes: 64 MiB is far above any real target
# (112 records and 99 list entries of 32,766-byte strings stay below 8 MiB).
export FILE_LIMIT_BLOCKS=65536 TIME_LIMIT=20 BIN="$bin" HERE="$here" WORK="$work" DIFFS="$diffs"

run_case() {
    local src=$1 name run pst rst ptext rtext verdict
    name=$(basename "$src" .DEF)
    run=$WORK/runs/$name
    mkdir -p "$run/product" "$run/reference"
    cp "$src" "$run/product/SOURCE.DEF"
    (cd "$run/product" && ulimit -f "$FILE_LIMIT_BLOCKS" &&
        exec timeout "$TIME_LIMIT" "$BIN" SOURCE.DEF </dev/null >stdout 2>stderr)
    pst=$?
    (ulimit -f "$FILE_LIMIT_BLOCKS" &&
        exec timeout 120 python3 "$HERE/defmorph_reference.py" "$src" "$run/reference/XOLT-PC.NEW" \
            </dev/null >"$run/reference/stdout" 2>"$run/reference/stderr")
    rst=$?
    ptext=$(tr -d '\r' <"$run/product/stdout" |
        sed -n 's/^\(.*\) in line [0-9]* of module DEFMORPH at address [0-9A-F]\{4\}:[0-9A-F]\{4\}$/\1/p')
    rtext=$(cat "$run/reference/stdout")
    verdict=same
    if [ "$rst" -ne 0 ] && [ "$rst" -ne 255 ]; then
        verdict="reference-broke($rst)"
    elif [ "$pst" -ne "$rst" ]; then
        verdict="status(product=$pst,reference=$rst)"
    elif [ "$ptext" != "$rtext" ]; then
        verdict="failure-text"
    fi
    if [ "$verdict" = same ]; then
        local pe=0 re=0
        [ -e "$run/product/XOLT-PC.NEW" ] && pe=1
        [ -e "$run/reference/XOLT-PC.NEW" ] && re=1
        if [ "$pe" != "$re" ]; then
            verdict="target-presence(product=$pe,reference=$re)"
        elif [ "$pe" = 1 ] && ! cmp -s "$run/product/XOLT-PC.NEW" "$run/reference/XOLT-PC.NEW"; then
            verdict="target-bytes"
        fi
    fi
    local outcome=${rtext:-converted}
    printf '%s\t%s\t%s\n' "$name" "$verdict" "$outcome"
    if [ "$verdict" != same ]; then
        cp "$src" "$DIFFS/$name.DEF"
        {
            echo "verdict: $verdict"
            echo "product: status $pst, failure '${ptext}'"
            echo "reference: status $rst, failure '${rtext}'"
            if [ -e "$run/product/XOLT-PC.NEW" ] && [ -e "$run/reference/XOLT-PC.NEW" ]; then
                cmp "$run/product/XOLT-PC.NEW" "$run/reference/XOLT-PC.NEW" 2>&1 | head -1
                echo "--- first differing lines (product <, reference >):"
                diff -a <(tr '\r' '\n' <"$run/product/XOLT-PC.NEW" | grep -av '^$') \
                        <(tr '\r' '\n' <"$run/reference/XOLT-PC.NEW" | grep -av '^$') | head -20
            fi
            cat "$run/reference/stderr"
        } >"$DIFFS/$name.txt" 2>&1
        cp "$run/product/XOLT-PC.NEW" "$DIFFS/$name.product.NEW" 2>/dev/null
        cp "$run/reference/XOLT-PC.NEW" "$DIFFS/$name.reference.NEW" 2>/dev/null
    fi
    [ "${KEEP_WORK:-0}" = 1 ] || rm -rf "$run"
}
export -f run_case

find "$work/sources" -name '*.DEF' | sort |
    xargs -P "$jobs" -I{} bash -c 'run_case "$1"' _ {} >"$work/results.tsv"

total=$(wc -l <"$work/results.tsv")
differing=$(awk -F'\t' '$2 != "same"' "$work/results.tsv" | wc -l)
echo "cases: $total  same: $((total - differing))  differing: $differing"
echo "outcomes (reference):"
cut -f3 "$work/results.tsv" | sort | uniq -c | sort -rn | sed 's/^/  /'
if [ "$differing" -gt 0 ]; then
    echo "differences by kind:"
    awk -F'\t' '$2 != "same" {print $2}' "$work/results.tsv" | sort | uniq -c | sort -rn | sed 's/^/  /'
    echo "differing sources and notes kept in $diffs"
fi
[ "${KEEP_WORK:-0}" = 1 ] && echo "scratch kept in $work" || rm -rf "$work/sources" "$work/runs"
echo "results: $work/results.tsv"
[ "$differing" -eq 0 ]
