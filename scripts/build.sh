#!/usr/bin/env bash
# Sets up the machine, builds the pinned inference libraries once into a cache outside the
# clone, then configures and builds the whole project into build/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
extra=()
if [[ -f scripts/deps.sh ]]; then
  # deps.sh prints the CMake prefix of the cached llama.cpp and whisper.cpp build.
  prefix=$(bash scripts/deps.sh)
  extra+=("-DCMAKE_PREFIX_PATH=$prefix")
fi

jobs=${KIV_JOBS:-$(nproc)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=${KIV_BUILD_TYPE:-RelWithDebInfo} "${extra[@]}" "$@"
cmake --build build -j "$jobs"
