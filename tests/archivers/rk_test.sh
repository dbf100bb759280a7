#!/usr/bin/env bash
# Expected-output tests of `rk` (7z with PPMd). Writing, testing and extracting are the same code
# as rar's (seven_zip.cpp), which rar_test.sh covers in depth; this pins rk's own command lines.
# Usage: rk_test.sh RK MAKE_7Z_FIXTURE
source "$(dirname "${BASH_SOURCE[0]}")/archiver_test_lib.sh"
RK=$1
FIXTURE=$2
SYN="Try 'rk --help' for more information."
seven_zip_ok() { 7z t "$1" >/dev/null 2>&1; }
method_of() { 7z l -slt "$1" | sed -n 's/^Method = //p' | tail -1; }
names_in() { 7z l -slt "$1" | sed -n 's/^Path = //p' | tail -n +2; }

# --- the command line of the main program ---------------------------------------------------
D="$W/snd folder"
mkdir "$D"
make_dct "$D/aCompress.dct"
cp -p "$D/aCompress.dct" "$T/original.dct"
check "-mx as the main program calls it: silent" 0 "" "" \
  "$RK" -mx "$D/aCompress.rk" "$D/aCompress.dct"
expect "7z accepts the archive" seven_zip_ok "$D/aCompress.rk"
expect "the method is PPMd" matches "$(method_of "$D/aCompress.rk")" "~PPMD*"
expect "the entry is the base name" matches "$(names_in "$D/aCompress.rk")" "aCompress.dct"
expect "the input is kept byte for byte" cmp "$D/aCompress.dct" "$T/original.dct"
expect "no temporary file is left" only_files "$D" aCompress.dct aCompress.rk
check "-t accepts it" 0 "" "" "$RK" -t "$D/aCompress.rk"
check "-x extracts it" 0 "" "" "$RK" -x "$D/aCompress.rk" "$W/out"
expect "the extracted file equals the input" cmp "$W/out/aCompress.dct" "$T/original.dct"
expect "PPMd beats storing" [ "$(stat -c %s "$D/aCompress.rk")" -lt "$(stat -c %s "$T/original.dct")" ]

for m in 1 2 3 4 5; do
  check "-m$m" 0 "" "" "$RK" "-m$m" "$W/m$m.rk" "$D/aCompress.dct"
  check "-t of -m$m" 0 "" "" "$RK" -t "$W/m$m.rk"
done
check "no -m is -mx" 0 "" "" "$RK" "$W/default.rk" "$D/aCompress.dct"
expect "7z accepts it" seven_zip_ok "$W/default.rk"

printf 'not an archive\n' >"$W/old.rk"
check "an existing archive is replaced" 0 "" "" "$RK" -mx "$W/old.rk" "$D/aCompress.dct"
expect "... by a valid one" seven_zip_ok "$W/old.rk"

# --- failures -------------------------------------------------------------------------------
cp "$W/old.rk" "$T/old.rk"
check "a missing input among several fails" 1 "" "rk: T/w/missing.dct: No such file or directory" \
  "$RK" -mx "$W/old.rk" "$D/aCompress.dct" "$W/missing.dct"
expect "... leaving the old archive as it was" cmp "$W/old.rk" "$T/old.rk"
check "a missing input, no old archive" 1 "" "rk: T/w/missing.dct: No such file or directory" \
  "$RK" -mx "$W/new.rk" "$W/missing.dct" "$D/aCompress.dct"
expect "... leaves no archive and no temporary file" only_files "$W" "snd folder" out m1.rk m2.rk m3.rk \
  m4.rk m5.rk default.rk old.rk

mkdir "$W/ro"
if makes_folder_immutable "$W/ro"; then
  check "an unwritable output folder fails" 1 "" "rk: T/w/ro/x.rk: Operation not permitted" \
    "$RK" -mx "$W/ro/x.rk" "$D/aCompress.dct"
  expect "... and leaves it empty" only_files "$W/ro"
else
  echo "SKIP unwritable folder: chattr +i is not available here"
fi

head -c 24M /dev/urandom >"$W/big.dct"
mkdir "$W/kill"
expect "a run killed with SIGKILL while writing was caught at it" \
  killed_while_writing "$W/kill" "$RK" -mx "$W/kill/big.rk" "$W/big.dct"
expect "... and left nothing in the archive folder" only_files "$W/kill"
expect "... nor in TMPDIR" only_files "$T/spool"
rm "$W/big.dct"

# --- names ----------------------------------------------------------------------------------
for name in "a b" 'q"uote' 'cost $HOME;x' "-dash" 'Кириллица в "кав" $x;-y'; do
  mkdir "$W/n"
  cp "$T/original.dct" "$W/n/$name.dct"
  check "-mx [$name]" 0 "" "" in_folder "$W/n" env LC_ALL=C "$RK" -mx -- "$name.rk" "$name.dct"
  expect "7z lists [$name]" matches "$(names_in "$W/n/$name.rk")" "$name.dct"
  check "-t [$name]" 0 "" "" in_folder "$W/n" "$RK" -t -- "$name.rk"
  check "-x [$name]" 0 "" "" in_folder "$W/n" "$RK" -x -- "$name.rk" "$name"
  expect "-x [$name] gives the input back" cmp "$W/n/$name/$name.dct" "$T/original.dct"
  expect "[$name]: nothing else" only_files "$W/n" "$name.dct" "$name.rk" "$name"
  rm -rf "$W/n"
done

# --- damaged and hostile archives -----------------------------------------------------------
check "-t of a file that is no archive" 1 "" "rk: T/w/snd folder/aCompress.dct: Unrecognized archive format" \
  "$RK" -t "$D/aCompress.dct"
cp "$D/aCompress.rk" "$W/bad.rk"
printf 'XYZ' | dd of="$W/bad.rk" bs=1 seek=5000 conv=notrunc status=none
check "-t of a damaged archive" 1 "" "~rk: T/w/bad.rk: *" "$RK" -t "$W/bad.rk"
mkdir "$W/x"
"$FIXTURE" "$W/dotdot.rk" "fine.txt=ok" "../escaped.txt=gotcha"
check "-x refuses a name with .." 1 "" "rk: ../escaped.txt: Path contains '..'" \
  "$RK" -x "$W/dotdot.rk" "$W/x"
expect "... and nothing escaped" [ ! -e "$W/escaped.txt" ]
check "-x never replaces an existing file" 1 "" "rk: fine.txt: already exists; it is not replaced" \
  "$RK" -x "$W/dotdot.rk" "$W/x"

# --- usage ----------------------------------------------------------------------------------
check "no arguments" 2 "" "rk: an ARCHIVE and at least one INPUT are needed
$SYN" "$RK"
check "an archive without inputs" 2 "" "rk: an ARCHIVE and at least one INPUT are needed
$SYN" "$RK" -mx "$W/x.rk"
check "an unknown setting" 2 "" "rk: unknown or repeated switch '-m0'
$SYN" "$RK" -m0 "$W/x.rk" "$D/aCompress.dct"
check "-t and -x together" 2 "" "rk: unknown or repeated switch '-x'
$SYN" "$RK" -t -x "$W/old.rk"
check "-t with two archives" 2 "" "rk: -t needs exactly one ARCHIVE
$SYN" "$RK" -t "$W/m1.rk" "$W/m2.rk"
check "-x with two folders" 2 "" "rk: -x needs an ARCHIVE and at most one FOLDER
$SYN" "$RK" -x "$W/m1.rk" a b
check "--help" 0 "~Usage: rk *ARCHIVE INPUT...*Exit status: 0 on success*" "" "$RK" --help
expect "usage errors wrote nothing" [ ! -e "$W/x.rk" ]

finish
