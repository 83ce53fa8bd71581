#!/usr/bin/env bash
# Takes the README's two pictures from the real program and puts them into docs/images/: the main
# window once the program is ready, and the overlay while a dictation listens. The scene is the
# desktop tests' own (app_desktop_tests): a private Xvfb with the session and accessibility
# buses, a private PulseAudio server, the generated Whisper model, right Ctrl held through XTest
# while espeak-ng speaks into the microphone. Nothing of the user's desktop is touched.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

echo "Building the desktop scene (the log is build/screenshots-build.log)..."
KIV_BUILD_TARGETS="KivVoice app_desktop_tests" KIV_BUILD_LOG="$root/build/screenshots-build.log" bash scripts/build.sh "$@"

pictures=build/KivVeskVoice/KivVeskVoiceApp/screenshots
rm -f "$pictures"/guide-*.png
# The scene starts its own servers and keeps what they write in a folder of its own.
ctest --test-dir build -R '^GuidePicturesOnDesktopTest\.' --output-on-failure --timeout 600

mkdir -p docs/images
cp "$pictures/guide-main-window.png" docs/images/main-window.png
cp "$pictures/guide-overlay-dictation.png" docs/images/overlay-dictation.png
echo "Saved docs/images/main-window.png and docs/images/overlay-dictation.png"
