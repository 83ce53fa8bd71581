#!/usr/bin/env bash
# Compares two builds of the inference libraries on bench_whisper_cpu: this build's (the CPU
# modules chosen at run time) and another prefix of scripts/deps.sh's making, such as a static
# GGML_NATIVE=OFF one. The benchmark is built against the other prefix here, both programs run
# in turn, the order swapped every round, 1-thread runs pinned to one core and 4-thread runs to
# four; the table gives the medians and each model's speed-up (new over old, with its range over
# the rounds, and the ratio of the best rounds), and the load average before and after.
# Inference threads spin at their barriers, so a run that shares its cores with other work
# crawls: on a busy machine give the runs priority (KIV_COMPARE_NICE=-10, as root).
#
#   bench/compare-cpu-builds.sh OLD_PREFIX [ROUNDS]
#   KIV_BUILD_DIR        this build (default: build/)
#   KIV_COMPARE_THREADS  the thread counts to run (default: "1 4")
#   KIV_COMPARE_NICE     the runs' niceness (default: 0)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old_prefix=${1:?usage: compare-cpu-builds.sh OLD_PREFIX [ROUNDS]}
rounds=${2:-3}
build=${KIV_BUILD_DIR:-$root/build}
new_bench=$build/bench/bench_whisper_cpu
[[ -x $new_bench ]] || { echo "compare: build bench_whisper_cpu first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kiv-cpu-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
old_bench=$work/bench_whisper_cpu_old
libs=()
for name in whisper ggml ggml-cpu ggml-base; do
  [[ -f $old_prefix/lib/lib$name.a ]] && libs+=("$old_prefix/lib/lib$name.a")
done
(( ${#libs[@]} == 4 )) || { echo "compare: $old_prefix holds no static build" >&2; exit 1; }
c++ -std=c++23 -O2 -DNDEBUG -I"$root" -I"$old_prefix/include" \
  "$root/bench/WhisperCpuBench.cpp" "$root/speechruntime/tests/WhisperTestModel.cpp" \
  "${libs[@]}" -lbenchmark -lbenchmark_main -lpthread -ldl -lm -o "$old_bench"

# The models are written once and shared by both programs; the quantizer is this build's.
models=${KIV_BENCH_WHISPER_MODELS:-$work/models}
export KIV_BENCH_WHISPER_MODELS=$models
new_prefix=$(sed -n 's/^KivInference_PREFIX:INTERNAL=//p' "$build/CMakeCache.txt")
export KIV_WHISPER_QUANTIZE=${KIV_WHISPER_QUANTIZE:-$new_prefix/tools/kiv-whisper-quantize}

cores=$(nproc)
niceness=${KIV_COMPARE_NICE:-0}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq 1 "$rounds"); do
  order=(old new)
  (( round % 2 == 0 )) && order=(new old)
  for which in "${order[@]}"; do
    program=$new_bench
    [[ $which == old ]] && program=$old_bench
    for threads in ${KIV_COMPARE_THREADS:-1 4}; do
      nice -n "$niceness" taskset -c "$((cores - threads))-$((cores - 1))" "$program" \
        --benchmark_filter="threads:$threads/" --benchmark_format=json >"$work/$which-$threads-$round.json" 2>/dev/null
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work" "$load_before" "$load_after" <<'PY'
import json, statistics, sys, glob, os
work, before, after = sys.argv[1], sys.argv[2], sys.argv[3]
times = {}  # (name, which) -> {round: ms}
for path in sorted(glob.glob(os.path.join(work, "*.json"))):
    which, threads, rnd = os.path.basename(path)[:-5].split("-")
    try:
        data = json.load(open(path))
    except ValueError:
        continue  # a run still going
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        name = b["name"].split("/iterations")[0]
        times.setdefault((name, which), {})[rnd] = b["real_time"]
names = sorted({n for n, _ in times}, key=lambda n: (n.split("/")[2], n.split("/")[1], n.split("/")[0]))
print(f"{'benchmark':44} {'old ms':>8} {'new ms':>8} {'speed-up':>8} {'rounds':>11} {'best':>6}")
for name in names:
    old, new = times.get((name, "old"), {}), times.get((name, "new"), {})
    rounds = sorted(set(old) & set(new))
    if not rounds:
        continue
    o = [old[r] for r in rounds]
    n = [new[r] for r in rounds]
    ratios = sorted(a / b for a, b in zip(o, n))
    print(f"{name:44} {statistics.median(o):8.0f} {statistics.median(n):8.0f} "
          f"{statistics.median(o) / statistics.median(n):7.2f}x {ratios[0]:5.2f}-{ratios[-1]:<5.2f} {min(o) / min(n):5.2f}x")
print(f"load average before: {before}; after: {after}")
PY
