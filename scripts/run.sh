#!/usr/bin/env bash
# Sets everything up, builds, and starts the application. Without a display it starts the
# program under a virtual X server of its own (xvfb-run -a).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/build.sh
app=build/KivVeskVoice/KivVoice.app/Contents/MacOS/KivVoice
if [[ -z "${DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "KivVoice: no display (DISPLAY is not set); starting it under a virtual X server with xvfb-run -a."
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$app" "$@"
fi
exec "$app" "$@"
