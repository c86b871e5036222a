#!/usr/bin/env bash
# A folder of COUNT audio files (WAV, MP3, Ogg and WMA in turn, copies of a
# few tagged seeds made by sox, lame, oggenc and ffmpeg) listed by the real
# main window, offscreen: time to the first rows, time to the complete list
# with durations and tags, the longest stall of the GUI thread and peak
# memory. Then ffprobe, run once per file on an evenly spread sample and
# extrapolated to the whole folder, once one file after another and once
# with one ffprobe per core at a time.
# Usage: bench/listing.sh [COUNT=10000] [RUNS=3] [SAMPLE=200]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
COUNT=${1:-10000}
RUNS=${2:-3}
SAMPLE=${3:-200}
SEED_SECONDS=20
bench_require sox lame oggenc ffmpeg ffprobe cmake ninja

# The benchmark program is built into the usual build folder.
if [ -f "$BENCH_BUILD/CMakeCache.txt" ]; then
  cmake -DQUAVERLY_BENCH=ON "$BENCH_BUILD" >/dev/null
else
  cmake -S "$BENCH_ROOT" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUAVERLY_BENCH=ON >/dev/null
fi
ninja -C "$BENCH_BUILD" listing_bench >/dev/null
LISTING_BENCH=$BENCH_BUILD/bin/listing_bench

bench_workdir
SEEDS=$BENCH_TMP/seeds
FOLDER=$BENCH_TMP/folder
mkdir -p "$SEEDS" "$FOLDER"

# Two seeds of each kind, with tags (Chinese ones too) where the kind has them.
make_wav "$SEEDS/a.wav" 5 44100 2 16
make_wav "$SEEDS/b.wav" 4 22050 1 16
make_wav "$SEEDS/stereo.wav" "$SEED_SECONDS"
make_wav "$SEEDS/mono.wav" "$SEED_SECONDS" 44100 1
lame --quiet -b 128 --tt "晨曲" --ta "无名乐队" --tl "第一张专辑" --ty 2024 --tn 3 --tg Rock \
  "$SEEDS/stereo.wav" "$SEEDS/a.mp3"
lame --quiet -V 4 --tt "Night Song" --ta "Someone" --tl "Second" --ty 2019 --tn 7 \
  "$SEEDS/mono.wav" "$SEEDS/b.mp3"
oggenc -Q -b 128 -t "晨曲" -a "无名乐队" -l "第一张专辑" -N 3 -G Rock -c "description=样本" \
  -o "$SEEDS/a.ogg" "$SEEDS/stereo.wav"
oggenc -Q -q 2 -t "Night Song" -a "Someone" -l "Second" -o "$SEEDS/b.ogg" "$SEEDS/mono.wav"
ffmpeg -nostdin -loglevel error -i "$SEEDS/stereo.wav" -c:a wmav2 -b:a 128k \
  -metadata title="晨曲" -metadata artist="无名乐队" -metadata album="第一张专辑" "$SEEDS/a.wma"
ffmpeg -nostdin -loglevel error -i "$SEEDS/mono.wav" -c:a wmav2 -b:a 64k \
  -metadata title="Night Song" -metadata artist="Someone" "$SEEDS/b.wma"

# File i is of kind i mod 4 and seed (i / 4) mod 2; tee writes each seed
# into all of its copies at once.
kinds=(wav mp3 ogg wma)
seeds=(a b)
for ((j = 0; j < 8; j++)); do
  for ((i = j; i < COUNT; i += 8)); do printf '%s/%05d track.%s\n' "$FOLDER" "$i" "${kinds[j % 4]}"; done \
    >"$BENCH_TMP/names"
  xargs -d '\n' -a "$BENCH_TMP/names" tee <"$SEEDS/${seeds[j / 4]}.${kinds[j % 4]}" >/dev/null
done
echo "listing: $COUNT files ($(du -sh "$FOLDER" | cut -f1)), $RUNS runs of the main window," \
  "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"

REPORT=$BENCH_TMP/report.txt
/usr/bin/time -f %M -o "$BENCH_TMP/peak" "$LISTING_BENCH" "$FOLDER" "$RUNS" | tee "$REPORT"
echo "peak resident memory of the whole run (time -f %M): $(tail -n 1 "$BENCH_TMP/peak") KiB"
first=$(sed -n 's/.*first rows \([0-9-]*\) ms.*/\1/p' "$REPORT" | median)
complete=$(sed -n 's/.*complete \([0-9-]*\) ms.*/\1/p' "$REPORT" | median)
stall=$(sed -n 's/.*longest GUI stall \([0-9-]*\) ms.*/\1/p' "$REPORT" | sort -n | tail -n 1)
slice=$(sed -n 's/.*longest GUI event \([0-9.]*\) ms.*/\1/p' "$REPORT" | sort -g | tail -n 1)
echo "quaverly: median first rows ${first} ms, median complete list ${complete} ms," \
  "worst GUI stall ${stall} ms (longest GUI event ${slice} ms of processor time)"

# ffprobe on every (COUNT / SAMPLE)th file: format, streams and tags.
step=$((COUNT > SAMPLE ? COUNT / SAMPLE : 1))
find "$FOLDER" -type f | sort | awk -v s="$step" '(NR - 1) % s == 0' >"$BENCH_TMP/sample"
taken=$(wc -l <"$BENCH_TMP/sample")
start=$(date +%s%N)
while IFS= read -r f; do
  ffprobe -v error -show_format -show_streams "$f" >/dev/null
done <"$BENCH_TMP/sample"
serial_ms=$((($(date +%s%N) - start) / 1000000 * COUNT / taken))
start=$(date +%s%N)
tr '\n' '\0' <"$BENCH_TMP/sample" |
  xargs -0 -n 1 -P "$(nproc)" ffprobe -v error -show_format -show_streams >/dev/null
parallel_ms=$((($(date +%s%N) - start) / 1000000 * COUNT / taken))
echo "ffprobe once per file ($taken files timed, extrapolated to $COUNT): ${serial_ms} ms one at a time," \
  "${parallel_ms} ms with $(nproc) at a time"
awk -v q="$complete" -v s="$serial_ms" -v p="$parallel_ms" \
  'BEGIN { printf "complete list: %.1fx faster than ffprobe one at a time, %.1fx faster than ffprobe on every core\n", s / q, p / q }'
