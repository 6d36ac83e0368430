#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a
# number of seconds (default 10), on a scratch copy of the seed corpus.
# Usage: ./fuzz.sh [SECONDS] [TARGET...]
# A finding stops the run with a non-zero status; the input is left in
# build-fuzz/findings/ as crash-*, leak-*, timeout-* or oom-*.
set -euo pipefail
cd "$(dirname "$0")"

need=()
for pkg in clang libclang-rt-dev cmake ninja-build libgmp-dev; do
  # libFuzzer comes with clang's run-time libraries (libclang-rt-dev, or
  # libclang-rt-NN-dev / libclang-common-NN-dev on older releases).
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" && continue
  if [ "$pkg" = libclang-rt-dev ] && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    continue
  fi
  need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

seconds=${1:-10}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(fuzz_meta fuzz_ber fuzz_per fuzz_diff fuzz_jer fuzz_oer fuzz_xer fuzz_avn fuzz_compile)

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DTESSEL_FUZZ=ON -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g0" >/dev/null
cmake --build "$build" --target fuzz_all -j"$(nproc)"

mkdir -p "$build/findings"
for t in "${targets[@]}"; do
  # Inputs that once failed are replayed first: a regression fails the run.
  regressions=(tests/fixtures/regressions/"$t"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "== $t: replaying ${#regressions[@]} regression input(s)"
    "$build/fuzz/$t" -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=256 "${regressions[@]}"
  fi
  work="$build/corpus/$t"
  mkdir -p "$work"
  cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  echo "== $t for ${seconds}s"
  # -malloc_limit_mb: a single allocation beyond what a small input can
  # justify is a finding; the decoders allocate in proportion to what they read.
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" "$work"
done
