#!/usr/bin/env bash
# Expected-output tests of `bzip` (libbz2). Usage: bzip_test.sh BZIP
source "$(dirname "${BASH_SOURCE[0]}")/archiver_test_lib.sh"
BZIP=$1
SYN="Try 'bzip --help' for more information."
bzip2_ok() { bzip2 -t "$1" >/dev/null 2>&1; }
same_as_bzip2() { # LEVEL FILE : FILE.bz2 is byte for byte what `bzip2 -LEVEL` makes of FILE
  bzip2 "-$1" -c "$2" | cmp - "$2.bz2"
}

# --- the command line of the main program ---------------------------------------------------
D="$W/snd folder"
mkdir "$D"
make_dct "$D/aCompress.dct"
cp -p "$D/aCompress.dct" "$T/original.dct"
check "FILE -z as the main program calls it: silent" 0 "" "" "$BZIP" "$D/aCompress.dct" -z
expect "bzip2 -t accepts FILE.bz2" bzip2_ok "$D/aCompress.dct.bz2"
expect "the stream is bzip2 -9's" same_as_bzip2 9 "$D/aCompress.dct"
expect "the input is kept byte for byte" cmp "$D/aCompress.dct" "$T/original.dct"
expect "the input keeps its time" [ "$(stat -c %y "$D/aCompress.dct")" = "$(stat -c %y "$T/original.dct")" ]
expect "no temporary file is left" only_files "$D" aCompress.dct aCompress.dct.bz2
check "-t accepts it" 0 "" "" "$BZIP" -t "$D/aCompress.dct.bz2"

# --- options and block sizes ----------------------------------------------------------------
cp "$T/original.dct" "$W/a.dct"
check "-1 before the file" 0 "" "" "$BZIP" -1 -z "$W/a.dct"
expect "-1 gives bzip2 -1's stream" same_as_bzip2 1 "$W/a.dct"
check "joined options -zk5" 0 "" "" "$BZIP" -zk5 "$W/a.dct"
expect "-5 gives bzip2 -5's stream, replacing the -1 one" same_as_bzip2 5 "$W/a.dct"
check "no mode is -z -9" 0 "" "" "$BZIP" "$W/a.dct"
expect "... bzip2 -9's stream" same_as_bzip2 9 "$W/a.dct"
printf 'not bzip2\n' >"$W/a.dct.bz2"
check "an existing FILE.bz2 is replaced" 0 "" "" "$BZIP" "$W/a.dct" -z
expect "... by a valid one" bzip2_ok "$W/a.dct.bz2"
: >"$W/empty"
check "an empty file" 0 "" "" "$BZIP" -z "$W/empty"
expect "... gives a stream bzip2 accepts" bzip2_ok "$W/empty.bz2"

# --- decompressing --------------------------------------------------------------------------
mkdir "$W/d"
cp "$D/aCompress.dct.bz2" "$W/d/"
cp "$W/d/aCompress.dct.bz2" "$T/copy.bz2"
check "-d writes FILE beside FILE.bz2" 0 "" "" "$BZIP" -d "$W/d/aCompress.dct.bz2"
expect "... equal to the original" cmp "$W/d/aCompress.dct" "$T/original.dct"
expect "... keeping FILE.bz2" cmp "$W/d/aCompress.dct.bz2" "$T/copy.bz2"
expect "... and nothing else" only_files "$W/d" aCompress.dct aCompress.dct.bz2
printf 'mine' >"$W/d/aCompress.dct"
check "-d refuses to replace FILE" 1 "" "bzip: T/w/d/aCompress.dct: already exists; -f replaces it" \
  "$BZIP" -d "$W/d/aCompress.dct.bz2"
expect "... which keeps its content" [ "$(cat "$W/d/aCompress.dct")" = mine ]
check "-d -f replaces it" 0 "" "" "$BZIP" -df "$W/d/aCompress.dct.bz2"
expect "... with the original" cmp "$W/d/aCompress.dct" "$T/original.dct"
check "-d of the empty stream" 0 "" "" "$BZIP" -d -f "$W/empty.bz2"
expect "... gives an empty file" [ -f "$W/empty" -a ! -s "$W/empty" ]
cat "$W/empty.bz2" "$D/aCompress.dct.bz2" "$W/empty.bz2" "$D/aCompress.dct.bz2" >"$W/d/two.bz2"
check "-d of concatenated streams" 0 "" "" "$BZIP" -d "$W/d/two.bz2"
expect "... gives the concatenation" cmp "$W/d/two" <(cat "$T/original.dct" "$T/original.dct")
check "-d of a name without .bz2" 1 "" "bzip: T/w/a.dct: name does not end in .bz2" "$BZIP" -d "$W/a.dct"
cp "$W/empty.bz2" "$W/d/.bz2"
check "-d of a name that is only .bz2" 1 "" "bzip: T/w/d/.bz2: name does not end in .bz2" "$BZIP" -d "$W/d/.bz2"

# --- damaged input --------------------------------------------------------------------------
check "-t of a file that is not bzip2" 1 "" "bzip: T/w/a.dct: not a bzip2 file" "$BZIP" -t "$W/a.dct"
: >"$W/zero.bz2"
check "-t of an empty file" 1 "" "bzip: T/w/zero.bz2: file is empty" "$BZIP" -t "$W/zero.bz2"
head -c 5000 "$D/aCompress.dct.bz2" >"$W/cut.bz2"
check "-t of a cut stream" 1 "" "bzip: T/w/cut.bz2: compressed file ends unexpectedly" "$BZIP" -t "$W/cut.bz2"
cp "$D/aCompress.dct.bz2" "$W/bad.bz2"
printf 'XYZ' | dd of="$W/bad.bz2" bs=1 seek=20000 conv=notrunc status=none
check "-t of a damaged stream" 1 "" "bzip: T/w/bad.bz2: data integrity (CRC) error in data" \
  "$BZIP" -t "$W/bad.bz2"
mkdir "$W/dbad"
cp "$W/bad.bz2" "$W/dbad/"
check "-d of a damaged stream" 1 "" "bzip: T/w/dbad/bad.bz2: data integrity (CRC) error in data" \
  "$BZIP" -d "$W/dbad/bad.bz2"
expect "... leaves no partial output" only_files "$W/dbad" bad.bz2
cat "$D/aCompress.dct.bz2" <(printf 'junk') >"$W/tail.bz2"
check "-t of a stream with trailing data" 1 "" "bzip: T/w/tail.bz2: trailing data after the compressed data" \
  "$BZIP" -t "$W/tail.bz2"

# --- failures leave no output ---------------------------------------------------------------
mkdir "$W/m"
cp "$T/original.dct" "$W/m/one.dct"
cp "$T/original.dct" "$W/m/three.dct"
check "a missing file among several" 1 "" "bzip: T/w/m/two.dct: No such file or directory" \
  "$BZIP" -z "$W/m/one.dct" "$W/m/two.dct" "$W/m/three.dct"
expect "... the others are done, and nothing else is there" only_files "$W/m" one.dct one.dct.bz2 \
  three.dct three.dct.bz2
expect "... correctly" bzip2_ok "$W/m/three.dct.bz2"
check "a folder as input" 1 "" "bzip: T/w/m: not a regular file" "$BZIP" -z "$W/m"
expect "... leaves nothing" [ ! -e "$W/m.bz2" ]

mkdir "$W/ro"
cp "$T/original.dct" "$W/ro/in.dct"
if makes_folder_immutable "$W/ro"; then
  check "an unwritable folder" 1 "" "bzip: T/w/ro/in.dct.bz2: Operation not permitted" "$BZIP" -z "$W/ro/in.dct"
  expect "... leaves only the input, unchanged" only_files "$W/ro" in.dct
  expect "... unchanged" cmp "$W/ro/in.dct" "$T/original.dct"
else
  echo "SKIP unwritable folder: chattr +i is not available here"
fi

mkdir "$W/small"
head -c 40K /dev/urandom >"$W/random" # fits, but not twice
if makes_folder_small "$W/small"; then
  cp "$W/random" "$W/small/"
  check "a full disk fails" 1 "" "bzip: T/w/small/random.bz2: No space left on device" \
    "$BZIP" -z "$W/small/random"
  expect "... and leaves only the input there" only_files "$W/small" random
  expect "... unchanged" cmp "$W/small/random" "$W/random"
else
  echo "SKIP full disk: cannot mount a small tmpfs here"
fi

mkdir "$W/kill"
head -c 24M /dev/urandom >"$W/kill/big.dct"
cp "$W/kill/big.dct" "$T/big.dct"
expect "a run killed with SIGKILL while writing was caught at it" \
  killed_while_writing "$W/kill" "$BZIP" -z "$W/kill/big.dct"
expect "... and left only the input" only_files "$W/kill" big.dct
expect "... unchanged" cmp "$W/kill/big.dct" "$T/big.dct"
rm -r "$W/kill" "$T/big.dct"

# --- names with blanks, quotes, $, ;, a leading dash, Cyrillic --------------------------------
for name in "a b" "it's" 'q"uote' 'cost $HOME' 'semi;colon' "-dash" "Кириллица" 'в "кав" $x;-y'; do
  mkdir "$W/n"
  cp "$T/original.dct" "$W/n/$name.dct"
  check "-z [$name]" 0 "" "" in_folder "$W/n" "$BZIP" -z -- "$name.dct"
  expect "bzip2 accepts [$name]" bzip2_ok "$W/n/$name.dct.bz2"
  mv "$W/n/$name.dct" "$W/n/$name.moved"
  check "-d [$name]" 0 "" "" in_folder "$W/n" "$BZIP" -d -- "$name.dct.bz2"
  expect "-d [$name] gives the input back" cmp "$W/n/$name.dct" "$T/original.dct"
  expect "[$name]: nothing else" only_files "$W/n" "$name.dct" "$name.dct.bz2" "$name.moved"
  rm -rf "$W/n"
done

# --- usage ----------------------------------------------------------------------------------
check "no arguments" 2 "" "bzip: no FILE given
$SYN" "$BZIP"
check "only options" 2 "" "bzip: no FILE given
$SYN" "$BZIP" -z -9
check "an unknown option" 2 "" "bzip: unknown option '-zq'
$SYN" "$BZIP" -zq "$W/a.dct"
check "-0 is no block size" 2 "" "bzip: unknown option '-0'
$SYN" "$BZIP" -0 "$W/a.dct"
check "two modes" 2 "" "bzip: -z, -d and -t exclude each other
$SYN" "$BZIP" -z "$W/a.dct" -d
check "an empty file name" 2 "" "bzip: an empty file name was given
$SYN" "$BZIP" -z ""
check "--help" 0 "~Usage: bzip *FILE...*Exit status: 0 on success*" "" "$BZIP" --help
expect "usage errors touched nothing" cmp "$W/a.dct" "$T/original.dct"

finish
