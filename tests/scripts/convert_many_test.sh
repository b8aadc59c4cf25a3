#!/usr/bin/env bash
# Runs tools/convert_many.sh with the built program on a small tree: sources
# with blanks in their folder names and every case of the extension, two
# broken ones, files that are no sources, and the output folder inside the
# tree; then a tree without failures.
#   bash convert_many_test.sh path/to/defmorph
# ctest-labels: program
set -u

binary=${1:?usage: convert_many_test.sh path/to/defmorph}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
recipe=$root/tools/convert_many.sh
sample=$root/examples/SAMPLE.DEF
expected=$root/tests/golden/sample/XOLT-PC.NEW
export DEFMORPH=$binary

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"

# The report line the program itself gives for a source, without its CR LF.
report_of() {
  mkdir "$work/direct" && cp "$1" "$work/direct/SOURCE.DEF"
  (cd "$work/direct" && "$binary" SOURCE.DEF </dev/null | tr -d '\r' | sed '/^$/d')
  rm -rf "$work/direct"
}

src=$work/src
mkdir -p "$src/site one" "$src/b/sub" "$src/c" "$src/broken" "$src/dir.def"
cp "$sample" "$src/site one/XOLT7PC.DEF"
cp "$sample" "$src/b/sub/lower.def"
cp "$sample" "$src/c/Mixed Case.Def"
head -c 800 "$sample" >"$src/broken/SHORT.DEF"
: >"$src/broken/empty.def"
cp "$sample" "$src/c/notes.txt"
cp "$sample" "$src/c/old.DEF.bak"

out=$src/converted
want_listing="Converted 3 of 5 .DEF files into $out
Failed: 2
broken/SHORT.DEF: $(report_of "$src/broken/SHORT.DEF") (exit status 255)
broken/empty.def: $(report_of "$src/broken/empty.def") (exit status 255)"
case $want_listing in
  *"SHORT.DEF: Input past end of file in line "*"empty.def: Input past end of file in line 1 "*) ;;
  *) fail "the program's own reports are not the expected ones: $want_listing" ;;
esac

# The second call runs over the first one's folders, which lie inside the
# tree: their copies are no new sources, and an XOLT-PC.NEW left in a failed
# folder is not taken for a conversion.
for call in first second; do
  [ $call = second ] && echo stale >"$out/broken/SHORT.DEF/XOLT-PC.NEW"
  listing=$(bash "$recipe" "$src" "$out" 3)
  status=$?
  [ $status -eq 1 ] || fail "$call call: exit status $status, want 1"
  [ "$listing" = "$want_listing" ] || fail "$call call: listing
$listing
want
$want_listing"
  for name in "site one/XOLT7PC.DEF" b/sub/lower.def "c/Mixed Case.Def"; do
    cmp -s "$out/$name/XOLT-PC.NEW" "$expected" || fail "$call call: $name not converted exactly"
  done
  for name in broken/SHORT.DEF broken/empty.def; do
    [ -e "$out/$name/XOLT-PC.NEW" ] && fail "$call call: $name left an XOLT-PC.NEW"
  done
done

clean=$work/clean
mkdir -p "$clean/x" "$work/out"
cp "$sample" "$clean/x/ONE.DEF"
cp "$sample" "$clean/TWO.def"
listing=$(bash "$recipe" "$clean" "$work/out")
status=$?
[ $status -eq 0 ] || fail "clean tree: exit status $status, want 0"
[ "$listing" = "Converted 2 of 2 .DEF files into $work/out" ] || fail "clean tree: listing $listing"
cmp -s "$work/out/TWO.def/XOLT-PC.NEW" "$expected" || fail "clean tree: TWO.def not converted exactly"

finish "convert_many"
