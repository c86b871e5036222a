#!/usr/bin/env bash
# One WAV (stereo, 44.1 kHz, 16-bit) to FLAC level 5 and to Opus at
# 160 kbit/s: quaverly-cli against flac and opusenc, which use the same
# libraries. FLAC is compared twice: with verification (our default) against
# `flac -5 --verify`, and without it (Config.ini [FLAC] Verify=0) against
# plain `flac -5`.
# Usage: bench/lossless.sh [SECONDS] [RUNS]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_OF_AUDIO=${1:-300}
RUNS=${2:-5}
bench_require sox flac opusenc "$QUAVERLY_CLI"

bench_workdir
WORK=$BENCH_TMP
export XDG_CONFIG_HOME=$WORK/config  # the user's saved settings stay out of it
CONFIG_INI=$XDG_CONFIG_HOME/Ondrel/Brondel/Config.ini
mkdir -p "$(dirname "$CONFIG_INI")" "$WORK/q"
make_wav "$WORK/music.wav" "$SECONDS_OF_AUDIO"
echo "lossless: ${SECONDS_OF_AUDIO} s of stereo audio, $RUNS alternating runs"

echo "FLAC level 5, verified"
BENCH_A=("$QUAVERLY_CLI" convert --to flac --flac-level 5 --existing overwrite --quiet --out "$WORK/q" "$WORK/music.wav")
BENCH_B=(flac -5 --verify -s -f -o "$WORK/flac.flac" "$WORK/music.wav")
compare_alternating "$RUNS" quaverly flac-V
printf 'sizes: quaverly %d bytes, flac %d bytes\n' "$(stat -c %s "$WORK/q/music.flac")" "$(stat -c %s "$WORK/flac.flac")"

echo "FLAC level 5, not verified"
printf '[FLAC]\nVerify=0\n' >"$CONFIG_INI"
BENCH_B=(flac -5 -s -f -o "$WORK/flac.flac" "$WORK/music.wav")
compare_alternating "$RUNS" quaverly flac
rm -f "$CONFIG_INI"

echo "Opus 160 kbit/s VBR"
BENCH_A=("$QUAVERLY_CLI" convert --to opus --opus-bitrate 160 --existing overwrite --quiet --out "$WORK/q" "$WORK/music.wav")
BENCH_B=(opusenc --quiet --bitrate 160 "$WORK/music.wav" "$WORK/opusenc.opus")
compare_alternating "$RUNS" quaverly opusenc
printf 'sizes: quaverly %d bytes, opusenc %d bytes\n' "$(stat -c %s "$WORK/q/music.opus")" "$(stat -c %s "$WORK/opusenc.opus")"
