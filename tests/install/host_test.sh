#!/bin/sh
# Installs the build into a temporary prefix, checks it (check_installed),
# builds examples/host against the installed package (CMake package
# configuration, then pkg-config), and runs both builds and the installed
# command.
# Usage: host_test.sh BUILD_DIR SOURCE_DIR GENERATOR [COMPILER_LAUNCHER]
set -eu
build=$1 src=$2 generator=$3 launcher=${4:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

. "$(dirname "$0")/installed.sh"

cmake --install "$build" --prefix "$prefix" >/dev/null
check_installed "$prefix"

# CMake: find_package(tessel) from the prefix alone.
cmake -S "$src/examples/host" -B "$tmp/host" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
  ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} >/dev/null
cmake --build "$tmp/host" >/dev/null
# Without arguments the host loads the plug-in at the location that the
# package configuration gave it: the installed one.
out=$("$tmp/host/host")
echo "$out"
echo "$out" | grep -qx "decoded back: to=world times=3 urgent=TRUE"

# pkg-config: the same program built with the flags of tessel.pc.
pc=$(dirname "$(find "$prefix" -name tessel.pc)")
plugin=$(PKG_CONFIG_PATH=$pc pkg-config --variable=plugin tessel)
[ "$(realpath "$plugin")" = "$(realpath "$libtessel")" ] || { echo "pkg-config plugin=$plugin"; exit 1; }
# shellcheck disable=SC2046
${launcher} c++ -o "$tmp/host-pc" "$src/examples/host/host.cpp" \
  -DTESSEL_PLUGIN_LOCATION="\"$plugin\"" -DGREETING_META="\"$tmp/host/greeting.meta\"" \
  $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs tessel)
"$tmp/host-pc" | grep -qx "decoded back: to=world times=3 urgent=TRUE"

# The installed command finds the installed plug-in.
"$prefix/bin/tessel" value 1 --to der --hex | grep -q "^60"
echo "installed, built against and ran: ok"
