# Helpers shared by the benchmarks. Sourced, not run.
set -euo pipefail
BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH_BUILD=${QUAVERLY_BUILD_DIR:-$BENCH_ROOT/build}
QUAVERLY_CLI=$BENCH_BUILD/bin/quaverly-cli

# bench_require PROGRAM...: stop with a message when one is missing.
bench_require() {
  local p
  for p in "$@"; do
    command -v "$p" >/dev/null || [ -x "$p" ] || { echo "benchmark needs $p" >&2; exit 1; }
  done
}

# bench_workdir: sets BENCH_TMP to a fresh folder removed when the script ends.
bench_workdir() {
  BENCH_TMP=$(mktemp -d "${TMPDIR:-/tmp}/quaverly-bench.XXXXXX")
  trap 'rm -rf "$BENCH_TMP"' EXIT
}

# make_wav PATH SECONDS [RATE] [CHANNELS] [BITS]: a sweep with a little
# noise, so that encoders cannot take shortcuts on silence or pure tones.
make_wav() {
  local path=$1 seconds=$2 rate=${3:-44100} channels=${4:-2} bits=${5:-16}
  sox -q -n -r "$rate" -c "$channels" -b "$bits" "$path" \
    synth "$seconds" sine 60-12000 synth "$seconds" pinknoise mix gain -6
}

# run_measured OUTVAR COMMAND...: runs once; sets OUTVAR to "seconds peakKiB".
run_measured() {
  local __out=$1 start end rss
  shift
  local mem
  mem=$(mktemp)
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$mem" "$@" >/dev/null
  end=$(date +%s%N)
  rss=$(tail -n 1 "$mem")
  rm -f "$mem"
  printf -v "$__out" '%s %s' "$(awk -v n=$((end - start)) 'BEGIN { printf "%.4f", n / 1e9 }')" "$rss"
}

# median: the median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# compare_alternating RUNS NAME_A NAME_B: runs the argument vectors in the
# arrays BENCH_A and BENCH_B in turn RUNS times (after one warm-up each), so
# that both sides see the same machine load, then prints each side's median
# time and peak memory and the time ratio A/B (also left in BENCH_RATIO).
compare_alternating() {
  local runs=$1 name_a=$2 name_b=$3 i m
  local -a times_a=() times_b=() mem_a=() mem_b=()
  "${BENCH_A[@]}" >/dev/null
  "${BENCH_B[@]}" >/dev/null
  for ((i = 0; i < runs; i++)); do
    run_measured m "${BENCH_A[@]}"
    times_a+=("${m% *}")
    mem_a+=("${m#* }")
    run_measured m "${BENCH_B[@]}"
    times_b+=("${m% *}")
    mem_b+=("${m#* }")
  done
  local med_a med_b peak_a peak_b
  med_a=$(printf '%s\n' "${times_a[@]}" | median)
  med_b=$(printf '%s\n' "${times_b[@]}" | median)
  peak_a=$(printf '%s\n' "${mem_a[@]}" | sort -n | tail -n 1)
  peak_b=$(printf '%s\n' "${mem_b[@]}" | sort -n | tail -n 1)
  printf '%-12s median %8.3f s  peak %7d KiB\n' "$name_a" "$med_a" "$peak_a"
  printf '%-12s median %8.3f s  peak %7d KiB\n' "$name_b" "$med_b" "$peak_b"
  BENCH_RATIO=$(awk -v a="$med_a" -v b="$med_b" 'BEGIN { printf "%.3f", a / b }')
  echo "time ratio $name_a/$name_b: $BENCH_RATIO"
}

# measure NAME COMMAND...: runs COMMAND $RUNS times (its output kept in
# $BENCH_TMP/run.txt) and prints the median wall time and the peak memory.
measure() {
  local name=$1 walls=() peak=0 i wall rss
  shift
  for ((i = 0; i < RUNS; i++)); do
    /usr/bin/time -f '%e %M' -o "$BENCH_TMP/time" "$@" >"$BENCH_TMP/run.txt" 2>&1
    read -r wall rss <"$BENCH_TMP/time"
    walls+=("$wall")
    ((rss > peak)) && peak=$rss
  done
  wall=$(printf '%s\n' "${walls[@]}" | median)
  awk -v n="$name" -v w="$wall" -v p="$peak" 'BEGIN { printf "%-40s wall %7.2f s  peak %7d KiB\n", n, w, p }'
}
