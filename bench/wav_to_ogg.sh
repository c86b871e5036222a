#!/usr/bin/env bash
# WAV to Ogg Vorbis: quaverly-cli against oggenc on the same file, as a time
# ratio (quaverly / oggenc; below 1 is faster). Two oggenc runs are timed:
# with the job's three rates (minimum 32, nominal and maximum 128 kbit/s,
# hard limits, as the converter passes them) and with the nominal rate alone.
# Usage: bench/wav_to_ogg.sh [BUILD_DIR]   (default: build)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-${QUAVERLY_BUILD_DIR:-$ROOT/build}}
CLI=$BUILD/bin/quaverly-cli
RUNS=${RUNS:-5}
for tool in oggenc sox hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$CLI" ] && [ -f "$BUILD/bin/Vorbis.so" ] || { echo "build quaverly-cli and Vorbis first ($BUILD)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME=$WORK/config   # leave the user's settings alone
# Three minutes of stereo music-like signal: a chord over pink noise.
sox -q -R -n -r 44100 -c 2 -b 16 "$WORK/in.wav" synth 180 pinknoise synth sine mix 220 synth sine mix 277 gain -8

hyperfine --style basic --warmup 1 --runs "$RUNS" --export-json "$WORK/times.json" \
  -n quaverly "$CLI convert --quiet --to ogg --ogg-min 32 --ogg-max 128 --existing overwrite --out $WORK/q $WORK/in.wav" \
  -n oggenc-limits "oggenc -Q --managed -m 32 -b 128 -M 128 -o $WORK/limits.ogg $WORK/in.wav" \
  -n oggenc-nominal "oggenc -Q -b 128 -o $WORK/nominal.ogg $WORK/in.wav"

python3 - "$WORK" <<'PY'
import json, os, sys
work = sys.argv[1]
runs = {r["command"]: r for r in json.load(open(os.path.join(work, "times.json")))["results"]}
q = runs["quaverly"]["mean"]
sizes = {"quaverly": "q/in.ogg", "oggenc-limits": "limits.ogg", "oggenc-nominal": "nominal.ogg"}
for name, r in runs.items():
    size = os.path.getsize(os.path.join(work, sizes[name]))
    print(f"{name:15s} {r['mean']:7.3f} s ± {r['stddev']:.3f}  {size:9d} bytes")
for peer in ("oggenc-limits", "oggenc-nominal"):
    print(f"ratio quaverly / {peer}: {q / runs[peer]['mean']:.3f}")
PY
