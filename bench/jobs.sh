#!/usr/bin/env bash
# A batch of 8 WAV files (stereo, 44.1 kHz, 16-bit) to MP3 and to Ogg Vorbis
# with `quaverly-cli convert --jobs 1` against `--jobs 2`: the median time of
# each, the speed-up (time of --jobs 1 / time of --jobs 2) and peak memory,
# beside the peak memory of one file alone. The same batch through the
# reference encoder (lame; oggenc with hard rate limits, as the converter
# gives libvorbis), one process at a time against two at a time, shows how
# far this machine lets two encoders scale in the same minutes: on a shared
# machine that figure moves from run to run.
# Usage: bench/jobs.sh [SECONDS=300] [RUNS=3]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_OF_AUDIO=${1:-300}
RUNS=${2:-3}
FILES=8
bench_require sox lame oggenc "$QUAVERLY_CLI"

# reference_one FORMAT OUTDIR SOURCE: the reference encoder on one file.
reference_one() {
  local out
  out=$2/$(basename "${3%.wav}").$1
  case $1 in
    mp3) lame --quiet -b 192 "$3" "$out" ;;
    ogg) oggenc --quiet --managed -m 32 -b 128 -M 128 -o "$out" "$3" ;;
  esac
}
# reference_batch FORMAT AT_ONCE OUTDIR SOURCE...: every source, AT_ONCE
# processes at a time.
reference_batch() {
  local format=$1 atOnce=$2 out=$3
  shift 3
  printf '%s\0' "$@" | xargs -0 -P "$atOnce" -n 1 bash -c 'reference_one "$@"' _ "$format" "$out"
}
export -f reference_one reference_batch

bench_workdir
WORK=$BENCH_TMP
export XDG_CONFIG_HOME=$WORK/config  # the user's saved settings stay out of it
make_wav "$WORK/track1.wav" "$SECONDS_OF_AUDIO"
sources=("$WORK/track1.wav")
for ((i = 2; i <= FILES; i++)); do
  cp "$WORK/track1.wav" "$WORK/track$i.wav"
  sources+=("$WORK/track$i.wav")
done
mkdir -p "$WORK/one" "$WORK/two" "$WORK/single" "$WORK/ref1" "$WORK/ref2"
echo "jobs: $FILES files of ${SECONDS_OF_AUDIO} s, $RUNS alternating runs, $(nproc) cores"

for format in mp3 ogg; do
  # MP3 at 192 kbit/s; Ogg between 32 and 128 kbit/s (nominal 128), as the reference.
  rates=(--bitrate 192)
  [ "$format" = ogg ] && rates=(--ogg-min 32 --ogg-max 128)
  common=("$QUAVERLY_CLI" convert --to "$format" "${rates[@]}" --existing overwrite --quiet)
  run_measured single "${common[@]}" --jobs 1 --out "$WORK/single" "${sources[0]}"
  echo "$format: one file alone: ${single% *} s, peak ${single#* } KiB"
  BENCH_A=("${common[@]}" --jobs 1 --out "$WORK/one" "${sources[@]}")
  BENCH_B=("${common[@]}" --jobs 2 --out "$WORK/two" "${sources[@]}")
  compare_alternating "$RUNS" "$format-j1" "$format-j2"
  ours=$BENCH_RATIO
  BENCH_A=(bash -c 'reference_batch "$@"' _ "$format" 1 "$WORK/ref1" "${sources[@]}")
  BENCH_B=(bash -c 'reference_batch "$@"' _ "$format" 2 "$WORK/ref2" "${sources[@]}")
  compare_alternating "$RUNS" "$format-ref-p1" "$format-ref-p2"
  echo "$format: --jobs 2 speed-up $ours; two reference processes at a time $BENCH_RATIO"
done
