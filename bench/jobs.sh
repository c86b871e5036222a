#!/usr/bin/env bash
# A batch of 8 WAV files (stereo, 44.1 kHz, 16-bit) to MP3 and to Ogg Vorbis
# with `quaverly-cli convert --jobs 1` against `--jobs 2`: the median time of
# each, the speed-up (time of --jobs 1 / time of --jobs 2) and peak memory,
# beside the peak memory of one file alone.
# Usage: bench/jobs.sh [SECONDS=300] [RUNS=3]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_OF_AUDIO=${1:-300}
RUNS=${2:-3}
FILES=8
bench_require sox "$QUAVERLY_CLI"

bench_workdir
WORK=$BENCH_TMP
make_wav "$WORK/track1.wav" "$SECONDS_OF_AUDIO"
sources=("$WORK/track1.wav")
for ((i = 2; i <= FILES; i++)); do
  cp "$WORK/track1.wav" "$WORK/track$i.wav"
  sources+=("$WORK/track$i.wav")
done
mkdir -p "$WORK/one" "$WORK/two" "$WORK/single"
echo "jobs: $FILES files of ${SECONDS_OF_AUDIO} s, $RUNS alternating runs, $(nproc) cores"

for format in mp3 ogg; do
  common=("$QUAVERLY_CLI" convert --to "$format" --bitrate 192 --existing overwrite --quiet)
  run_measured single "${common[@]}" --jobs 1 --out "$WORK/single" "${sources[0]}"
  echo "$format: one file alone: ${single% *} s, peak ${single#* } KiB"
  BENCH_A=("${common[@]}" --jobs 1 --out "$WORK/one" "${sources[@]}")
  BENCH_B=("${common[@]}" --jobs 2 --out "$WORK/two" "${sources[@]}")
  compare_alternating "$RUNS" "$format-j1" "$format-j2"
done
