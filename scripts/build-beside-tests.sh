#!/usr/bin/env bash
# The builds that no test needs, run by the test script beside the tests: the benchmarks (when
# asked: in CI they are left out of the main build) and the fuzz targets' sanitizer build. Each
# step's seconds and name go, a line each, to the file named by the second argument.
#   usage: bash scripts/build-beside-tests.sh with-benchmarks|without-benchmarks TIMES_FILE
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
times=$2
: >"$times"
jobs=${KIV_JOBS:-$(nproc)}

step() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "$((SECONDS - start)) $name" >>"$times"
}
if [[ "$1" == with-benchmarks ]]; then
  # The install test builds in this folder too; the lock keeps the two builds apart.
  step "benchmarks" flock build/.build.lock cmake --build build -j "$jobs" --target kiv_benchmarks
fi
step "fuzz set-up" bash scripts/setup.sh clang-19 libclang-rt-19-dev
# Each sanitizer compile takes about a gigabyte; four at once at most, as the fuzz script does.
step "fuzz build" env KIV_JOBS=$(( jobs < 4 ? jobs : 4 )) bash scripts/fuzz.sh build
