#!/usr/bin/env bash
# Sets up the machine, builds the pinned inference libraries once into a cache outside the
# clone, then configures and builds the project into build/.
#
#   KIV_BUILD_TARGETS  only these targets (space-separated; default: everything)
#   KIV_BUILD_LOG      a file that takes every line of the set-up and the build; only a failure
#                      is shown, with the end of the log (default: everything on the terminal)
#   KIV_JOBS           parallel jobs (default: all cores)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [[ -n "${KIV_BUILD_LOG:-}" ]]; then
  mkdir -p "$(dirname "$KIV_BUILD_LOG")"
  : >"$KIV_BUILD_LOG"
  if ! KIV_BUILD_LOG= bash "$root/scripts/build.sh" "$@" >>"$KIV_BUILD_LOG" 2>&1; then
    echo "The build failed; the end of its log ($KIV_BUILD_LOG):" >&2
    tail -n 40 "$KIV_BUILD_LOG" >&2
    exit 1
  fi
  exit 0
fi

bash scripts/setup.sh
extra=()
if [[ -f scripts/deps.sh ]]; then
  # deps.sh prints the CMake prefix of the cached llama.cpp and whisper.cpp build.
  prefix=$(bash scripts/deps.sh)
  extra+=("-DCMAKE_PREFIX_PATH=$prefix")
fi

jobs=${KIV_JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=${KIV_BUILD_TYPE:-RelWithDebInfo} "${extra[@]}" "$@"
targets=()
for target in ${KIV_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build build -j "$jobs" "${targets[@]}"
