#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
# Usage: ./test.sh            plain build in build/
#        ./test.sh --sanitize AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")"

need=()
# ca-certificates: real DER certificates for the tests of real schemas;
# python3: its XML parser checks the XER documents;
# pkg-config: the test of the installed package builds a host with it;
# python3-dev, pybind11-dev, python3-pytest: the Python module and its tests;
# python3-pyparsing: the vendored peer that the differential fuzz test runs.
for pkg in g++ cmake ninja-build libgmp-dev libgtest-dev libgmock-dev libbenchmark-dev ca-certificates pkg-config python3 \
           python3-dev pybind11-dev python3-pytest python3-pyparsing; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

# A locale with a decimal comma, for the tests that numbers ignore the
# process locale (they are skipped where none can be had).
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "installing: the de_DE.UTF-8 locale (for the locale tests)"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  { dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q "install ok installed" ||
      { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq locales; }; } &&
    $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen && $SUDO locale-gen >/dev/null ||
    echo "no de_DE.UTF-8 locale: the locale tests will be skipped"
fi

# Headless Chromium and Python for the test of dump's web page, in the plain
# build only; that test is skipped where they cannot be installed.
if [ "${1:-}" != "--sanitize" ] && ! { command -v chromium && command -v python3; } >/dev/null; then
  echo "installing: chromium python3 (for the browser test)"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq \
      --no-install-recommends chromium python3; } || echo "no chromium: the browser test will be skipped"
fi

build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags+=(-DTESSEL_SANITIZE=ON -DTESSEL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi

cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$build" -j"$(nproc)" --output-on-failure
