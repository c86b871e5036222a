#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the
# installed quaverly-cli from another folder: the codec modules are found,
# a WAV converts to MP3 and to Ogg Vorbis, a virtual-drive disc rips.
# Usage: deb_runs.sh BUILD-DIR QUAVERLY-MKDISC
set -euo pipefail
build=$1 mkdisc=$2
scratch=$(mktemp -d "$build/tests/deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/package/*.deb)
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libmp3lame0 libvorbisenc2 libsndfile1 libflac12 libavformat libavcodec libswresample libavutil libcurl4; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ -n "$(dpkg-deb --field "$deb" Maintainer)" ] || fail "no maintainer"

root=$scratch/root
dpkg -x "$deb" "$root"
cli=$root/usr/bin/quaverly-cli
link=$(readlink "$cli") || fail "usr/bin/quaverly-cli is not a link"
[[ $link != /* ]] || fail "usr/bin/quaverly-cli points to an absolute path: $link"
# Nothing of the build may be named inside the installed programs.
if grep -rl --binary-files=binary -F "$build" "$root" >/dev/null; then
  fail "installed files name the build folder: $(grep -rl -F "$build" "$root")"
fi

# The user's files of this run stay in the scratch folder.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/config XDG_DATA_HOME=$scratch/home/data
export XDG_CACHE_HOME=$scratch/home/cache TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR" "$scratch/work"
cd "$scratch/work"

encoders=$("$cli" encoders)
for type in 0 7 10 12; do
  line=$(grep -P "^$type\t" <<<"$encoders") || fail "encoder type $type not listed"
  [[ $line != *不可用* ]] || fail "encoder type $type has no module: $line"
done

# A short stereo WAV, written by hand: 44.1 kHz, 16 bits, half a second.
python3 - <<'PY'
import math, struct, wave
with wave.open("tone.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", v, v) for v in
                           (int(8000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(22050))))
PY
"$cli" convert --quiet --to mp3 --out mp3 -- tone.wav || fail "convert to mp3"
file mp3/tone.mp3 | grep -q "MPEG ADTS, layer III" || fail "not an MP3: $(file mp3/tone.mp3)"
"$cli" convert --quiet --to ogg --out ogg -- tone.wav || fail "convert to ogg"
file ogg/tone.ogg | grep -q "Vorbis audio" || fail "not Ogg Vorbis: $(file ogg/tone.ogg)"
"$cli" convert --quiet --to flac --out flac -- tone.wav || fail "convert to flac"
# FLAC decodes through FFmpeg, which the program loads only when it needs it.
"$cli" convert --quiet --to wav --out back -- flac/tone.flac || fail "convert flac to wav"
python3 -c 'import sys, wave; sys.exit(wave.open("tone.wav").readframes(99999) != wave.open("back/tone.wav").readframes(99999))' ||
  fail "flac to wav changed the audio"

mkdir disc
"$mkdisc" --out disc/disc.cue --tracks 150,120 --content tone >/dev/null
mkdir -p "$XDG_CONFIG_HOME/Ondrel/Brondel"
printf '[AccurateRip]\nLookup=0\n[VirtualDrive]\nImage=%s\n' "$PWD/disc/disc.cue" >"$XDG_CONFIG_HOME/Ondrel/Brondel/Brondel.ini"
drive=$("$cli" cd drives | awk '$0 ~ /virtual/ { print $1; exit }')
"$cli" rip --drive "$drive" --to ogg --out ripped >rip.log 2>&1 || { cat rip.log; fail "rip"; }
ripped=$(find ripped -name '*.ogg' | wc -l)
[ "$ripped" -eq 2 ] || { cat rip.log; fail "ripped $ripped tracks, not 2"; }
echo "package runs from $root"
