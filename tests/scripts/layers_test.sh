#!/usr/bin/env bash
# The build refuses an include against the layers: a scratch copy of the
# project is configured once, then each case adds one include to one file
# and builds the include check alone, which must fail and name the file and
# the header. The tree as it is must pass.
#   bash layers_test.sh path/to/defmorph   (only its source tree is used)
# ctest-labels: unit
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/checks.sh"

work=$(mktemp -d /tmp/layers-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp -r "$root/CMakeLists.txt" "$root/cmake" "$root/src" "$work/"
mkdir -p "$work/packaging" "$work/docs"
cp -r "$root/packaging/." "$work/packaging/"
cp "$root"/docs/*.1 "$work/docs/" 2>/dev/null
cp "$root/README.md" "$root/LICENSE" "$work/" 2>/dev/null
if ! cmake -S "$work" -B "$work/build" -DDEFMORPH_TESTS=OFF >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  fail "the scratch copy does not configure"
  finish layers
fi
check() { cmake --build "$work/build" --target defmorph_layers >"$work/check.log" 2>&1; }
check || { cat "$work/check.log"; fail "the tree as it is is refused"; }

# file | include it must not have
cases=(
  "screen/screen.cc|host/files.h"                  # the screen takes the console, not the files
  "valuetext/value_reader.cc|layout/source_layout.h" # a lower layer reaching up
  "host/cp437.cc|platform/platform.h"              # the seam knowing its adapters
  "platform/posix/posix_files.cc|batch/posix/batch_files.h" # one adapter in another's
  "platform/posix/terminal_console.cc|screen/screen.h"      # an adapter in the core
  "batch/batch.cc|screen/screen.h"                 # the batch takes nothing of the screen
  "batch/batch.cc|batch/posix/batch_host.h"        # a core folder in its own adapter below it
  "run/run.cc|platform/platform.h"                 # the core knowing the factories
)
for entry in "${cases[@]}"; do
  file=${entry%%|*}
  header=${entry#*|}
  case_name="$file includes $header"
  cp "$work/src/$file" "$work/saved"
  printf '#include "%s"\n' "$header" >>"$work/src/$file"
  if check; then
    fail "the build accepted it"
  elif ! grep -qF "src/$file includes \"$header\"" "$work/check.log"; then
    cat "$work/check.log"
    fail "the refusal does not name the file and the header"
  fi
  cp "$work/saved" "$work/src/$file"
done
case_name=
check || { cat "$work/check.log"; fail "the tree is refused once the cases are taken back"; }
finish layers
