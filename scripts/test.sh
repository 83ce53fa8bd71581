#!/usr/bin/env bash
# Sets everything up, builds, and runs every test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/build.sh
# Every include points down the layer order; a folder that reaches up fails here at once.
python3 scripts/check-layers.py
jobs=${KIV_JOBS:-$(nproc)}
# The desktop scenes drive real X servers and a window manager; with every suite running at once
# a loaded machine can delay them past their waits. Tests that failed run once more, alone, and
# the run fails only if one fails again; the first failure stays in the log.
if ! ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600; then
  echo "Running the failed tests once more, one at a time"
  ctest --test-dir build --output-on-failure --rerun-failed --timeout 600
fi
# Every fuzz target runs briefly on its committed corpus under the sanitizers, so that a known
# input that crashes, or a reader that now crashes on a near one, fails the run.
bash scripts/fuzz.sh all "${KIV_FUZZ_SECONDS:-3}"
