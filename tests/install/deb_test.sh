#!/bin/sh
# Builds the Debian package with CPack, checks its run-time dependencies, its
# maintainer, its size and its copyright file (Debian's machine-readable
# format, with the text of LICENSE), unpacks it, checks what it installs
# under /usr (check_installed) and runs the packaged command, which must load
# the packaged plug-in. Exits 77 (skipped) where the Debian tools are missing.
# Usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 src=$2
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not found: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/installed.sh"

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >/dev/null)
deb=$(ls "$tmp"/out/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for pkg in libgmp10 libstdc++6 libc6; do
  echo "$depends" | grep -q "$pkg" || fail "missing dependency: $pkg"
done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
echo "Maintainer: $maintainer"
echo "$maintainer" | grep -Eqx '[^<>]+ <[^<> ]+@[^<> ]+>' || fail "not a maintainer: $maintainer"
echo "$maintainer" | grep -qv "@localhost>" || fail "maintainer at localhost"
kb=$(du -k "$deb" | cut -f1)
echo "$(basename "$deb"): $kb kB"
[ "$kb" -le 6144 ] || fail "the package takes more than 6 MB"

dpkg-deb -c "$deb" >"$tmp/contents"
for f in usr/bin/tessel usr/share/man/man1/tessel.1 "usr/lib/.*libtessel.so" "usr/lib/.*cmake/tessel/tesselConfig.cmake" \
         "usr/lib/.*pkgconfig/tessel.pc" usr/include/tessel/tessel.hpp usr/share/doc/tessel/copyright; do
  grep -q "\./$f\$" "$tmp/contents" || fail "not packaged: $f"
done
dpkg-deb -x "$deb" "$tmp/root"
check_installed "$tmp/root/usr"

# The copyright file: its header, and the licence's text as LICENSE has it.
copyright=$tmp/root/usr/share/doc/tessel/copyright
head -1 "$copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "copyright: no Format line"
grep -qx "Files: \*" "$copyright" && grep -qx "License: MIT" "$copyright" &&
  grep -qx "Copyright: .* the tessel developers" "$copyright" || fail "copyright: no Files paragraph"
# The text follows the second "License: MIT", the stand-alone paragraph.
awk 'text { print } /^License: MIT$/ && ++n == 2 { text = 1 }' "$copyright" | sed -e 's/^ //' -e 's/^\.$//' >"$tmp/licence"
sed -n '/^Permission/,$p' "$src/LICENSE" | diff - "$tmp/licence" || fail "copyright: not the text of LICENSE"

out=$(LD_DEBUG=files "$tmp/root/usr/bin/tessel" value 1 --to der --hex 2>"$tmp/ld.log")
echo "$out" | grep -q "^60"
grep -q "file=$tmp/root/usr/.*libtessel.so .*dynamically loaded" "$tmp/ld.log" ||
  { echo "the packaged command did not load the packaged plug-in"; grep libtessel "$tmp/ld.log"; exit 1; }
echo "$(basename "$deb"): ok"
