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
#   bash scripts/application-matrix.sh --by-hand    also KWrite, mousepad, LibreOffice Writer and Firefox's address bar
#                                                   (installed by hand; too heavy for every run)
#   bash scripts/application-matrix.sh --timing N   dictates N times into each application and
#                                                   prints p50/p95 of release to text, split into
#                                                   its parts, with the machine's load; also into
#                                                   gedit on a headless sway (app_wayland_tests,
#                                                   as nobody when run as root)
# Other arguments go to scripts/build.sh (CMake options). KIV_MATRIX_CPUS (such as 0-3) pins the
# runs to those processors with taskset.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

by_hand=0
timing=0
build_arguments=()
while (($#)); do
  case "$1" in
    --by-hand) by_hand=1 ;;
    --timing) timing=${2:?--timing takes the number of dictations}; shift ;;
    *) build_arguments+=("$1") ;;
  esac
  shift
done
pin=()
if [[ -n "${KIV_MATRIX_CPUS:-}" ]]; then pin=(taskset -c "$KIV_MATRIX_CPUS"); fi

targets="KivVoice app_matrix_tests"
if ((timing)); then targets+=" app_wayland_tests"; fi
echo "Building the program and the matrix (the log is build/application-matrix-build.log)..."
KIV_BUILD_TARGETS="$targets" KIV_BUILD_LOG="$root/build/application-matrix-build.log" \
  bash scripts/build.sh "${build_arguments[@]}"

tests=build/KivVeskVoice/KivVeskVoiceApp/app_matrix_tests
filter='*TheDictationArrives*'
if ((timing)); then filter='*RepeatedDictationTimes*'; fi
options=()
if ((by_hand)); then options+=(--gtest_also_run_disabled_tests); fi
mapfile -t cases < <("$tests" --gtest_list_tests "${options[@]}" --gtest_filter="$filter" |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')

logs=build/application-matrix
mkdir -p "$logs"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rows=()
ran=()
failed=0
for case in "${cases[@]}"; do
  [[ "$case" == *DISABLED_* && $by_hand -eq 0 ]] && continue
  ran+=("$case")
  name=${case##*/}
  echo "Dictating into $name..."
  # One process per application: libatspi connects once per process.
  if ! KIV_MATRIX_TIMING_RUNS=$timing timeout $((400 + timing * 30)) "${pin[@]}" "$tests" --gtest_filter="$case" \
      "${options[@]}" >"$logs/$name.log" 2>&1; then
    failed=1
    echo "  failed; its output is $logs/$name.log"
  fi
  row=$(grep '^matrix-row|' "$logs/$name.log" | tail -n 1 || true)
  [[ -n "$row" ]] || row="matrix-row|$name|no|-|-|-|-|-|-|-"
  rows+=("$row")
done

if ((timing)); then
  # gedit on sway: the Wayland scene's own case. sway refuses root, so root runs it as nobody,
  # as CTest does.
  wayland_case=GeditTimingOnWaylandTest.RepeatedDictationTimes
  echo "Dictating into gedit on sway..."
  if ! KIV_MATRIX_TIMING_RUNS=$timing KIV_UNPRIVILEGED_FOLDERS="$root/build/KivVoiceInputMethod/qa-tree" \
      timeout $((400 + timing * 30)) "${pin[@]}" testsupport/as-unprivileged-user.sh \
      build/KivVeskVoice/KivVeskVoiceApp/app_wayland_tests --gtest_filter="$wayland_case" >"$logs/gedit_sway.log" 2>&1; then
    failed=1
    echo "  failed; its output is $logs/gedit_sway.log"
  fi
  ran+=(gedit_sway)
  echo
  echo "Load average before and after: $load_before / $(cut -d' ' -f1-3 /proc/loadavg); processors: ${KIV_MATRIX_CPUS:-all}"
  printf '%-20s %-16s %8s %8s %6s\n' application part p50_ms p95_ms runs
  # Every case that ran, and only those: a case without timing lines (it failed early) prints none.
  for case in "${ran[@]}"; do
    { grep -h '^matrix-timing|' "$logs/${case##*/}.log" 2>/dev/null || true; } |
      while IFS='|' read -r _ name part p50 p95 runs; do
        printf '%-20s %-16s %8s %8s %6s\n' "$name" "$part" "$p50" "$p95" "$runs"
      done
  done
  exit "$failed"
fi

echo
printf '%-24s %-8s %-26s %8s  %-10s %-10s %-22s %-9s %s\n' application arrived route "ms" undo password clipboard \
  answering "after quit"
for row in "${rows[@]}"; do
  IFS='|' read -r _ name arrived route ms undo password clipboard answering after_quit <<<"$row"
  printf '%-24s %-8s %-26s %8s  %-10s %-10s %-22s %-9s %s\n' "$name" "$arrived" "$route" "$ms" "$undo" "$password" \
    "$clipboard" "$answering" "$after_quit"
done
echo
echo "Pictures of each application with the dictated text, and of the whole screen then: build/KivVeskVoice/KivVeskVoiceApp/screenshots/matrix-*.png"
exit "$failed"
