#!/usr/bin/env bash
# One WAV (stereo, 44.1 kHz, 16-bit) to MP3 at 192 kbit/s CBR: quaverly-cli
# against the lame command at the settings Quaverly's encoder record uses
# (joint stereo, quality 5, CRC, no bit reservoir, Info tag; no ReplayGain
# analysis, which Quaverly does not do).
# Usage: bench/wav_to_mp3.sh [SECONDS] [RUNS]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_OF_AUDIO=${1:-180}
RUNS=${2:-5}
bench_require sox lame "$QUAVERLY_CLI"

bench_workdir
WORK=$BENCH_TMP
make_wav "$WORK/music.wav" "$SECONDS_OF_AUDIO"
mkdir -p "$WORK/q"
echo "wav_to_mp3: ${SECONDS_OF_AUDIO} s of stereo audio, $RUNS alternating runs"
BENCH_A=("$QUAVERLY_CLI" convert --to mp3 --bitrate 192 --existing overwrite --quiet --out "$WORK/q" "$WORK/music.wav")
BENCH_B=(lame --quiet -b 192 -m j -q 5 -p --nores --noreplaygain "$WORK/music.wav" "$WORK/lame.mp3")
compare_alternating "$RUNS" quaverly lame
