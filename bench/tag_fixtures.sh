#!/usr/bin/env bash
# Checks `quaverly-cli info --json` against the values a careful reader finds
# in a folder of other projects' tagged test files (not part of the project).
# Usage: bench/tag_fixtures.sh FOLDER
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[ $# -eq 1 ] || { echo "usage: $0 FOLDER" >&2; exit 2; }
bench_require "$QUAVERLY_CLI" python3
cd "$1"
"$QUAVERLY_CLI" info --json bad-POPM-frame.mp3 broken-tenc.id3+frames.mp3 id3v1v2-combined.mp3 \
  bad-TYER-frame.mp3 multipage-setup.ogg empty_vorbis.oga silence-2s-PCM-16000-08-ID3v23.wav duplicate_tags.wav \
  silence-44-s.flac 2>/dev/null | python3 -c '
import json, sys
expected = {
  "bad-POPM-frame.mp3": dict(title="Emit and exude", author="she", album="emit and exude", track="4", year="2004",
                             genre="Other", description="häst"),
  "broken-tenc.id3+frames.mp3": dict(title="Take On Me", author="A Ha", album="1985", track="1", year="1985",
                                     genre="80s"),
  "id3v1v2-combined.mp3": dict(year="2004", album="Hymns for the Exiled"),
  "bad-TYER-frame.mp3": dict(year="", author="From 1.01 To 1.02", album="Splitted by Mp3Splt v. 2.1"),
  "multipage-setup.ogg": dict(track="7", year="2006", genre="JRock"),
  "empty_vorbis.oga": dict(type="ogg", duration="00:00:03", channels=2, samplerate=44100, bitrate=112),
  "silence-2s-PCM-16000-08-ID3v23.wav": dict(title="Silence", album="Quod Libet Test Data"),
  "duplicate_tags.wav": dict(title="Title1", author="Artist1", album="Album1"),
  "silence-44-s.flac": dict(author="piman", album="Quod Libet Test Data"),
}
bad = 0
for line in sys.stdin:
    shown = json.loads(line)
    for key, want in expected[shown["file"]].items():
        ok = shown[key] == want
        bad += not ok
        print("%-4s %s %s = %r%s" % ("ok" if ok else "FAIL", shown["file"], key, shown[key],
                                     "" if ok else " (expected %r)" % want))
sys.exit(1 if bad else 0)
'
