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
beside_names=()
beside_seconds=()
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
    printf '  %-40s %4d:%02d\n' "${phase_names[$i]}" $((phase_seconds[i] / 60)) $((phase_seconds[i] % 60))
  done
  for i in "${!beside_names[@]}"; do
    printf '  %-40s %4d:%02d  (beside the tests)\n' "${beside_names[$i]}" $((beside_seconds[i] / 60)) $((beside_seconds[i] % 60))
  done
  printf '  %-40s %4d:%02d\n' total $((total / 60)) $((total % 60))
}
trap print_phases EXIT

# The set-up and the inference libraries first, each on its own, so that they are timed apart
# from the project's build (build.sh finds them done).
phase "set-up" bash scripts/setup.sh
# In CI only two of the four CPU modules of the inference libraries are built: x64, which any
# processor loads, and the one this processor runs best (ggml loads the best one present). The
# others cannot run here, and each costs a full compile of the CPU code (about 90 s of the
# two-core run for the two left out). Every step that reads the libraries, here and in the
# scripts the tests start, inherits the choice and so finds the same cache.
if [[ "${CI:-}" == true && -z "${KIV_DEPS_CPU_VARIANTS:-}" ]]; then
  cpu_flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
  has_flags() { local flag; for flag; do [[ $cpu_flags == *" $flag "* ]] || return 1; done; }
  cpu_variants=x64
  if has_flags avx512f avx512bw avx512dq avx512vl avx512vbmi avx512_vnni; then
    cpu_variants+=" icelake"
  elif has_flags avx512f avx512bw avx512dq avx512vl; then
    cpu_variants+=" skylakex"
  elif has_flags avx2 fma f16c bmi2; then
    cpu_variants+=" haswell"
  fi
  export KIV_DEPS_CPU_VARIANTS=$cpu_variants
fi
phase "inference libraries" bash scripts/deps.sh
# In CI nobody reads debug information, and the benchmarks are only checked to build: without
# either the build takes about a quarter less time and the tests run the same code. The tests'
# own code is compiled at -O1 (the code under test keeps the build type's -O2), and the
# benchmarks are built beside the tests instead of before them.
build_options=()
benchmarks=without-benchmarks
if [[ "${CI:-}" == true ]]; then
  build_options+=(-DKIV_DEBUG_INFO=OFF -DKIV_OPTIMIZED_BENCH=OFF -DKIV_OPTIMIZED_TESTS=OFF
                  -DKIV_BENCH_IN_ALL=OFF
                  # A contact of its own, so that the tests see a set contact sent.
                  "-DKIV_USER_AGENT_CONTACT=https://ci.kivvoice.invalid/contact; ci@kivvoice.invalid")
  benchmarks=with-benchmarks
fi
# The tests that run alone and the desktop scenes (CTest's label "first") mostly wait for
# servers, windows and speech: only their programs are built here, and the rest of the build goes
# on beside them (see below), in the processor time they leave.
phase "build" env KIV_BUILD_TARGETS=kiv_first_tests bash scripts/build.sh "${build_options[@]}"
# Every include points down the layer order; a folder that reaches up fails here at once.
phase "layer check" python3 scripts/check-layers.py
jobs=${KIV_JOBS:-$(nproc)}

# The desktop scenes spend most of their time waiting for servers, windows and speech, so the
# processors are often idle while the tests run. The work no test needs (the benchmarks' build in
# CI, the fuzz targets' sanitizer build and their brief runs) runs beside the tests, its builds in
# the idle scheduling and disk classes, in a process group of its own so that an ended run ends
# it too.
beside_log=$root/build/beside-tests.log
beside_times=$root/build/beside-tests.times
rest_built=$root/build/rest-of-build.status
beside_pid=
start_work_beside_tests() {
  rm -f "$rest_built"
  KIV_JOBS=$jobs setsid bash scripts/beside-tests.sh "$benchmarks" "$beside_times" "$rest_built" \
    </dev/null >"$beside_log" 2>&1 &
  beside_pid=$!
}
# The rest of the build is the first work beside the tests; the other tests wait for it.
wait_for_the_rest_of_the_build() {
  while [[ ! -s "$rest_built" ]] && kill -0 "$beside_pid" 2>/dev/null; do
    sleep 2
  done
  if [[ $(<"$rest_built") != built ]]; then
    echo "The rest of the build failed; the end of its lines ($beside_log):"
    tail -n 60 "$beside_log"
    return 1
  fi
}
finish_work_beside_tests() {
  local status=0
  wait "$beside_pid" || status=$?
  beside_pid=
  cat "$beside_log"
  return $status
}
stop_work_beside_tests() {
  if [[ -n "$beside_pid" ]]; then
    kill -- "-$beside_pid" 2>/dev/null || true
  fi
}
# The rerun is only the last net: a test that passed only there failed once in this run, and is
# named after the summary (also when the rerun failed) so that it is looked into, not forgotten.
rerun_start=
print_passed_on_rerun() {
  [[ -n "$rerun_start" ]] || return 0
  local passed
  passed=$(tail -n +"$rerun_start" "$log" |
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+)( +# GetParam\(\) = .*)? \.+ +Passed.*/\1/p')
  rerun_start=
  [[ -n "$passed" ]] || return 0
  echo "Tests that passed only on their rerun (each failed once in this run, a fault to find; the first failure is in $log):"
  printf '  %s\n' $passed
}
trap 'stop_work_beside_tests; print_passed_on_rerun; print_phases' EXIT

# The desktop scenes drive real X servers and a window manager; with every suite running at once
# a loaded machine can delay them past their waits. Tests that failed run once more, alone, after
# the work beside them has ended, and the run fails only if one fails again; the first failure
# stays in the log.
# The tests run without a network: only loopback, so that no test can reach an outside address
# (a test checks that it is refused). The work beside them keeps the machine's network.
# The tests run in two turns, the first-labelled ones while the rest of the build goes on, then
# all others; the failures of both are kept for the rerun.
tests_failed=false
failed_list=$root/build/Testing/Temporary/LastTestsFailed.log
run_tests() {
  local first_failed=$root/build/first-tests-failed.log
  rm -f "$failed_list" "$first_failed"
  start_work_beside_tests
  bash scripts/without-network.sh ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 -L '^first$' ||
    tests_failed=true
  [[ ! -f "$failed_list" ]] || mv "$failed_list" "$first_failed"
  wait_for_the_rest_of_the_build
  bash scripts/without-network.sh ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 -LE '^first$' ||
    tests_failed=true
  # The first turn numbered the tests before the rest was built (a program not yet built counts
  # as one test there), so its failures are numbered anew from the whole list.
  if [[ -f "$first_failed" ]]; then
    ctest --test-dir build -N | sed -nE 's/^ *Test +#([0-9]+): (.*)$/\1:\2/p' |
      awk -F: 'NR == FNR { number[substr($0, index($0, ":") + 1)] = $1; next }
               { name = substr($0, index($0, ":") + 1); if (name in number) print number[name] ":" name }' \
        - "$first_failed" >>"$failed_list"
  fi
}
phase "tests" run_tests
phase "work beside the tests, rest" finish_work_beside_tests
# Their steps' own times, shown beside the phases (their time is within the tests' and the wait's).
while read -r seconds name; do
  beside_names+=("$name")
  beside_seconds+=("$seconds")
done <"$beside_times"
if $tests_failed; then
  rerun_start=$(($(wc -l <"$log") + 1))
  phase "tests that failed, once more" \
    bash scripts/without-network.sh ctest --test-dir build --output-on-failure --rerun-failed --timeout 600
fi
# The tests' own summary ("100% tests passed, 0 tests failed out of …"), and any rerun's.
grep -E 'tests passed|tests failed out of' "$log" || true
print_passed_on_rerun
