#!/usr/bin/env bash
# One WMA (wmav2 at 128 kbit/s, stereo, 44.1 kHz) to MP3 at 192 kbit/s CBR:
# quaverly-cli against ffmpeg decoding the same file and encoding with its
# libmp3lame at the same settings (joint stereo, quality 5).
# Usage: bench/wma_to_mp3.sh [SECONDS] [RUNS]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_OF_AUDIO=${1:-180}
RUNS=${2:-5}
bench_require sox ffmpeg "$QUAVERLY_CLI"

bench_workdir
WORK=$BENCH_TMP
make_wav "$WORK/music.wav" "$SECONDS_OF_AUDIO"
ffmpeg -nostdin -loglevel error -i "$WORK/music.wav" -c:a wmav2 -b:a 128k "$WORK/music.wma"
mkdir -p "$WORK/q"
echo "wma_to_mp3: ${SECONDS_OF_AUDIO} s of stereo WMA, $RUNS alternating runs"
BENCH_A=("$QUAVERLY_CLI" convert --to mp3 --bitrate 192 --existing overwrite --quiet --out "$WORK/q" "$WORK/music.wma")
BENCH_B=(ffmpeg -nostdin -loglevel error -y -i "$WORK/music.wma" -c:a libmp3lame -b:a 192k -joint_stereo 1
  -compression_level 5 "$WORK/ffmpeg.mp3")
compare_alternating "$RUNS" quaverly ffmpeg
