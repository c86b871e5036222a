#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each for a given
# time on seed inputs it makes itself. Not part of scripts/test.
#
# Usage: tools/fuzz.sh [SECONDS] [TARGET...]
#   SECONDS  run time per target (default 60); targets run one after another
#   TARGET   fuzz_* names to run (default: every target that was built)
# Targets: fuzz_wav_header fuzz_asf_header fuzz_tags_mp3 fuzz_tags_wma
#   fuzz_tags_ogg fuzz_tag_record_flac fuzz_tag_record_opus fuzz_tag_record_wav
#   fuzz_tag_record_mp3 fuzz_private_profile fuzz_cue_image fuzz_q_frame
#   fuzz_toc_answer fuzz_naming_template fuzz_xmcd fuzz_cddb_reply
#   fuzz_musicbrainz_answer fuzz_cd_text_packs fuzz_accuraterip_answer
#   fuzz_drive_offsets.
# A new target goes in tests/fuzz/CMakeLists.txt with a seed_<target>
# function below.
# Environment: QUAVERLY_FUZZ_BUILD_DIR (default build-fuzz), QUAVERLY_JOBS.
# Findings are written to <build>/fuzz-findings/<target>/ and copied to
# tests/fuzz/regressions/<target>/, where the ordinary tests replay them
# (commit each with its fix); the corpus grows in <build>/fuzz-corpus/<target>/.
# Exit status 1 when any target found something.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
BUILD=${QUAVERLY_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
SECONDS_PER_TARGET=60
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  SECONDS_PER_TARGET=$1
  shift
fi
# The help is the comment block above, however long it grows.
case "${1:-}" in -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;; esac

build() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DQUAVERLY_FUZZ=ON -DQUAVERLY_GUI=OFF "${launcher[@]}" >/dev/null
  fi
  ninja -C "$BUILD" -j "$JOBS" quaverly_fuzz_targets | { grep -vE '^\[[0-9]+/[0-9]+\]|^ninja: (Entering|Leaving|no work)' || true; }
  return "${PIPESTATUS[0]}"
}

# Seed inputs: small files made by the peer tools or written byte by byte.
bytes() { python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))' "$1"; }

seed_fuzz_wav_header() {
  local d=$1
  sox -n -r 8000 -c 1 -b 16 "$d/mono16.wav" synth 0.05 sine 440
  sox -n -r 22050 -c 2 -b 8 "$d/stereo8.wav" synth 0.02 sine 440
  sox -n -r 44100 -c 2 -b 24 "$d/stereo24.wav" synth 0.01 sine 440
  sox -n -r 8000 -c 1 -e floating-point -b 32 "$d/float.wav" synth 0.02 sine 440
  head -c 44 "$d/mono16.wav" >"$d/header-only.wav"
  head -c 30 "$d/mono16.wav" >"$d/cut-header.wav"
}

seed_fuzz_asf_header() {
  local d=$1
  ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.2" -c:a wmav2 -b:a 32k \
    -metadata title=Seed "$d/tone.wma"
  head -c 1500 "$d/tone.wma" >"$d/header.wma"
  # A header object holding one Content Encryption object.
  bytes "3026b2758e66cf11a6d900aa0062ce6c""3600000000000000""01000000""0102" >"$d/encrypted.wma"
  bytes "fbb3112223bdd211b4b700a0c955fc6e1800000000000000" >>"$d/encrypted.wma"
}

seed_fuzz_tags_mp3() {
  local d=$1
  sox -n -r 8000 -c 1 -b 16 "$d/tone.wav" synth 0.3 sine 440
  lame --quiet -b 32 --add-id3v2 --tt Title --ta Artist --tl Album --ty 2001 --tn 3/12 --tc Comment --tg Rock \
    "$d/tone.wav" "$d/tagged.mp3"
  lame --quiet -b 32 --id3v1-only --tt Title --ta Artist "$d/tone.wav" "$d/v1.mp3"
  rm "$d/tone.wav"
}

seed_fuzz_tags_wma() {
  local d=$1
  ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.3" -c:a wmav2 -b:a 32k \
    -metadata title=Title -metadata artist=Artist -metadata album=Album -metadata date=2001 \
    -metadata track=3 -metadata genre=Rock -metadata comment=Comment "$d/tagged.wma"
}

seed_fuzz_tags_ogg() {
  local d=$1
  sox -n -r 8000 -c 1 -b 16 "$d/tone.wav" synth 0.3 sine 440
  oggenc --quiet -q 0 -t Title -a Artist -l Album -d 2001 -N 3 -c "DESCRIPTION=Comment" "$d/tone.wav" \
    -o "$d/tagged.ogg"
  rm "$d/tone.wav"
}

# Tagged files of each kind with every mapped field and a small cover.
seed_tag_record() {
  local d=$1 ext=$2
  printf '\x89PNG\r\n\x1a\nseed' >"$d/cover.png"
  ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.2" -ac 1 "$d/tone.$ext"
  # The fuzz build makes only the targets: the ordinary build's CLI tags the seeds.
  local cli="$BUILD/bin/quaverly-cli"
  [ -x "$cli" ] || cli="$ROOT/build/bin/quaverly-cli"
  "$cli" tag --title Title --artist Artist --album Album --album-artist AA --track 3/12 \
    --disc 1/2 --year 2001 --genre Rock --comment Comment --composer C --cover "$d/cover.png" "$d/tone.$ext" ||
    true
  rm "$d/cover.png"
}
seed_fuzz_tag_record_flac() { seed_tag_record "$1" flac; }
seed_fuzz_tag_record_opus() { seed_tag_record "$1" opus; }
seed_fuzz_tag_record_wav() { seed_tag_record "$1" wav; }
seed_fuzz_tag_record_mp3() {
  local d=$1
  seed_tag_record "$d" mp3
  # A frame of size 0 before a good one: read past it.
  bytes "49443304000000000019""54454e43000000000000""54495432000000050000""0041424344" >"$d/bad-frame.mp3"
}

seed_fuzz_private_profile() {
  local d=$1
  printf '; drives\r\n[CDROM_DEFAULTS]\r\nnNumReadSectors=20\r\n[ONDREL__VIRTUAL_CD-ROM__]\r\nnSpeed = 4\r\nDriveType=19\r\n[CD-ROM]\r\nnActive=0\r\n' >"$d/brondel.ini"
  printf '[VirtualDrive]\nImage=disc.cue\nErrorSectors=12, 40-45\nFlakySectors=7\nJitterFrames=3\nReadOffset=-2\n' >"$d/virtual.ini"
  printf '[Settings]\nnFormat="2"\nstrExtention=mp3\n[Debug]\nDebugCDRip=1' >"$d/settings.ini"
}

seed_fuzz_cue_image() {
  local d=$1
  printf 'FILE "a.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:00:10\n    INDEX 01 00:00:20\n' >"$d/two-tracks.cue"
  printf 'REM SESSION 01\nFILE "a.bin" BINARY\n  TRACK 01 AUDIO\n    PREGAP 00:00:02\n    INDEX 01 00:00:00\nREM SESSION 02\nFILE "b.bin" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n' >"$d/sessions.cue"
  printf 'TITLE "Disc"\nPERFORMER "Someone"\nFILE "a.bin" BINARY\n  TRACK 01 AUDIO\n    TITLE "One"\n    INDEX 01 00:00:00\nFILE "b.bin" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n' >"$d/two-files.cue"
  printf 'CATALOG 0724384260927\nFILE "a.bin" BINARY\n  TRACK 01 AUDIO\n    ISRC GBAYE0601498\n    FLAGS PRE DCP\n    INDEX 01 00:00:00\n    POSTGAP 00:00:02\n  TRACK 02 AUDIO\n    INDEX 00 00:00:20\nFILE "b.bin" WAVE\n    INDEX 01 00:00:01\n  TRACK 03 MODEx/2xxx\n    INDEX 00 00:00:05\n' >"$d/gaps.cue"
}

seed_fuzz_q_frame() {
  local d=$1
  # Position (track 1 index 1 at 00:02:00), catalogue and ISRC frames, each with its CRC.
  bytes "010101000000000002005a2800000000" >"$d/position.bin"
  bytes "0207243842609270001037b900000000""135d246954060149800301a200000000" >"$d/modes.bin"
}

seed_fuzz_toc_answer() {
  local d=$1
  # Header (data length, first and last track), then flags, track, start per entry.
  bytes "001a0102""00100100""00000000""00100200""0000012c""0010aa00""000001f4" >"$d/two-tracks.bin"
  bytes "00220103""00100100""00000000""00100200""00004652""00140300""00007416""0014aa00""000075ee" >"$d/sessions.bin"
  bytes "000a0101""00100100""00000000" >"$d/one-entry.bin"
}

seed_fuzz_naming_template() {
  local d=$1
  # Template, replacement codes, artist, album, track title, year, genre,
  # album artist, then track, track count and title separator.
  printf '%%1\\%%2\\%%7-%%4\n5F 5F 5F 5F 5F 5F 5F 5F 5F 20\nAC/DC\nLive\nThunder\n1992\nRock\n\n3 12\n' >"$d/default"
  printf '..\\%%1\\..\\..\\%%4\n00 00 00 00 00 00 00 00 00 00\n..\n.\nSomeone / Song\n\n\nVarious\n7 9 /\n' >"$d/climb"
  printf '/%%A/%%G/%%Y/%%8/%%5-%%6 %%3 %%x%%\nE9 2F 5C 0A 41\n王菲\n红豆\n红豆 - 王菲\n2001\nPop\n王菲\n1 1 -\n' >"$d/absolute"
}

seed_fuzz_xmcd() {
  local d=$1
  # The first byte is the disc's track count.
  { printf '\003'; printf '# xmcd\n#\n# Track frame offsets:\n#\t150\n#\t18150\n#\t36150\n#\n# Disc length: 722 seconds\n#\n# Revision: 2\n# Submitted via: seed\n#\nDISCID=2a02d203\nDTITLE=Artist / Album\nDYEAR=2001\nDGENRE=Rock\nTTITLE0=One\nTTITLE1=Two / Guest\nTTITLE2=Thr\nTTITLE2=ee\nEXTD=Notes\\nmore YEAR: 1999 ID3G: 17\nEXTT0=\\t\\\\\nEXTT1=\nPLAYORDER=\n'; } >"$d/three-tracks"
  { printf '\001'; printf 'DTITLE=\xe9t\xe9 / caf\xe9\r\nTTITLE0=\xe0 la\r\nTTITLE150=far\r\nDGENRE=Unknown Kind\r\n'; } >"$d/latin1"
}

seed_fuzz_cddb_reply() {
  local d=$1
  # The first byte picks the mode: bit 0 HTTP, bit 1 store, bits 3-7 the match chosen.
  local entry='# xmcd\r\nDISCID=1e01d203\r\nDTITLE=Artist / Album\r\nDYEAR=2001\r\nDGENRE=Rock\r\nTTITLE0=One\r\nTTITLE1=Two\r\nTTITLE2=Three\r\nEXTD=\r\n.\r\n'
  { printf '\002'; printf "201 host CDDBP server ready\r\n200 hello ok\r\n201 OK, level 6\r\n200 rock 1e01d203 Artist / Album\r\n210 rock 1e01d203 CD database entry follows\r\n$entry"; } >"$d/cddb-exact"
  { printf '\010'; printf "201 ready\r\n200 hello\r\n501 no\r\n201 level 5\r\n211 close matches\r\nrock 1e01d203 First\r\nmisc 0badc0de Second\r\n.\r\n210 misc 0badc0de\r\n$entry"; } >"$d/cddb-choice"
  { printf '\003'; printf 'HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n200 jazz 1e01d203 Artist / Album\r\n\fHTTP/1.0 200 OK\r\n\r\n210 jazz 1e01d203\r\n'; printf "$entry"; } >"$d/http"
  { printf '\001'; printf 'HTTP/1.1 404 Not Found\r\n\r\n'; } >"$d/http-404"
}

seed_fuzz_musicbrainz_answer() {
  local d=$1
  # The first byte: bit 7 reads for the disc's own id, bits 0-6 the track count.
  local medium='{"position":2,"format":"CD","track-count":2,"discs":[{"id":"49HHV7Eb8UKF3aQiNmu1GR8vKTY-"}],"tracks":[{"id":"00000001-0000-4000-8000-000000000001","title":"One","recording":{"id":"00000002-0000-4000-8000-000000000002"},"artist-credit":[{"name":"A","joinphrase":" & ","artist":{"id":"00000003-0000-4000-8000-000000000003"}},{"name":"B"}]},{"title":"Two"}]}'
  { printf '\202'; printf '{"releases":[{"id":"00000004-0000-4000-8000-000000000004","title":"Album","date":"1998-05","label-info":[{"catalog-number":"C1","label":{"name":"L"}}],"release-group":{"id":"00000005-0000-4000-8000-000000000005","genres":[{"name":"rock","count":3}]},"artist-credit":[{"name":"A","joinphrase":" feat. "},{"name":"B"}],"media":[%s,%s]}]}' "$medium" "$medium"; } >"$d/release"
  { printf '\002'; printf '{"id":"x","title":"Stub","artist":"V","track-count":2,"tracks":[{"title":"One","artist":"X"},{"title":"Two"}]}'; } >"$d/stub"
}

seed_fuzz_cd_text_packs() {
  local d=$1
  # Header (length 56), two title packs ("Album", "One"), one size pack (ISO-8859-1); CRCs of each pack.
  python3 - "$d/latin1" <<'PY'
import sys
def seal(p):
    crc = 0
    for b in p[:16]:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xffff
    crc ^= 0xffff
    return bytes(p[:16]) + bytes([crc >> 8, crc & 0xff])
packs = [seal([0x80, 0, 0, 0] + list(b"Album\0One\0\0\0")),
         seal([0x81, 0, 1, 0] + list(b"Band\0\t\0\0\0\0\0\0")),
         seal([0x8f, 0, 2, 0, 0, 1, 1] + [0] * 11)]
body = b"".join(packs)
open(sys.argv[1], "wb").write(bytes([0, 2 + len(body), 0, 0]) + body)
PY
}

seed_fuzz_accuraterip_answer() {
  local d=$1
  # Two chunks of a 2-track disc: count, three ids, then (confidence, sum, sector-450 sum) per track.
  python3 - "$d/two-chunks" <<'PY'
import struct, sys
head = struct.pack("<BIII", 2, 0x0000f21c, 0x00027ef8, 0x05021002)
chunk = lambda e: head + b"".join(struct.pack("<BII", *x) for x in e)
open(sys.argv[1], "wb").write(chunk([(12, 0x284FC705, 0x3B97F8A4), (20, 0x9CC1F32E, 0xDC5500DE)]) +
                              chunk([(7, 0xDC77F9AB, 0), (0, 0, 0)]))
PY
}

seed_fuzz_drive_offsets() {
  local d=$1
  python3 - "$d/two-drives" <<'PY'
import struct, sys
rec = lambda off, name, n: struct.pack("<h", off) + name.ljust(32, b"\0") + b"\0" + bytes([n]) + bytes(33)
open(sys.argv[1], "wb").write(rec(667, b"LG - GH22NS50", 200) + rec(-472, b"ONDREL - VIRTUAL CD-ROM", 3))
PY
}

install_debs clang libclang-rt-14-dev
build
BIN=$BUILD/bin
mapfile -t targets < <(if [ $# -gt 0 ]; then printf '%s\n' "$@"; else
  find "$BIN" -maxdepth 1 -name 'fuzz_*' -type f -executable -printf '%f\n' | sort; fi)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets built in $BIN" >&2; exit 1; }

status=0
report=()
for t in "${targets[@]}"; do
  corpus=$BUILD/fuzz-corpus/$t
  findings=$BUILD/fuzz-findings/$t
  mkdir -p "$corpus" "$findings"
  if [ -z "$(ls -A "$corpus")" ]; then
    if declare -F "seed_$t" >/dev/null; then "seed_$t" "$corpus"; else echo "$t: no seed function, starting empty"; fi
  fi
  log=$BUILD/fuzz-findings/$t.log
  echo "== $t: ${SECONDS_PER_TARGET} s"
  set +e
  # Slow inputs are reported from 30 s on: the sanitizers slow TagLib and
  # FFmpeg down by ten times and more on a loaded machine.
  LSAN_OPTIONS=suppressions=$ROOT/tests/fuzz/lsan-suppressions.txt UBSAN_OPTIONS=print_stacktrace=1 \
    "$BIN/$t" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 -rss_limit_mb=2048 -timeout=30 \
    -close_fd_mask=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $rc -ne 0 ]; then
    status=1
    report+=("$(printf '%-22s %10s executions  FOUND: %s' "$t" "${execs:-?}" "$(grep -a -m1 -oE 'ERROR: [A-Za-z]+: [^ ]+|runtime error: .*|deadly signal|out-of-memory|timeout' "$log" || echo "exit $rc")")")
    kept=$ROOT/tests/fuzz/regressions/$t
    mkdir -p "$kept"
    find "$findings" -maxdepth 1 -type f -regex '.*/\(crash\|leak\|timeout\|oom\|slow-unit\)-[^/]*' \
      -exec cp -n {} "$kept/" \;
    echo "   finding in $findings (log $log), kept in $kept"
  else
    report+=("$(printf '%-22s %10s executions  clean' "$t" "${execs:-?}")")
  fi
done
echo
printf '%s\n' "${report[@]}"
exit $status
