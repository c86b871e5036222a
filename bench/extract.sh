#!/usr/bin/env bash
# Track extraction from the virtual drive (no per-sector delay): a 10-minute
# track in both modes, as a multiple of real time, with the peak memory; a
# 2-minute track beside it shows that memory does not grow with the track.
# Speeds are given for the wall-clock time and for the processor time
# (user + system), which a busy machine does not inflate.
# Usage: bench/extract.sh [RUNS=3]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
RUNS=${1:-3}
MKDISC=$BENCH_BUILD/bin/quaverly-mkdisc
bench_require "$QUAVERLY_CLI" "$MKDISC"

bench_workdir
WORK=$BENCH_TMP
# Track 1: 10 minutes (45,000 sectors); track 2: 2 minutes.
"$MKDISC" --out "$WORK/disc.cue" --tracks 45000,9000
mkdir -p "$WORK/config/Ondrel/Brondel"
printf '[Debug]\nDebugCDRip=0\n[VirtualDrive]\nImage=%s\n' "$WORK/disc.cue" >"$WORK/config/Ondrel/Brondel/Brondel.ini"
export XDG_CONFIG_HOME=$WORK/config

echo "extract: 10-minute and 2-minute tracks of a virtual disc, median of $RUNS runs"
for mode in jitter secure; do
  for track in 1 2; do
    seconds=$([ "$track" = 1 ] && echo 600 || echo 120)
    walls=() cpus=() peak=0
    for ((i = 0; i < RUNS; i++)); do
      /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" \
        "$QUAVERLY_CLI" cd extract --overwrite --mode "$mode" --track "$track" "$WORK/out.wav" >/dev/null
      read -r wall user sys rss <"$WORK/time"
      walls+=("$wall")
      cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')")
      ((rss > peak)) && peak=$rss
    done
    wall=$(printf '%s\n' "${walls[@]}" | median)
    cpu=$(printf '%s\n' "${cpus[@]}" | median)
    awk -v mode="$mode" -v s="$seconds" -v w="$wall" -v c="$cpu" -v p="$peak" 'BEGIN {
      printf "%-6s %3d s of audio: wall %6.2f s = %5.0fx real time; cpu %6.2f s = %5.0fx; peak %6d KiB\n",
        mode, s, w, s / w, c, s / (c > 0 ? c : 0.01), p }'
  done
done
