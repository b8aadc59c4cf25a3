#!/usr/bin/env bash
# defmorph.exe on a drive of its own under Wine: a tiny tmpfs given the
# drive letter T:. A source on that drive converts by its drive
# letter, and a target that fills the medium gives "Disk full" and keeps
# what was stored. Needs root for the mount; skipped otherwise.
#   bash faults_root_test.sh path/to/defmorph.exe
# ctest-labels: program;root
set -u

. "$(dirname "$0")/wine_prelude.sh" "$@"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: not root; mounting the tiny file system needs root"
  exit 77
fi
work=$(mktemp -d)
mount=$work/medium
mkdir -p "$mount" "$work/here"
# A Wine prefix of this test's own, so that no other test sees T:. Its
# drives are the links in its dosdevices folder, read when its server
# starts: the link goes in between the prefix's making and the first run.
export WINEPREFIX=$work/prefix
cleanup() {
  wineserver -k 2>/dev/null
  umount "$mount" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mount -t tmpfs -o size=64k tmpfs "$mount" || { echo "SKIP: cannot mount a tmpfs"; exit 77; }
# Bounded, and its server ended with all it started, so that nothing of
# this prefix outlives the test.
timeout 120 "$wine_run" wineboot --init >/dev/null 2>&1
wineserver -k 2>/dev/null
[ -d "$WINEPREFIX/dosdevices" ] || { echo "Wine made no prefix at $WINEPREFIX"; exit 1; }
ln -s "$mount" "$WINEPREFIX/dosdevices/t:"

# convert DIRECTORY ARGUMENT: leaves $status and $output.
convert() {
  output=$(cd "$1" && "$wine_run" "$exe" "$2" </dev/null 2>"$work/errors")
  status=$?
}


cp "$golden/sample/SOURCE.DEF" "$mount/SAMPLE.DEF"
for name in 'T:\SAMPLE.DEF' 't:sample.def' 'T:/Sample.Def'; do
  case_name="source on T: as $name"
  rm -f "$work/here/XOLT-PC.NEW"
  convert "$work/here" "$name"
  [ "$status" -eq 0 ] || fail "exit status $status: $output $(cat "$work/errors")"
  [ "$output" = "$saved_text" ] || fail "output $output"
  cmp -s "$work/here/XOLT-PC.NEW" "$golden/sample/XOLT-PC.NEW" || fail "XOLT-PC.NEW is not the expected conversion"
done
rm -f "$mount/SAMPLE.DEF"

case_name="target fills T:"
cp "$golden/long-strings/SOURCE.DEF" "$work/here/LONG.DEF"
source_windows="Z:$(echo "$work/here/LONG.DEF" | tr / '\\')"
convert "$mount" "$source_windows"
[ "$status" -eq 255 ] || fail "exit status $status"
[[ $output == *"Disk full in line 1"*" of module DEFMORPH at address 3000:00"* ]] || fail "no report of Disk full: $output"
stored=$(stat -c %s "$mount/XOLT-PC.NEW" 2>/dev/null || echo 0)
[ "$stored" -gt 0 ] || fail "nothing was stored"
cmp -s -n "$stored" "$mount/XOLT-PC.NEW" "$golden/long-strings/XOLT-PC.NEW" ||
  fail "the $stored bytes stored are not the start of the conversion"
cmp -s "$work/here/LONG.DEF" "$golden/long-strings/SOURCE.DEF" || fail "the source was changed"

finish "Windows drive"
