#!/bin/sh
# Screenshots of every window, for a look before and after a change:
#   tests/ui/screenshots.sh [OUTDIR] [BUILD]
# Makes a small demo folder (WAV, MP3, Ogg with Chinese tags) and a disc
# image, starts the windows on a virtual X display (Xvfb; offscreen when
# xvfb-run is missing) and saves one PNG per window into OUTDIR (default:
# ./screenshots): folder mode, then CD mode through the virtual drive with
# Chinese album texts and the rip dialog in the middle of a rip, then the
# window and the drive's menu after the rip.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
OUT=$(mkdir -p "${1:-screenshots}" && cd "${1:-screenshots}" && pwd)
BUILD=${2:-$ROOT/build}
SNAPSHOT=$BUILD/tests/gui_snapshot
[ -x "$SNAPSHOT" ] || { echo "build gui_snapshot first: ninja -C $BUILD gui_snapshot" >&2; exit 1; }

DEMO=$(mktemp -d)
trap 'rm -rf "$DEMO"' EXIT
mkdir -p "$DEMO/演示音乐"
MUSIC=$DEMO/演示音乐
sox -n -b 16 -r 44100 -c 2 "$MUSIC/tone.wav" synth 3 sine 440 vol 0.5
sox -n -b 16 -r 44100 -c 1 "$MUSIC/short.wav" synth 0.4 sine 880 vol 0.5
lame --quiet --cbr -b 192 --tt "夜曲" --ta "演唱者" --tl "专辑一" --ty 2001 --tg Pop "$MUSIC/tone.wav" "$MUSIC/夜曲.mp3"
oggenc -Q -q 3 -t "春天" -a "乐队" -l "专辑二" "$MUSIC/tone.wav" -o "$MUSIC/春天.ogg"
# Eight tracks of 4 to 13 seconds, and a data track in a second session.
"$BUILD/bin/quaverly-mkdisc" --out "$DEMO/disc.cue" --tracks 600,450,750,300,525,975,375,675 --data-track 300

# A private home and settings folder, so nothing of the user's is read or written.
export HOME="$DEMO/home" XDG_CONFIG_HOME="$DEMO/home/.config" XDG_DATA_HOME="$DEMO/home/.local/share"
mkdir -p "$HOME"
export LANG=zh_CN.UTF-8
snapshot() {
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x800x24" "$SNAPSHOT" "$@"
  else
    QT_QPA_PLATFORM=offscreen "$SNAPSHOT" "$@"
  fi
}
snapshot all "$MUSIC" "$OUT"
snapshot cd "$DEMO/disc.cue" "$OUT"
ls "$OUT"
