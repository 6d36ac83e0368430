#!/bin/sh
# Builds the Debian package with CPack, checks its run-time dependencies,
# unpacks it and runs the packaged command, which must load the packaged
# plug-in. Exits 77 (skipped) where the Debian tools are missing.
# Usage: deb_test.sh BUILD_DIR
set -eu
build=$1
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not found: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >/dev/null)
deb=$(ls "$tmp"/out/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for pkg in libgmp10 libstdc++6 libc6; do
  echo "$depends" | grep -q "$pkg" || { echo "missing dependency: $pkg"; exit 1; }
done
dpkg-deb -c "$deb" >"$tmp/contents"
for f in usr/bin/tessel usr/share/man/man1/tessel.1 "usr/lib/.*libtessel.so" "usr/lib/.*cmake/tessel/tesselConfig.cmake" \
         "usr/lib/.*pkgconfig/tessel.pc" usr/include/tessel/tessel.hpp; do
  grep -q "\./$f\$" "$tmp/contents" || { echo "not packaged: $f"; exit 1; }
done

dpkg-deb -x "$deb" "$tmp/root"
out=$(LD_DEBUG=files "$tmp/root/usr/bin/tessel" value 1 --to der --hex 2>"$tmp/ld.log")
echo "$out" | grep -q "^60"
grep -q "file=$tmp/root/usr/.*libtessel.so .*dynamically loaded" "$tmp/ld.log" ||
  { echo "the packaged command did not load the packaged plug-in"; grep libtessel "$tmp/ld.log"; exit 1; }
echo "$(basename "$deb"): ok"
