#!/usr/bin/env bash
# Makes the Debian package of the build that holds the programs, checks its
# control fields and contents, the hardening of both programs, unpacks it
# into a scratch root, converts the example with the unpacked defmorph and a
# small tree with the unpacked defmorph-batch, renders their manual pages,
# and runs lintian on it when lintian is installed.
#   bash package_test.sh path/to/build/defmorph
# ctest-labels: program
set -u

binary=${1:?usage: package_test.sh path/to/build/defmorph}
build=$(cd "$(dirname "$binary")" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog dpkg-query man readelf objdump nm; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed; the package checks need dpkg-dev and man-db"
    exit 77
  fi
done
if [ ! -e "$build/CPackConfig.cmake" ]; then
  echo "SKIP: $build holds no package configuration"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/checks.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$work/out/defmorph_${version}_$(dpkg --print-architecture).deb
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  [ ! -f "$deb" ]; then
  cat "$work/cpack.log"
  fail "no package $(basename "$deb")"
  finish package
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
for want in "Package=defmorph" "Version=$version" "Architecture=$(dpkg --print-architecture)" \
  "Section=utils" "Priority=optional"; do
  got=$(field "${want%%=*}")
  [ "$got" = "${want#*=}" ] || fail "${want%%=*} is '$got', want '${want#*=}'"
done
case $(field Maintainer) in *" <"*@*">") ;; *) fail "Maintainer '$(field Maintainer)' is no name and address" ;; esac
[ "$(field Description | wc -l)" -ge 3 ] || fail "Description has no paragraph beside its synopsis"

# Owners, modes and names of everything the package holds.
# The root itself is listed or not, by the tool that built the archive.
dpkg-deb -c "$deb" | awk '$6 != "./" { print $1, $2, $6 }' >"$work/contents"
cat >"$work/want-contents" <<'EOF'
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/defmorph
-rwxr-xr-x root/root ./usr/bin/defmorph-batch
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/defmorph/
-rw-r--r-- root/root ./usr/share/doc/defmorph/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/defmorph/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/defmorph/copyright
drwxr-xr-x root/root ./usr/share/doc/defmorph/docs/
-rw-r--r-- root/root ./usr/share/doc/defmorph/docs/browser.md.gz
-rw-r--r-- root/root ./usr/share/doc/defmorph/docs/contributing.md.gz
-rw-r--r-- root/root ./usr/share/doc/defmorph/docs/error-codes.md.gz
-rw-r--r-- root/root ./usr/share/doc/defmorph/docs/windows.md.gz
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/defmorph
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/defmorph-batch.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/defmorph.1.gz
EOF
diff -u "$work/want-contents" "$work/contents" || fail "the package holds other files or modes"

dpkg-deb -x "$deb" "$work/root"
installed=$work/root/usr/bin/defmorph

# Depends comes from the shared libraries the program needs, if any; a
# static program names instead the sources of the runtimes linked into it,
# at the versions installed: glibc's and gcc's.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
source_of() {
  local archive
  archive=$(realpath "$("$(cache_value CMAKE_CXX_COMPILER)" -print-file-name="$1")")
  dpkg-query -W -f='${source:Package} (= ${source:Version})' "$(dpkg-query -S "$archive" | sed 's/:.*//')"
}
if readelf -d "$installed" 2>/dev/null | grep -q NEEDED; then
  [ -n "$(field Depends)" ] || fail "the program needs shared libraries but Depends is empty"
  [ -z "$(field Built-Using)" ] || fail "a dynamic program is built using '$(field Built-Using)'"
else
  [ -z "$(field Depends)" ] || fail "a static program depends on '$(field Depends)'"
  for archive in libc.a libstdc++.a; do
    want=$(source_of $archive)
    case ", $(field Built-Using), " in *", $want, "*) ;; *)
      fail "Built-Using '$(field Built-Using)' does not name $want, the source of $archive" ;;
    esac
  done
fi

# Outside the sanitizer build every program is hardened as Debian asks: a
# static PIE (where the toolchain links one) whose relocations are read-only
# after a start that binds everything, with stack canaries in the program's
# own functions and the fortified library calls. The canaries and the
# fortified calls are read off the build's unstripped program of that name.
if [ "$(cache_value DEFMORPH_SANITIZE)" = ON ]; then
  echo "NOTE: the sanitizer build is not hardened; its hardening was not checked"
else
  for program in "$work"/root/usr/bin/*; do
    name=$(basename "$program")
    readelf -lW "$program" | grep -q GNU_RELRO || fail "$name has no read-only relocations"
    readelf -dW "$program" | grep -Eq 'FLAGS.*(BIND_NOW| NOW)' || fail "$name binds lazily"
    ! readelf -lW "$program" | grep -q INTERP || fail "$name asks for a dynamic loader"
    if [ "$(cache_value DEFMORPH_STATIC_PIE)" = 1 ]; then
      readelf -hW "$program" | grep -Eq 'Type: +DYN' && readelf -dW "$program" | grep -q 'FLAGS_1.* PIE' ||
        fail "$name is no static PIE"
    fi
    guarded=$(objdump -d --no-show-raw-insn "$build/$name" | awk '
      /^[0-9a-f]+ <.*>:$/ { own = ($2 ~ /^<(_ZN|_ZNK)[0-9]+defmorph|^<main>/) }
      own && /call.*<__stack_chk_fail/ { n++ }
      END { print n + 0 }')
    [ "$guarded" -gt 0 ] || fail "no function of $name checks a stack canary"
    nm "$build/$name" | grep -Eq ' T __[a-z_]+_chk$' || fail "$name makes no fortified library call"
  done
fi

# The unpacked program converts the example exactly as `make run` does.
mkdir "$work/run"
cp "$root/examples/SAMPLE.DEF" "$work/run/"
said=$(cd "$work/run" && "$installed" SAMPLE.DEF </dev/null)
status=$?
[ $status -eq 0 ] || fail "the unpacked program ended with status $status"
[ "$said" = "$saved_text" ] || fail "the unpacked program said '$said'"
cmp -s "$work/run/XOLT-PC.NEW" "$root/tests/golden/sample/XOLT-PC.NEW" ||
  fail "the unpacked program's XOLT-PC.NEW differs from the sample's"

# Compressed files carry neither a name nor a time stamp, at the highest
# compression, so that the same sources give the same package.
for gz in usr/share/man/man1/defmorph.1.gz usr/share/man/man1/defmorph-batch.1.gz \
  usr/share/doc/defmorph/changelog.gz usr/share/doc/defmorph/README.md.gz \
  usr/share/doc/defmorph/docs/{browser,error-codes,windows}.md.gz; do
  read -r -a header < <(od -An -tu1 -N9 "$work/root/$gz")
  flags=${header[3]} mtime="${header[4]}${header[5]}${header[6]}${header[7]}" xfl=${header[8]}
  [ $((flags & 8)) -eq 0 ] && [ "$mtime" = 0000 ] && [ "$xfl" = 2 ] ||
    fail "$gz was not compressed with gzip -9n (flags $flags, time $mtime, extra $xfl)"
done

zcmp -s "$work/root/usr/share/doc/defmorph/README.md.gz" "$root/README.md" ||
  fail "the packaged README is not the source tree's"
# Every document README sends its reader to is in the package beside it.
for document in $(grep -o '`docs/[a-z-]*\.md`' "$root/README.md" | tr -d '`' | sort -u); do
  zcmp -s "$work/root/usr/share/doc/defmorph/$document.gz" "$root/$document" ||
    fail "README names $document, which the package does not hold as it is in the sources"
done
grep -q '^License: Expat$' "$work/root/usr/share/doc/defmorph/copyright" ||
  fail "the copyright file does not give the MIT (Expat) licence"
! grep -q '^Files: tests/' "$work/root/usr/share/doc/defmorph/copyright" ||
  fail "the copyright file speaks of files the package does not hold"

changed=$(zcat "$work/root/usr/share/doc/defmorph/changelog.gz" | dpkg-parsechangelog -l- -SVersion)
[ "$changed" = "$version" ] || fail "the newest changelog entry is $changed, the package $version"

MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/defmorph.1.gz" \
  >"$work/man.txt" 2>"$work/man.err"
[ -s "$work/man.err" ] && fail "man warns: $(cat "$work/man.err")"
grep -q '^NAME' "$work/man.txt" && grep -q 'defmorph cnfgfilename.def' "$work/man.txt" ||
  fail "the manual page did not render: $(head -c 300 "$work/man.txt")"

# The unpacked batch program converts a small tree as the converter does;
# its manual page renders too.
mkdir -p "$work/tree/site"
cp "$root/examples/SAMPLE.DEF" "$work/tree/site/A.DEF"
said=$("$work/root/usr/bin/defmorph-batch" "$work/tree" "$work/converted" </dev/null)
status=$?
[ $status -eq 0 ] && [ "$said" = "Converted 1 of 1 .DEF files into $work/converted
Values changed by the conversion rules in 1 of them (see $work/converted/manifest.jsonl)" ] ||
  fail "the unpacked batch program ended with status $status and said '$said'"
cmp -s "$work/converted/site/A.DEF/XOLT-PC.NEW" "$root/tests/golden/sample/XOLT-PC.NEW" ||
  fail "the unpacked batch program's XOLT-PC.NEW differs from the sample's"
"$work/root/usr/bin/defmorph-batch" --version | grep -qx "defmorph-batch $version" ||
  fail "defmorph-batch --version names another version"
MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/defmorph-batch.1.gz" \
  >"$work/man.txt" 2>"$work/man.err"
[ -s "$work/man.err" ] && fail "man warns of defmorph-batch.1: $(cat "$work/man.err")"
grep -q '^NAME' "$work/man.txt" && grep -q 'defmorph-batch \[OPTION\]\.\.\. SRC_TREE OUT_DIR' "$work/man.txt" ||
  fail "the batch manual page did not render: $(head -c 300 "$work/man.txt")"

# The hardened package is held to lintian's informational hints too (the
# sanitizer build's program is dynamic and lacks the hardening they name).
if command -v lintian >/dev/null 2>&1; then
  levels=error,warning
  [ "$(cache_value DEFMORPH_SANITIZE)" = ON ] || levels=$levels,info
  lintian --fail-on $levels --display-info "$deb" 2>&1 | grep -v 'running with root privileges'
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian has hints at the levels $levels"
else
  echo "NOTE: lintian is not installed; the package was not linted"
fi

finish package
