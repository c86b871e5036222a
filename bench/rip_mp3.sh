#!/usr/bin/env bash
# Ripping a 10-minute virtual disc (one track, no per-sector delay) to MP3:
# on the fly (extraction beside encoding, through the asynchronous encoder)
# against extraction to a WAV file that is encoded afterwards, with lame
# encoding the same PCM for the encoder's own speed.
# Usage: bench/rip_mp3.sh [RUNS=3]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
RUNS=${1:-3}
MKDISC=$BENCH_BUILD/bin/quaverly-mkdisc
bench_require "$QUAVERLY_CLI" "$MKDISC" lame

bench_workdir
WORK=$BENCH_TMP
"$MKDISC" --out "$WORK/disc.cue" --tracks 45000 --content tone
mkdir -p "$WORK/config/Ondrel/Brondel"
export XDG_CONFIG_HOME=$WORK/config
configure() {  # configure ON_THE_FLY(0|1)
  printf '[Debug]\nDebugCDRip=0\n[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=%s\n[General]\nTempDir=%s\nOverwriteExisting=1\n[EncoderSetting_00]\nbOnTheFlyEncoding=%s\n' \
    "$WORK/disc.cue" "$WORK" "$1" >"$WORK/config/Ondrel/Brondel/Brondel.ini"
}

echo "rip_mp3: a 10-minute track to MP3 (128 kbit/s CBR), median of $RUNS runs"
configure 1
measure "on the fly" "$QUAVERLY_CLI" rip --to mp3 --out "$WORK/out"
configure 0
measure "WAV, then encode" "$QUAVERLY_CLI" rip --to mp3 --out "$WORK/out"
head -c $((45000 * 2352)) "$WORK/disc.bin" >"$WORK/track.raw"
measure "lame (encoder alone)" lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 -m j -q 5 \
  "$WORK/track.raw" "$WORK/lame.mp3"
