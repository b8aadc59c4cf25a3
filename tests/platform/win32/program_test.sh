#!/usr/bin/env bash
# defmorph.exe as a user runs it under Wine with its output redirected (no
# console): the golden conversions byte for byte, the usage and the
# confirmation as plain lines, the failure reports of the names and files a
# Windows user meets, and the files left behind. With DEFMORPH_WINDOWS_PACKAGE
# naming the Windows archive, the archive is unpacked and checked first
# (its files, the program stripped, its version resource as Windows reads it
# through DEFMORPH_VERSION_PROBE), and every case runs the unpacked program.
#   bash program_test.sh path/to/defmorph.exe
# ctest-labels: program
set -u

. "$(dirname "$0")/wine_prelude.sh" "$@"
# Wine reads the arguments, and the file names, as UTF-8.
export LC_ALL=C.UTF-8

[ -f "$golden/sample/SOURCE.DEF" ] || { echo "no golden conversions at $golden"; exit 1; }

work=$(mktemp -d)
c_work=
trap 'chmod -R u+w "$work"; rm -rf "$work" ${c_work:+"$c_work"}' EXIT

if [ -n "${DEFMORPH_WINDOWS_PACKAGE:-}" ]; then
  case_name="Windows archive"
  root=$(cd "$here/../../.." && pwd)
  package=$DEFMORPH_WINDOWS_PACKAGE
  folder_name=$(basename "$package" .zip)
  folder=$work/package/$folder_name
  mkdir "$work/package"
  (cd "$work/package" && cmake -E tar xf "$package") || fail "cannot unpack $package"
  listing=$(cd "$work/package" && find . | LC_ALL=C sort | tr '\n' ' ')
  # Beside the program, README and the licence, every document README names.
  documents=$(grep -o '`docs/[a-z-]*\.md`' "$root/README.md" | tr -d '`' | LC_ALL=C sort -u)
  want=". ./$folder_name"
  for entry in LICENSE README.md defmorph.exe docs $documents; do want+=" ./$folder_name/$entry"; done
  [ "$listing" = "$want " ] || fail "the archive holds '$listing', not '$want'"
  # Each text is the source tree's with CR LF line ends, led by the UTF-8
  # byte-order mark where it holds more than ASCII.
  for text in README.md LICENSE $documents; do
    packed=$folder/$text
    [ -f "$packed" ] || continue
    mark=$(head -c 3 "$packed" | od -An -tx1 | tr -d ' \n')
    if [ -n "$(LC_ALL=C tr -d '\000-\177' <"$root/$text")" ]; then
      [ "$mark" = efbbbf ] || fail "$text holds more than ASCII but no byte-order mark"
      body=$(mktemp -p "$work")
      tail -c +4 "$packed" >"$body"
    else
      [ "$mark" = efbbbf ] && fail "$text is ASCII but has a byte-order mark"
      body=$packed
    fi
    [ "$(grep -c $'\r$' "$body")" = "$(wc -l <"$body")" ] || fail "$text has lines that do not end in CR LF"
    tr -d '\r' <"$body" | cmp -s - "$root/$text" || fail "$text is not the source tree's"
  done
  x86_64-w64-mingw32-objdump -h "$folder/defmorph.exe" | grep -q '\.debug' &&
    fail "the archive's program carries debug information"
  version=${folder_name#defmorph-}
  version=${version%-win64}
  resource=$(cd "$folder" && "$wine_run" "$DEFMORPH_VERSION_PROBE" defmorph.exe 2>/dev/null | tr -d '\r')
  want_resource="FileVersion=$version.0.0
ProductName=DEFMORPH
ProductVersion=$version
FileDescription=Convert Pelk .DEF files to XOLT-PC 17.5
OriginalFilename=defmorph.exe"
  [ "$resource" = "$want_resource" ] || fail "the version resource reads '$resource'"
  exe=$folder/defmorph.exe
  case_name=
fi


# convert DIRECTORY ARGUMENT...: runs the program there with standard input
# and output redirected; leaves $status, and the output in $work/output.
convert() {
  local directory=$1
  shift
  (cd "$directory" && "$wine_run" "$exe" "$@" </dev/null >"$work/output" 2>"$work/errors")
  status=$?
}

# The bytes of standard input, one escaped character each: \r \n a b ...
bytes() { od -An -c | tr -s ' \n' ' '; }

# expect_output TEXT: the output is exactly TEXT (printf escapes allowed).
expect_output() {
  local expected got
  expected=$(printf "$1" | bytes)
  got=$(bytes <"$work/output")
  [ "$got" = "$expected" ] || fail "output$got, expected$expected"
}

expect_status() {
  [ "$status" -eq "$1" ] || fail "exit status $status, expected $1 ($(cat "$work/errors"))"
}

# report TEXT STEP ADDRESS: the report line framed by CR LF.
report() { printf '\\r\\n%s in line %s of module DEFMORPH at address %s\\r\\n' "$1" "$2" "$3"; }

# A fresh folder holding the sample under NAME.
fresh() {
  rm -rf "$work/dir"
  mkdir -p "$work/dir"
  [ -n "${1:-}" ] && cp "$golden/sample/SOURCE.DEF" "$work/dir/$1"
  return 0
}

# The golden conversions, each in a folder of its own. The sample's folder
# already holds a longer xolt-pc.new in lower case: the file system ignores
# case, so that one file is rewritten and no second one appears.
for case_dir in "$golden"/*/; do
  case_name="golden $(basename "$case_dir")"
  fresh
  cp "$case_dir/SOURCE.DEF" "$work/dir/Source.Def"
  target=XOLT-PC.NEW
  if [ "$(basename "$case_dir")" = sample ]; then
    head -c 200000 /dev/zero | tr '\0' 'x' >"$work/dir/xolt-pc.new"
    target=xolt-pc.new
  fi
  convert "$work/dir" source.def
  expect_status 0
  expect_output "$saved_text\\n"
  cmp -s "$work/dir/$target" "$case_dir/XOLT-PC.NEW" || fail "$target differs from the expected target"
  [ "$(ls "$work/dir" | wc -l)" -eq 2 ] || fail "the folder holds $(ls "$work/dir" | tr '\n' ' ')"
done

# (A tail of blanks only is the console test's: Wine quotes any argument
# that holds one.)
case_name="usage"
fresh
convert "$work/dir"
expect_status 0
expect_output "$usage_text\\n"
[ -z "$(ls "$work/dir")" ] || fail "files were made: $(ls "$work/dir")"

# Names as a Windows user types them, from the folder sub: relative, with
# either separator, in any case, absolute (@ stands for the folder above as
# Z:\..., Wine's drive for "/"; % for it from the root of the current
# drive, without one), relative to a drive's current folder, and the long
# name typed before its 8.3 form, and a letter of code page 437 in another
# case.
windows_dir="Z:$(echo "$work/dir" | tr / '\\')"
while IFS='|' read -r name file; do
  case_name="name $name"
  fresh
  mkdir -p "$work/dir/Configs" "$work/dir/sub"
  cp "$golden/sample/SOURCE.DEF" "$work/dir/$file"
  argument=$name
  [ "${name:0:1}" = @ ] && argument=$windows_dir${name:1}
  [ "${name:0:1}" = % ] && argument=${windows_dir#Z:}${name:1}
  convert "$work/dir/sub" "$argument"
  expect_status 0
  expect_output "$saved_text\\n"
  cmp -s "$work/dir/sub/XOLT-PC.NEW" "$golden/sample/XOLT-PC.NEW" || fail "no converted XOLT-PC.NEW in the current folder"
done <<'EOF'
..\sample.def|SAMPLE.DEF
../configs/Site.Def|Configs/site.def
@\CONFIGS\SITE.DEF|Configs/site.def
@/configs/site.def|Configs/site.def
%\configs\site.def|Configs/site.def
z:..\Sample.Def|sample.def
..\siteconfig.def|SiteConfig.def
..\siteconfig|SITECONF.IG
..\über.def|ÜBER.DEF
EOF

# A name from the root, without a drive, from a folder on C: (a drive of
# Wine's own, not "/"): the root of C:, with either separator.
c_root=$("$wine_run" winepath -u 'C:\' 2>/dev/null)
if [ -d "$c_root" ]; then
  c_work=$(mktemp -d "$c_root/defmorph-XXXXXX")
  c_name=$(basename "$c_work")
  mkdir "$c_work/cfg" "$c_work/run"
  cp "$golden/sample/SOURCE.DEF" "$c_work/cfg/SITE.DEF"
  while IFS='|' read -r name text; do
    name=${name//@/$c_name}
    case_name="name $name from C:"
    rm -f "$c_work/run/XOLT-PC.NEW"
    convert "$c_work/run" "$name"
    if [ "$text" = saved ]; then
      expect_status 0
      expect_output "$saved_text\\n"
      cmp -s "$c_work/run/XOLT-PC.NEW" "$golden/sample/XOLT-PC.NEW" || fail "no converted XOLT-PC.NEW in the current folder"
    else
      expect_status 255
      expect_output "$(report "$text" 9002 2000:0010)"
    fi
  done <<'EOF'
\@\cfg\site.def|saved
/@/CFG/Site.Def|saved
\@\none\site.def|Path not found
EOF
else
  case_name="names from C:"
  fail "Wine gives no folder for C: ($c_root)"
fi

# Failures: the report line, exit status 255, and no XOLT-PC.NEW made. A
# character that code page 437 lacks becomes "?", a bad name.
while IFS='|' read -r name text step address; do
  case_name="failure $name"
  fresh sample.def
  convert "$work/dir" "$name"
  expect_status 255
  expect_output "$(report "$text" "$step" "$address")"
  [ -e "$work/dir/XOLT-PC.NEW" ] && fail "XOLT-PC.NEW was made"
done <<'EOF'
nothere.def|File not found|9002|2000:0010
nodir\sample.def|Path not found|9002|2000:0010
q:sample.def|Device unavailable|9002|2000:0010
a*b.def|Bad file name|9002|2000:0010
a;b.def|Bad file name|9002|2000:0010
..\..\..\..\..\..\..\..\..\..\..\..\..\..\..\..\..\..\..\..\sample.def|Bad file name|9002|2000:0010
.|Path/File access error|9002|2000:0010
€.def|Bad file name|9002|2000:0010
EOF

# A name that leads to a device rather than a file (here a socket, which
# Wine answers with ERROR_NO_SUCH_DEVICE), as the source or as XOLT-PC.NEW.
socket_at() { perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die "$!\n"' "$1"; }
case_name="a socket as the source"
fresh
socket_at "$work/dir/DEVICE.DEF"
convert "$work/dir" device.def
expect_status 255
expect_output "$(report "Device unavailable" 9002 2000:0010)"
case_name="a socket at XOLT-PC.NEW"
fresh sample.def
socket_at "$work/dir/XOLT-PC.NEW"
convert "$work/dir" sample.def
expect_status 255
expect_output "$(report "Device unavailable" 9004 3000:0010)"
[ -S "$work/dir/XOLT-PC.NEW" ] || fail "the socket at XOLT-PC.NEW was replaced"

case_name="source that ends early"
fresh
head -n 3 "$golden/sample/SOURCE.DEF" >"$work/dir/SHORT.DEF"
convert "$work/dir" short.def
expect_status 255
[[ $(cat "$work/output") == *"Input past end of file in line"* ]] || fail "no report of the early end: $(cat "$work/output")"

case_name="read-only XOLT-PC.NEW"
fresh sample.def
echo "kept" >"$work/dir/XOLT-PC.NEW"
chmod a-w "$work/dir/XOLT-PC.NEW"
convert "$work/dir" sample.def
expect_status 255
expect_output "$(report "Path/File access error" 9004 3000:0010)"
[ "$(cat "$work/dir/XOLT-PC.NEW")" = kept ] || fail "the read-only XOLT-PC.NEW was changed"

finish "Windows program"
