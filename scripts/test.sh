#!/usr/bin/env bash
# Sets everything up, builds, and runs every test suite. Every line of every phase goes to
# build/test.log (KIV_TEST_LOG names another file); the terminal shows one line per phase, the
# tests' summary, and, when a phase fails, the end of that phase's lines with the log's path.
# At the end, even after a failure, it prints how long each phase took, so that every log shows
# where the time went.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

log=${KIV_TEST_LOG:-$root/build/test.log}
mkdir -p "$(dirname "$log")"
: >"$log"
echo "Setting up, building and testing KivVoice; every line goes to $log"

phase_names=()
phase_seconds=()
run_start=$SECONDS
current_phase=
current_start=0
current_line=0
# A failing command ends the script here (set -e holds inside the phase too); the phase that was
# running is then printed as failed, with the end of its lines.
phase() {
  current_phase=$1
  current_start=$SECONDS
  current_line=$(wc -l <"$log")
  shift
  echo "== $current_phase" >>"$log"
  printf '%s...\n' "$current_phase"
  "$@" >>"$log" 2>&1
  phase_names+=("$current_phase")
  phase_seconds+=($((SECONDS - current_start)))
  current_phase=
}
print_phases() {
  local i total=$((SECONDS - run_start))
  if [[ -n "$current_phase" ]]; then
    echo "The phase \"$current_phase\" failed; the last of its lines (all of them are in $log):"
    tail -n +"$((current_line + 1))" "$log" | tail -n 150
    echo
    phase_names+=("$current_phase (failed)")
    phase_seconds+=($((SECONDS - current_start)))
  fi
  echo "Time by phase:"
  for i in "${!phase_names[@]}"; do
    printf '  %-28s %4d:%02d\n' "${phase_names[$i]}" $((phase_seconds[i] / 60)) $((phase_seconds[i] % 60))
  done
  printf '  %-28s %4d:%02d\n' total $((total / 60)) $((total % 60))
}
trap print_phases EXIT

# The set-up and the inference libraries first, each on its own, so that they are timed apart
# from the project's build (build.sh finds them done).
phase "set-up" bash scripts/setup.sh
phase "inference libraries" bash scripts/deps.sh
# In CI nobody reads debug information, and the benchmarks are only checked to build: without
# either the build takes about a quarter less time and the tests run the same code.
build_options=()
if [[ "${CI:-}" == true ]]; then
  build_options+=(-DKIV_DEBUG_INFO=OFF -DKIV_OPTIMIZED_BENCH=OFF)
fi
phase "build" bash scripts/build.sh "${build_options[@]}"
# Every include points down the layer order; a folder that reaches up fails here at once.
phase "layer check" python3 scripts/check-layers.py
jobs=${KIV_JOBS:-$(nproc)}
# The desktop scenes drive real X servers and a window manager; with every suite running at once
# a loaded machine can delay them past their waits. Tests that failed run once more, alone, and
# the run fails only if one fails again; the first failure stays in the log.
run_tests() {
  if ! ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600; then
    echo "Running the failed tests once more, one at a time"
    ctest --test-dir build --output-on-failure --rerun-failed --timeout 600
  fi
}
phase "tests" run_tests
# The tests' own summary ("100% tests passed, 0 tests failed out of …"), and any rerun's.
grep -E 'tests passed|tests failed out of|once more' "$log" || true
# Every fuzz target runs briefly on its committed corpus under the sanitizers, so that a known
# input that crashes, or a reader that now crashes on a near one, fails the run.
phase "fuzz set-up" bash scripts/setup.sh clang-19 libclang-rt-19-dev
phase "fuzz build" bash scripts/fuzz.sh build
phase "fuzz runs" bash scripts/fuzz.sh all "${KIV_FUZZ_SECONDS:-3}"
