#!/usr/bin/env bash
# Sets everything up, builds, and starts the application.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/build.sh
if [[ -x build/KivVeskVoice/KivVoice ]]; then
  exec build/KivVeskVoice/KivVoice "$@"
fi
echo "KivVoice: the libraries are built and tested (bash scripts/test.sh); the application program itself is not built yet."
