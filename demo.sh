#!/usr/bin/env bash
# Sets up a fresh machine (installs missing Debian packages), builds the
# tessel command and runs it: by default `tessel demo`, which shows the
# built-in example record in every encoding and an annotated dump.
# Usage: ./demo.sh              build, then tessel demo
#        ./demo.sh ARGS...      build, then tessel ARGS... (for example: ./demo.sh info)
set -euo pipefail
cd "$(dirname "$0")"

need=()
for pkg in g++ cmake ninja-build libgmp-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >&2
fi

build=build-demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target tessel_cli -j"$(nproc)" >&2

if (($# == 0)); then
  set -- demo
fi
echo "+ $build/tessel $*" >&2
exec "$build/tessel" "$@"
