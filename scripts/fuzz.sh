#!/usr/bin/env bash
# Builds the bridge decoder fuzzer with clang, libFuzzer and AddressSanitizer into build-fuzz/
# and runs it for the given number of seconds (default 60), starting from the committed corpus.
# New inputs it finds go to build-fuzz/corpus/; copy a small, telling one into
# inputbridge/fuzz/corpus/ to keep it. A crash leaves its input in build-fuzz/ and fails.
#   usage: bash scripts/fuzz.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-60}

# Debian 12's default clang (14) cannot compile the standard library's <expected>; 19 can.
bash scripts/setup.sh clang-19 libclang-rt-19-dev

jobs=${KIV_JOBS:-4}
flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DKIV_FUZZ=ON -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF -DKIV_WITH_INFERENCE=OFF
cmake --build build-fuzz -j "$jobs" --target inputbridge_fuzzer

mkdir -p build-fuzz/corpus
cd build-fuzz
./inputbridge/inputbridge_fuzzer -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
  corpus "$root/inputbridge/fuzz/corpus"
