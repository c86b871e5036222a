#!/usr/bin/env bash
# One MP3 (lame, 192 kbit/s CBR, stereo, 44.1 kHz) to 16-bit WAV:
# quaverly-cli against ffmpeg decoding the same file.
# Usage: bench/mp3_to_wav.sh [SECONDS] [RUNS]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_OF_AUDIO=${1:-180}
RUNS=${2:-5}
bench_require sox lame ffmpeg "$QUAVERLY_CLI"

bench_workdir
WORK=$BENCH_TMP
make_wav "$WORK/music.wav" "$SECONDS_OF_AUDIO"
lame --quiet -b 192 "$WORK/music.wav" "$WORK/music.mp3"
mkdir -p "$WORK/q"
echo "mp3_to_wav: ${SECONDS_OF_AUDIO} s of stereo MP3, $RUNS alternating runs"
BENCH_A=("$QUAVERLY_CLI" convert --to wav --existing overwrite --quiet --out "$WORK/q" "$WORK/music.mp3")
BENCH_B=(ffmpeg -nostdin -loglevel error -y -i "$WORK/music.mp3" -c:a pcm_s16le "$WORK/ffmpeg.wav")
compare_alternating "$RUNS" quaverly ffmpeg
