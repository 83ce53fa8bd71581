#!/usr/bin/env bash
# Builds the fuzz targets with clang 19, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ and runs one of them, or all one after the other, for the given number of
# seconds each (default 60), starting from the committed corpus. New inputs go to
# build-fuzz/corpus/<target>/; copy a small, telling one into the target's committed corpus to
# keep it. A crash or a slow input leaves its input in build-fuzz/findings/<target>/ and fails.
#   usage: bash scripts/fuzz.sh [target|all|list|build] [seconds] [libFuzzer options...]
# "build" builds every target and runs none.
# The readers of regular expressions run with the slow-input check: KIV_FUZZ_SLOW_MS (default
# 50 for a long run, off for a brief one under 30 s) is the most processor time one input may
# take.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
target=${1:-all}
# An old call named only the seconds.
if [[ "$target" =~ ^[0-9]+$ ]]; then
  set -- all "$@"
  target=all
fi
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : $# ))

# Debian 12's default clang (14) cannot compile the standard library's <expected>; 19 can.
bash scripts/setup.sh clang-19 libclang-rt-19-dev

jobs=${KIV_JOBS:-4}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Line tables are all a finding's stack needs (functions, files, lines, inlined frames included)
# and cost far less to compile than full debug information.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DKIV_FUZZ=ON -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF -DKIV_WITH_INFERENCE=OFF >/dev/null

# build-fuzz/fuzzers.txt: name, corpus, dictionary (or -), largest input, reads expressions (0/1).
mapfile -t entries < build-fuzz/fuzzers.txt
if [[ "$target" == list ]]; then
  for entry in "${entries[@]}"; do echo "${entry%% *}"; done
  exit 0
fi
if [[ "$target" == build ]]; then
  cmake --build build-fuzz -j "$jobs" --target kiv_fuzzers
  exit 0
fi
selected=()
for entry in "${entries[@]}"; do
  name=${entry%% *}
  if [[ "$target" == all || "$target" == "$name" ]]; then selected+=("$entry"); fi
done
if (( ${#selected[@]} == 0 )); then
  echo "no fuzz target named $target; see: bash scripts/fuzz.sh list" >&2
  exit 2
fi
if [[ "$target" == all ]]; then
  cmake --build build-fuzz -j "$jobs" --target kiv_fuzzers
else
  cmake --build build-fuzz -j "$jobs" --target "${target}_fuzzer"
fi

# Findings name their functions and lines.
if [[ -z "${ASAN_SYMBOLIZER_PATH:-}" ]] && command -v llvm-symbolizer >/dev/null 2>&1; then
  export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
fi

status=0
for entry in "${selected[@]}"; do
  read -r name corpus dictionary maxlen slow <<<"$entry"
  options=(-max_total_time="$seconds" -print_final_stats=1 -max_len="$maxlen" -timeout=10)
  [[ "$dictionary" != - ]] && options+=(-dict="$dictionary")
  slowms=0
  if (( slow )); then
    # The target itself holds each input to the milliseconds, in processor time; libFuzzer's
    # time-out (10 s, of the wall clock) is left to catch a hang, since a nice'd run on a busy
    # machine can wait a second for a processor.
    options+=(-report_slow_units=1)
    slowms=${KIV_FUZZ_SLOW_MS:-$(( seconds >= 30 ? 50 : 0 ))}
  fi
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/findings/$name"
  echo "== $name (${seconds} s)"
  if ! KIV_FUZZ_SLOW_MS=$slowms "build-fuzz/fuzzers/${name}_fuzzer" "${options[@]}" \
      -artifact_prefix="build-fuzz/findings/$name/" "$@" "build-fuzz/corpus/$name" "$corpus"; then
    echo "FAILED: $name (its input is in build-fuzz/findings/$name/)" >&2
    status=1
  fi
done
exit $status
