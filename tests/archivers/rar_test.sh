#!/usr/bin/env bash
# Expected-output tests of `rar` (7z with LZMA2). Usage: rar_test.sh RAR MAKE_7Z_FIXTURE
source "$(dirname "${BASH_SOURCE[0]}")/archiver_test_lib.sh"
RAR=$1
FIXTURE=$2
SYN="Try 'rar --help' for more information."
seven_zip_ok() { 7z t "$1" >/dev/null 2>&1; }
method_of() { 7z l -slt "$1" | sed -n 's/^Method = //p' | tail -1; }
names_in() { 7z l -slt "$1" | sed -n 's/^Path = //p' | tail -n +2; }

# --- the command line of the main program ---------------------------------------------------
D="$W/snd folder"
mkdir "$D"
make_dct "$D/aCompress.dct"
cp -p "$D/aCompress.dct" "$T/original.dct"
check "a -m3 as the main program calls it: silent" 0 "" "" \
  "$RAR" a -m3 "$D/aCompress.rar" "$D/aCompress.dct"
expect "7z accepts the archive" seven_zip_ok "$D/aCompress.rar"
expect "the method is LZMA2" matches "$(method_of "$D/aCompress.rar")" "~LZMA2:*"
expect "the entry is the base name" matches "$(names_in "$D/aCompress.rar")" "aCompress.dct"
expect "the input is kept byte for byte" cmp "$D/aCompress.dct" "$T/original.dct"
expect "the input keeps its time" [ "$(stat -c %y "$D/aCompress.dct")" = "$(stat -c %y "$T/original.dct")" ]
expect "no temporary file is left" only_files "$D" aCompress.dct aCompress.rar
check "t accepts it" 0 "" "" "$RAR" t "$D/aCompress.rar"
check "x extracts it into a new folder" 0 "" "" "$RAR" x "$D/aCompress.rar" "$W/out 1"
expect "the extracted file equals the input" cmp "$W/out 1/aCompress.dct" "$T/original.dct"
check "x without a folder extracts into the current folder" 0 "" "" \
  in_folder "$W/out 1" "$RAR" x "$D/aCompress.rar" "sub"
expect "... and only there" only_files "$W/out 1" aCompress.dct sub

# --- every level ----------------------------------------------------------------------------
for m in 0 1 2 3 4 5; do
  check "a -m$m" 0 "" "" "$RAR" a "-m$m" "$W/m$m.rar" "$D/aCompress.dct"
  expect "7z accepts -m$m" seven_zip_ok "$W/m$m.rar"
  check "t -m$m" 0 "" "" "$RAR" t "$W/m$m.rar"
done
expect "-m0 stores" matches "$(method_of "$W/m0.rar")" "Copy"
expect "-m0 is larger than the input" [ "$(stat -c %s "$W/m0.rar")" -gt "$(stat -c %s "$T/original.dct")" ]
expect "-m1 compresses" [ "$(stat -c %s "$W/m1.rar")" -lt "$(stat -c %s "$T/original.dct")" ]
check "a without -m is -m3" 0 "" "" "$RAR" a "$W/default.rar" "$D/aCompress.dct"
expect "... the same archive" cmp "$W/default.rar" "$W/m3.rar"

# --- several inputs, an empty one, replacing ------------------------------------------------
printf 'second file\n' >"$W/two.txt"
: >"$W/empty.dct"
check "a with three inputs" 0 "" "" "$RAR" a "$W/three.rar" "$D/aCompress.dct" "$W/two.txt" "$W/empty.dct"
expect "7z lists the three base names" matches "$(names_in "$W/three.rar" | sort | tr '\n' ' ')" \
  "aCompress.dct empty.dct two.txt "
check "x of three" 0 "" "" "$RAR" x "$W/three.rar" "$W/out3"
expect "x of three: the empty file" cmp "$W/out3/empty.dct" "$W/empty.dct"
expect "x of three: the text file" cmp "$W/out3/two.txt" "$W/two.txt"
printf 'not an archive\n' >"$W/old.rar"
check "an existing archive is replaced" 0 "" "" "$RAR" a -m1 "$W/old.rar" "$W/two.txt"
expect "... by a valid one" seven_zip_ok "$W/old.rar"

# --- failures leave no archive, and an old archive as it was --------------------------------
cp "$W/m1.rar" "$W/keep.rar"
cp "$W/m1.rar" "$T/keep.rar"
check "a missing input among several fails" 1 "" "rar: T/w/missing.dct: No such file or directory" \
  "$RAR" a "$W/keep.rar" "$D/aCompress.dct" "$W/missing.dct" "$W/two.txt"
expect "... leaving the old archive as it was" cmp "$W/keep.rar" "$T/keep.rar"
check "a missing input, no old archive" 1 "" "rar: T/w/missing.dct: No such file or directory" \
  "$RAR" a "$W/new.rar" "$D/aCompress.dct" "$W/missing.dct"
expect "... leaves no archive" [ ! -e "$W/new.rar" ]
check "a folder as input fails" 1 "" "rar: T/w/out3: not a regular file" "$RAR" a "$W/f.rar" "$W/out3"
check "two inputs with one base name fail" 1 "" \
  "rar: T/w/out3/two.txt: another input has the same name two.txt" \
  "$RAR" a "$W/f.rar" "$W/two.txt" "$W/out3/two.txt"
check "the archive may not be an input" 1 "" "rar: T/w/two.txt: is an input file; it will not be replaced" \
  "$RAR" a "$W/two.txt" "$W/two.txt"
expect "... which is kept" cmp "$W/two.txt" "$W/out3/two.txt"
printf 'x' >"$W/n"$'\xff'"ame"
check "a name that is not UTF-8 is stored read as Latin-1" 0 "" "" \
  "$RAR" a "$W/latin1.rar" "$W/n"$'\xff'"ame"
expect "... and listed so" bash -c "7z l '$W/latin1.rar' | grep -q 'nÿame'"
rm "$W/n"$'\xff'"ame" "$W/latin1.rar"
check "a missing output folder fails" 1 "" "rar: T/w/nowhere/x.rar: No such file or directory" \
  "$RAR" a "$W/nowhere/x.rar" "$W/two.txt"
expect "no failure left a temporary file" only_files "$W" "snd folder" "out 1" m0.rar m1.rar m2.rar \
  m3.rar m4.rar m5.rar default.rar two.txt empty.dct three.rar out3 old.rar keep.rar

mkdir "$W/ro"
if makes_folder_immutable "$W/ro"; then
  check "an unwritable output folder fails" 1 "" "rar: T/w/ro/x.rar: Operation not permitted" \
    "$RAR" a "$W/ro/x.rar" "$D/aCompress.dct"
  expect "... and leaves it empty" only_files "$W/ro"
else
  echo "SKIP unwritable folder: chattr +i is not available here"
fi

head -c 24M /dev/urandom >"$W/big.dct"
mkdir "$W/small"
if makes_folder_small "$W/small"; then
  check "a full disk fails" 1 "" "rar: T/w/small/big.rar: No space left on device" \
    "$RAR" a -m0 "$W/small/big.rar" "$W/big.dct"
  expect "... and leaves nothing there" only_files "$W/small"
else
  echo "SKIP full disk: cannot mount a small tmpfs here"
fi

mkdir "$W/kill"
expect "a run killed with SIGKILL while writing was caught at it" \
  killed_while_writing "$W/kill" "$RAR" a -m3 "$W/kill/big.rar" "$W/big.dct"
expect "... and left nothing in the archive folder" only_files "$W/kill"
expect "... nor in TMPDIR" only_files "$T/spool"
rm "$W/big.dct"

# --- names with blanks, quotes, $, ;, a leading dash, Cyrillic --------------------------------
for name in "a b" "it's" 'q"uote' 'cost $HOME' 'semi;colon' "-dash" "Кириллица" 'в "кав" $x;-y'; do
  mkdir "$W/n"
  cp "$T/original.dct" "$W/n/$name.dct"
  check "a [$name]" 0 "" "" in_folder "$W/n" env LC_ALL=C "$RAR" a -m1 -- "$name.rar" "$name.dct"
  expect "7z lists [$name]" matches "$(names_in "$W/n/$name.rar")" "$name.dct"
  check "t [$name]" 0 "" "" in_folder "$W/n" "$RAR" t -- "$name.rar"
  check "x [$name]" 0 "" "" "$RAR" x "$W/n/$name.rar" "$W/n/$name"
  expect "x [$name] gives the input back" cmp "$W/n/$name/$name.dct" "$T/original.dct"
  expect "[$name] is kept" cmp "$W/n/$name.dct" "$T/original.dct"
  expect "[$name]: nothing else" only_files "$W/n" "$name.dct" "$name.rar" "$name"
  rm -rf "$W/n"
done

# --- testing and extracting damaged or hostile archives -------------------------------------
check "t of a file that is no archive" 1 "" "rar: T/w/two.txt: Unrecognized archive format" \
  "$RAR" t "$W/two.txt"
check "t of a missing archive" 1 "" "rar: T/w/none.rar: No such file or directory" "$RAR" t "$W/none.rar"
cp "$W/m0.rar" "$W/bad.rar"
printf 'X' | dd of="$W/bad.rar" bs=1 seek=1000 conv=notrunc status=none
check "t of a damaged archive" 1 "" "~rar: T/w/bad.rar: 7-Zip bad CRC: *" "$RAR" t "$W/bad.rar"
check "x of a damaged archive" 1 "" "~rar: T/w/bad.rar: 7-Zip bad CRC: *" "$RAR" x "$W/bad.rar" "$W/xbad"
expect "... writes no file" only_files "$W/xbad"
head -c 2000 "$W/m1.rar" >"$W/cut.rar"
check "t of a cut archive" 1 "" "~rar: T/w/cut.rar: *" "$RAR" t "$W/cut.rar"

mkdir "$W/x" "$W/outside"
"$FIXTURE" "$W/dotdot.rar" "../escaped.txt=gotcha"
check "x refuses a name with .." 1 "" "rar: ../escaped.txt: Path contains '..'" \
  "$RAR" x "$W/dotdot.rar" "$W/x"
"$FIXTURE" "$W/absolute.rar" "$W/outside/absolute.txt=gotcha"
check "x refuses an absolute name" 1 "" "rar: T/w/outside/absolute.txt: Path is absolute" \
  "$RAR" x "$W/absolute.rar" "$W/x"
"$FIXTURE" "$W/symlink.rar" "link->$W/outside" "link/through.txt=gotcha"
check "x refuses to write through a symbolic link" 1 "" \
  "rar: link/through.txt: Cannot extract through symlink link/through.txt" "$RAR" x "$W/symlink.rar" "$W/x"
expect "nothing escaped the folder" only_files "$W/outside"
expect "... and nothing landed beside it" [ ! -e "$W/escaped.txt" ]
mkdir "$W/y"
cp "$T/original.dct" "$W/y/"
printf 'older' >"$W/y/aCompress.dct"
cp "$D/aCompress.rar" "$W/y/"
check "x never replaces an existing file" 1 "" "rar: aCompress.dct: already exists; it is not replaced" \
  in_folder "$W/y" "$RAR" x aCompress.rar
expect "... which keeps its content" [ "$(cat "$W/y/aCompress.dct")" = older ]
mkdir "$W/z"
"$FIXTURE" "$W/z/self.rar" "self.rar=evil"
cp "$W/z/self.rar" "$T/self.rar"
check "x never replaces the archive itself" 1 "" "rar: self.rar: already exists; it is not replaced" \
  in_folder "$W/z" "$RAR" x self.rar
expect "... which stays as it was" cmp "$W/z/self.rar" "$T/self.rar"

# --- usage ----------------------------------------------------------------------------------
check "no arguments" 2 "" "rar: no command given
$SYN" "$RAR"
check "an unknown command" 2 "" "rar: unknown command 'e'
$SYN" "$RAR" e "$W/x.rar"
check "a without inputs" 2 "" "rar: a needs an ARCHIVE and at least one INPUT
$SYN" "$RAR" a -m3 "$W/x.rar"
check "a level beyond 5" 2 "" "rar: unknown switch '-m6'
$SYN" "$RAR" a -m6 "$W/x.rar" "$W/two.txt"
check "-m with t" 2 "" "rar: unknown switch '-m3'
$SYN" "$RAR" t -m3 "$W/m1.rar"
check "t with two archives" 2 "" "rar: t needs exactly one ARCHIVE
$SYN" "$RAR" t "$W/m1.rar" "$W/m2.rar"
check "x with two folders" 2 "" "rar: x needs an ARCHIVE and at most one FOLDER
$SYN" "$RAR" x "$W/m1.rar" a b
check "an empty file name" 2 "" "rar: an empty file name was given
$SYN" "$RAR" a "$W/x.rar" ""
check "--help" 0 "~Usage: rar a *ARCHIVE INPUT...*Exit status: 0 on success*" "" "$RAR" --help
expect "usage errors wrote nothing" [ ! -e "$W/x.rar" ]

finish
