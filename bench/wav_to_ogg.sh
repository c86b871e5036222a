#!/usr/bin/env bash
# One WAV (stereo, 44.1 kHz, 16-bit) to Ogg Vorbis: quaverly-cli against
# oggenc at the same rates. The converter hands the encoder a minimum of
# 32 and a nominal and maximum of 128 kbit/s, so oggenc gets the same three
# as hard limits (--managed). A second comparison gives oggenc the nominal
# rate alone: libvorbis then skips its bit-rate management, which codes each
# packet at several sizes, and runs several times faster on a different
# (smaller) output; that ratio is for information.
# Usage: bench/wav_to_ogg.sh [SECONDS] [RUNS]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
SECONDS_OF_AUDIO=${1:-180}
RUNS=${2:-5}
bench_require sox oggenc "$QUAVERLY_CLI" "$BENCH_BUILD/bin/Vorbis.so"

bench_workdir
WORK=$BENCH_TMP
export XDG_CONFIG_HOME=$WORK/config  # the user's saved settings stay out of it
make_wav "$WORK/music.wav" "$SECONDS_OF_AUDIO"
mkdir -p "$WORK/q"
echo "wav_to_ogg: ${SECONDS_OF_AUDIO} s of stereo audio, $RUNS alternating runs"
BENCH_A=("$QUAVERLY_CLI" convert --to ogg --ogg-min 32 --ogg-max 128 --existing overwrite --quiet --out "$WORK/q"
  "$WORK/music.wav")
BENCH_B=(oggenc -Q --managed -m 32 -b 128 -M 128 -o "$WORK/oggenc.ogg" "$WORK/music.wav")
compare_alternating "$RUNS" quaverly oggenc
printf 'sizes: quaverly %d bytes, oggenc %d bytes\n' "$(stat -c %s "$WORK/q/music.ogg")" "$(stat -c %s "$WORK/oggenc.ogg")"

echo "for information: oggenc with the nominal rate only (-b 128)"
BENCH_B=(oggenc -Q -b 128 -o "$WORK/nominal.ogg" "$WORK/music.wav")
compare_alternating "$RUNS" quaverly oggenc-b128
printf 'size: oggenc -b 128 %d bytes\n' "$(stat -c %s "$WORK/nominal.ogg")"
