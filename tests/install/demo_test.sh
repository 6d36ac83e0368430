#!/bin/sh
# Builds the command alone in a folder of its own as ./demo.sh does (a
# Release build of tessel_cli, without tests and benchmarks), installs that
# folder into a temporary prefix, checks the prefix (check_installed) and runs
# the installed command on an example value of the README's tour.
# Usage: demo_test.sh SOURCE_DIR GENERATOR [COMPILER_LAUNCHER]
set -eu
src=$1 generator=$2 launcher=${3:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/installed.sh"
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

cmake -S "$src" -B "$tmp/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DTESSEL_BUILD_TESTS=OFF \
  -DTESSEL_BUILD_BENCH=OFF ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} >/dev/null
cmake --build "$tmp/build" --target tessel_cli -j "$jobs" >/dev/null
cmake --install "$tmp/build" --prefix "$tmp/prefix" >/dev/null
check_installed "$tmp/prefix" 8
"$tmp/prefix/bin/tessel" --version | grep -qx "tessel [0-9][0-9.]*" || fail "no version"
"$tmp/prefix/bin/tessel" convert PersonnelRecord --from jer --to der --out-hex \
  -i "$tmp/prefix/share/doc/tessel/examples/values/john.json" | grep -q "^608185" || fail "john.json does not convert"
echo "installed from a build of the command alone: ok"
