#!/usr/bin/env bash
# Dictates into real applications with the real program and prints what happened, one row per
# application: did the text arrive at the caret, by which route, the time from the key's release
# to the text, what the undo key did, whether a browser's password input was refused, whether
# the user's clipboard and primary selection came back, and what of them was left once the
# program had been ended by SIGTERM. Each application runs on a private
# desktop of its own (app_matrix_tests: Xvfb, the session and accessibility buses, PulseAudio,
# the generated Whisper model, espeak-ng speech); nothing of the user's desktop is touched.
#
#   bash scripts/application-matrix.sh              the applications CI runs
#   bash scripts/application-matrix.sh --by-hand    also KWrite, mousepad and LibreOffice Writer
#                                                   (installed by hand; too heavy for every run)
# Other arguments go to scripts/build.sh (CMake options).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

by_hand=0
build_arguments=()
for argument in "$@"; do
  if [[ "$argument" == --by-hand ]]; then by_hand=1; else build_arguments+=("$argument"); fi
done

echo "Building the program and the matrix (the log is build/application-matrix-build.log)..."
KIV_BUILD_TARGETS="KivVoice app_matrix_tests" KIV_BUILD_LOG="$root/build/application-matrix-build.log" \
  bash scripts/build.sh "${build_arguments[@]}"

tests=build/KivVeskVoice/KivVeskVoiceApp/app_matrix_tests
filter='*'
options=()
if ((by_hand)); then options+=(--gtest_also_run_disabled_tests); fi
mapfile -t cases < <("$tests" --gtest_list_tests "${options[@]}" --gtest_filter="$filter" |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')

logs=build/application-matrix
mkdir -p "$logs"
rows=()
failed=0
for case in "${cases[@]}"; do
  [[ "$case" == *DISABLED_* && $by_hand -eq 0 ]] && continue
  name=${case##*/}
  echo "Dictating into $name..."
  # One process per application: libatspi connects once per process.
  if ! timeout 400 "$tests" --gtest_filter="$case" "${options[@]}" >"$logs/$name.log" 2>&1; then
    failed=1
    echo "  failed; its output is $logs/$name.log"
  fi
  row=$(grep '^matrix-row|' "$logs/$name.log" | tail -n 1 || true)
  [[ -n "$row" ]] || row="matrix-row|$name|no|-|-|-|-|-|-|-"
  rows+=("$row")
done

echo
printf '%-24s %-8s %-26s %8s  %-10s %-10s %-22s %-9s %s\n' application arrived route "ms" undo password clipboard \
  answering "after quit"
for row in "${rows[@]}"; do
  IFS='|' read -r _ name arrived route ms undo password clipboard answering after_quit <<<"$row"
  printf '%-24s %-8s %-26s %8s  %-10s %-10s %-22s %-9s %s\n' "$name" "$arrived" "$route" "$ms" "$undo" "$password" \
    "$clipboard" "$answering" "$after_quit"
done
echo
echo "Pictures of each application with the dictated text: build/KivVeskVoice/KivVeskVoiceApp/screenshots/matrix-*.png"
exit "$failed"
