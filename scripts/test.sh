#!/usr/bin/env bash
# Sets everything up, builds, and runs every test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/build.sh
jobs=${KIV_JOBS:-$(nproc)}
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
