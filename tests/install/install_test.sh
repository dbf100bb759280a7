#!/usr/bin/env bash
# Installs dctlab into a temporary DESTDIR and uses it from there only: the installed dctlab-cli
# runs with all three archivers found beside its real file (PATH holds none of them), the desktop
# files validate, the manual pages are found under their own names only and name every option
# of their program, and the Debian package builds, passes lintian without a warning and holds
# the same layout.
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; fail "cmake --install"; exit 1; }
usr=$root/usr

# Layout: programs and archivers together in lib/dctlab, links to the front ends in bin, no
# archiver on the search path.
layout() { # layout LISTING: the paths a listing holds, one per line
  for f in lib/dctlab/dctlab lib/dctlab/dctlab-cli lib/dctlab/dctlab-explorer lib/dctlab/rar \
    lib/dctlab/rk lib/dctlab/bzip share/applications/org.dctlab.dctlab.desktop \
    share/metainfo/org.dctlab.dctlab.metainfo.xml share/applications/org.dctlab.explorer.desktop \
    share/metainfo/org.dctlab.explorer.metainfo.xml \
    share/icons/hicolor/scalable/apps/org.dctlab.dctlab.svg share/man/man1/dctlab.1.gz \
    share/man/man1/dctlab-cli.1.gz share/man/man1/dctlab-explorer.1.gz share/man/man1/dctlab-rar.1.gz share/man/man1/dctlab-rk.1.gz \
    share/man/man1/dctlab-bzip.1.gz share/doc/dctlab/copyright; do
    grep -qx "usr/$f" <<<"$1" || echo "missing usr/$f"
  done
  for f in dctlab dctlab-cli dctlab-explorer; do
    grep -qx "usr/bin/$f -> ../lib/dctlab/$f" <<<"$1" || echo "no link usr/bin/$f"
  done
  grep -E '^usr/bin/(rar|rk|bzip)( |$)' <<<"$1" && echo "an archiver is on the search path"
}
listing=$(cd "$root" && find usr \( -type f -printf '%p\n' \) -o \( -type l -printf '%p -> %l\n' \))
problems=$(layout "$listing")
[[ -z $problems ]] && ok "installed layout" || fail "installed layout: $problems"

# The installed command line, from the installed tree only.
sox -D -n -r 22050 -b 16 -c 1 "$work/tone.wav" synth 3 sine 300:3000 gain -8
env -i PATH=/var/empty HOME="$work" "$usr/bin/dctlab-cli" run "$work/tone.wav" --block 256 \
  --psnr 35 --json >"$work/run.json" 2>"$work/run.err"
code=$?
python3 - "$work/run.json" <<'PY' && [[ $code == 0 ]] && ok "installed dctlab-cli runs the archivers beside it" \
  || fail "installed run: exit $code, $(cat "$work/run.err")"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["verified"] == {"rar": True, "rk": True, "bzip": True}, r["verified"]
assert all(v > 1 for v in r["ratios"].values()), r["ratios"]
PY

for app in dctlab explorer; do
  desktop-file-validate "$usr/share/applications/org.dctlab.$app.desktop" \
    && ok "desktop-file-validate $app" || fail "desktop-file-validate $app"
  appstreamcli validate --no-net "$usr/share/metainfo/org.dctlab.$app.metainfo.xml" >"$work/as.log" 2>&1 \
    && ok "appstreamcli validate $app" || fail "appstreamcli validate $app: $(cat "$work/as.log")"
done
for page in "$usr"/share/man/man1/*.1.gz; do
  # grep -c reads the whole page: with pipefail, grep -q could leave zcat a broken pipe.
  zcat "$page" | grep -c '^\.TH ' >/dev/null || fail "manual page $page has no title"
done

# Manual pages: each is found and indexed under its own dctlab name only, never under an
# archiver's short name, which other packages own. man and whatis look names up in the index
# mandb makes from the NAME lines, as on an installed system; it is made from a copy.
man1=$usr/share/man/man1
index=$work/man-index
mkdir -p "$index" && cp -r "$usr/share/man/man1" "$index/" && mandb -q -c "$index" >/dev/null 2>&1 \
  || fail "mandb could not index the pages"
for name in rar rk bzip; do
  found=$(man -w -M "$index" "$name" 2>/dev/null; whatis -M "$index" "$name" 2>/dev/null)
  [[ -z $found ]] && ok "man and whatis $name find no dctlab page" || fail "$name finds $found"
done
for page in "$man1"/*.1.gz; do
  base=$(basename "$page" .1.gz)
  [[ $(whatis -M "$index" "$base" 2>&1) == "$base (1)"* && $(man -w -M "$index" "$base") == */$base.1.gz ]] \
    && ok "man and whatis $base find its page" || fail "$base: $(whatis -M "$index" "$base" 2>&1)"
done
# Every option a program's --help names is in its page, so the pages keep up with the programs.
# (The window programs answer --help before they need a display.)
help_of() { env -i PATH=/var/empty HOME="$work" "$1" --help; }
for program in dctlab dctlab-explorer dctlab-cli rar rk bzip; do
  page=$man1/$program.1.gz
  [[ $program == dctlab* ]] || page=$man1/dctlab-$program.1.gz
  text=$(zcat "$page" | sed 's/\\-/-/g')
  missing=()
  while read -r option; do
    grep -qF -- "$option" <<<"$text" || missing+=("$option")
  done < <(help_of "$usr/lib/dctlab/$program" | grep -oE '^ +-[^ ]+(, -[^ ]+)?' \
    | tr ',' '\n' | tr -d ' ' | sed 's/\.\..*//; s/<.*//' | sort -u)
  ((${#missing[@]} == 0)) && ok "the page of $program names its options" \
    || fail "the page of $program lacks ${missing[*]}"
done
# The pages name the folder the programs are in under the prefix given when installing.
other=$work/other
DESTDIR=$other cmake --install "$build" --prefix /opt/dctlab >"$work/install-other.log" 2>&1 \
  || fail "cmake --install --prefix /opt/dctlab"
pages=$(zcat "$other"/opt/dctlab/share/man/man1/*.1.gz)
grep -c '/opt/dctlab/lib/dctlab' <<<"$pages" >/dev/null && ! grep -c '/usr/lib/dctlab' <<<"$pages" >/dev/null \
  && ok "the pages name the install prefix" || fail "the pages do not name /opt/dctlab/lib/dctlab"

# The Debian package.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/package/dctlab_*_amd64.deb 2>/dev/null)
if [[ -n $deb ]]; then
  ok "built $(basename "$deb")"
  lintian "$deb" >"$work/lintian.log" 2>&1
  cat "$work/lintian.log"
  grep -qE '^(E|W):' "$work/lintian.log" && fail "lintian: $(cat "$work/lintian.log")" \
    || ok "lintian reports no error and no warning"
  listing=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +\.\//, ""); print }' \
    | sed 's/ *$//')
  problems=$(layout "$listing")
  [[ -z $problems ]] && ok "package layout" || fail "package layout: $problems"
  [[ -n $(dpkg-deb -f "$deb" Homepage) ]] && ok "Homepage field" || fail "no Homepage field"
  [[ $(dpkg-deb -f "$deb" Depends) == *libqt6core6* ]] && ok "dependencies from the binaries" \
    || fail "dependencies: $(dpkg-deb -f "$deb" Depends)"
fi

echo "$failures failed"
((failures == 0))
