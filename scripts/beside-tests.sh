#!/usr/bin/env bash
# The work run by the test script beside the tests: first, when a third argument names a status
# file, the rest of the build (the test script builds only the programs of the tests that start
# the run), its end written there ("built" or "failed") for the tests that wait for it; then the
# work no test needs: the benchmarks' build (when asked: in CI they are left out of the main
# build), the fuzz targets' sanitizer build, and the brief fuzz runs on the committed corpora.
# Each step's seconds and name go, a line each, to the file named by the second argument.
#   usage: bash scripts/beside-tests.sh with-benchmarks|without-benchmarks TIMES_FILE [STATUS_FILE]
#   KIV_FUZZ_SECONDS  how long each fuzz target runs (default 3)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
times=$2
: >"$times"
jobs=${KIV_JOBS:-$(nproc)}

# The builds take a processor only when no test wants one (the idle scheduling class, or the
# lowest priority where that is refused), and the disk likewise: the tests that write and sync
# the user's files would wait behind a build's writes.
idle=(chrt --idle 0)
chrt --idle 0 true 2>/dev/null || idle=(nice -n 19)
ionice -c 3 true 2>/dev/null && idle=(ionice -c 3 "${idle[@]}")

step() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "$((SECONDS - start)) $name" >>"$times"
}
if [[ -n "${3:-}" ]]; then
  # The status is written whatever the end, so that the tests waiting for it never wait forever.
  echo "== rest of the build"
  rest_start=$SECONDS
  status=built
  "${idle[@]}" flock build/.build.lock cmake --build build -j "$jobs" || status=failed
  echo "$((SECONDS - rest_start)) rest of the build" >>"$times"
  echo "$status" >"$3"
  [[ "$status" == built ]]
fi
if [[ "$1" == with-benchmarks ]]; then
  # The install test builds in this folder too; the lock keeps the two builds apart.
  step "benchmarks" "${idle[@]}" flock build/.build.lock cmake --build build -j "$jobs" --target kiv_benchmarks
fi
step "fuzz set-up" bash scripts/setup.sh clang-19 libclang-rt-19-dev
# Each sanitizer compile takes about a gigabyte; four at once at most, as the fuzz script does.
step "fuzz build" "${idle[@]}" env KIV_JOBS=$(( jobs < 4 ? jobs : 4 )) bash scripts/fuzz.sh build
# Every fuzz target runs briefly on its committed corpus under the sanitizers, so that a known
# input that crashes, or a reader that now crashes on a near one, fails the run. Their time is
# the clock's, so they are not left only the processors' idle moments as the builds are; a lower
# priority still lets a desktop scene that wakes take its processor at once.
step "fuzz runs" nice -n 10 bash scripts/fuzz.sh all "${KIV_FUZZ_SECONDS:-3}"
