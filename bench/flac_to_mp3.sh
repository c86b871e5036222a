#!/usr/bin/env bash
# One FLAC (stereo, 44.1 kHz, 16-bit) to MP3 through the media engine (a
# RIFF WAVE file of 128 kbit/s CBR frames) against ffmpeg doing the same:
# FLAC decode, libmp3lame at 128 kbit/s, MP3 frames in a WAV container.
# Usage: bench/flac_to_mp3.sh [SECONDS] [RUNS]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_OF_AUDIO=${1:-180}
RUNS=${2:-5}
bench_require sox ffmpeg "$QUAVERLY_CLI"

bench_workdir
WORK=$BENCH_TMP
make_wav "$WORK/music.wav" "$SECONDS_OF_AUDIO"
sox -q "$WORK/music.wav" "$WORK/music.flac"
mkdir -p "$WORK/q"
echo "flac_to_mp3: ${SECONDS_OF_AUDIO} s of stereo audio, $RUNS alternating runs"
BENCH_A=("$QUAVERLY_CLI" convert --to mp3 --existing overwrite --quiet --out "$WORK/q" "$WORK/music.flac")
BENCH_B=(ffmpeg -nostdin -loglevel error -y -i "$WORK/music.flac" -c:a libmp3lame -b:a 128k -f wav "$WORK/ffmpeg.wav")
compare_alternating "$RUNS" quaverly ffmpeg
