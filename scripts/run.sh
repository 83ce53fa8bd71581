#!/usr/bin/env bash
# Sets everything up, builds the program (and the input-method helper it carries), and starts
# it. The build's lines go to build/build.log and show only when it fails. Without a display it
# starts the program under a virtual X server of its own (xvfb-run -a).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

echo "Building KivVoice (the first time takes a while; the log is build/build.log)..."
KIV_BUILD_TARGETS="KivVoice" KIV_BUILD_LOG="$root/build/build.log" bash scripts/build.sh
app=build/KivVeskVoice/KivVoice.app/Contents/MacOS/KivVoice
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  cat <<MSG
KivVoice: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so it runs on an invisible virtual
display (xvfb-run): no window will appear on any screen. Stop it with Ctrl+C in this terminal.
To see it, run this command from a terminal of your desktop session.
MSG
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$app" "$@"
fi
exec "$app" "$@"
