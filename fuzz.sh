#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and fuzzes them.
#
# Usage: ./fuzz.sh [SECONDS] [TARGET...]
#   Replays each target's regression inputs, then runs it for SECONDS
#   (default 10) on a scratch copy of its corpus, one target after the
#   other. A finding stops the run with a non-zero status; the input is left
#   in build-fuzz/findings/ as <target>-crash-*, -leak-*, -timeout-* or -oom-*.
#
# Usage: ./fuzz.sh --grow SECONDS [TARGET...]
#   Grows the kept corpus: runs every target for SECONDS at once (JOBS
#   processes at a time, default 8), going on after a finding, then merges
#   what they found into fuzz/corpus/<target>/ with -merge=1 (the seeds stay;
#   of the grown inputs, old and new, the fewest that reach every edge).
#   Every finding is left in build-fuzz/findings/; the status is non-zero
#   when there is a new one. A summary gives each target's runs, grown
#   inputs and findings.
set -euo pipefail
cd "$(dirname "$0")"

grow=false
if [ "${1:-}" = "--grow" ]; then
  grow=true
  shift
fi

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
((${#targets[@]})) || targets=(fuzz_meta fuzz_ber fuzz_per fuzz_diff fuzz_jer fuzz_oer fuzz_xer fuzz_avn fuzz_compile
                               fuzz_verbose)

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DTESSEL_FUZZ=ON -DTESSEL_BUILD_TESTS=OFF -DTESSEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g0" >/dev/null
cmake --build "$build" --target fuzz_all -j"${JOBS:-$(nproc)}"
mkdir -p "$build/findings"

# The longest input a target makes: PER fragments lengths from 16K on, so
# the targets with PER go past that; the others stay small and fast.
max_len() {
  case "$1" in
    fuzz_per|fuzz_diff|fuzz_verbose) echo 24000 ;;
    *) echo 4096 ;;
  esac
}
# -malloc_limit_mb: a single allocation beyond what a small input can
# justify is a finding; the decoders allocate in proportion to what they read.
limits=(-timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=256)

if ! $grow; then
  for t in "${targets[@]}"; do
    # Inputs that once failed are replayed first: a regression fails the run.
    regressions=(tests/fixtures/regressions/"$t"/*)
    if [ -e "${regressions[0]}" ]; then
      echo "== $t: replaying ${#regressions[@]} regression input(s)"
      "$build/fuzz/$t" "${limits[@]}" "${regressions[@]}"
    fi
    work="$build/corpus/$t"
    mkdir -p "$work"
    cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
    echo "== $t for ${seconds}s"
    "$build/fuzz/$t" -max_total_time="$seconds" "${limits[@]}" -max_len="$(max_len "$t")" -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t-" "$work"
  done
  exit 0
fi

# Growing: each target fuzzes into a fresh folder of its own, reading the
# kept corpus too; -fork=1 goes on after crashes, timeouts and OOMs.
grown="$build/grow"
rm -rf "$grown"
mkdir -p "$grown"
touch "$grown/start"
run() {
  local t=$1 dirs=("$grown/$1/new" fuzz/corpus/"$1")
  mkdir -p "$grown/$t/new"
  [ -d tests/fixtures/regressions/"$t" ] && dirs+=(tests/fixtures/regressions/"$t")
  "$build/fuzz/$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" \
    "${limits[@]}" -max_len="$(max_len "$t")" -artifact_prefix="$build/findings/$t-" \
    "${dirs[@]}" >"$grown/$t.log" 2>&1 || true
}
echo "== growing ${targets[*]} for ${seconds}s each, ${JOBS:-8} at a time"
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= ${JOBS:-8})); do wait -n || true; done
  run "$t" &
done
wait

echo "== merging into fuzz/corpus/"
# The kept corpus is minimised anew each time: the seeds (named by
# make_corpus), then the fewest inputs of the kept and the new ones that reach
# every edge they reach (-use_counters=0: how often an edge runs does not
# count). Grown inputs are named by the SHA-1 of their octets.
grown_in() { find "$1" -maxdepth 1 -type f -regextype egrep -regex '.*/[0-9a-f]{40}' ; }
status=0
printf '%-14s %12s %16s %9s\n' target runs "grown inputs" findings
for t in "${targets[@]}"; do
  kept="$grown/$t/kept"
  mkdir -p "$kept"
  find fuzz/corpus/"$t" -maxdepth 1 -type f -regextype egrep ! -regex '.*/[0-9a-f]{40}' -exec cp {} "$kept"/ \;
  before=$(grown_in fuzz/corpus/"$t" | wc -l)
  if "$build/fuzz/$t" -merge=1 -use_counters=0 "${limits[@]}" -max_len="$(max_len "$t")" "$kept" \
       fuzz/corpus/"$t" "$grown/$t/new" >"$grown/$t.merge.log" 2>&1; then
    grown_in fuzz/corpus/"$t" | xargs -r rm --
    grown_in "$kept" | xargs -r cp -t fuzz/corpus/"$t"/
  else
    echo "merging $t failed: see $grown/$t.merge.log"
    status=1
  fi
  after=$(grown_in fuzz/corpus/"$t" | wc -l)
  # The last status line of the fork's parent: "#RUNS: cov: ...".
  runs=$(grep -o '^#[0-9]*' "$grown/$t.log" | tail -1 | tr -d '#')
  found=$(find "$build/findings" -name "$t-*" -type f -newer "$grown/start" | wc -l)
  ((found == 0)) || status=1
  printf '%-14s %12s %16s %9s\n' "$t" "${runs:-?}" "$before -> $after" "$found"
done
echo "fuzz/corpus/: $(du -sb fuzz/corpus | cut -f1) octets in $(find fuzz/corpus -type f | wc -l) files"
exit $status
