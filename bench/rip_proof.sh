#!/usr/bin/env bash
# The cost of proof: a 10-minute virtual disc (one track) ripped to WAV with
# the AccurateRip lookup off, with it on against a loopback server whose
# entry confirms the rip (test and copy on: the second read is skipped), and
# with test and copy alone (two reads). Wall time and peak memory.
# Usage: bench/rip_proof.sh [RUNS=3]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
RUNS=${1:-3}
MKDISC=$BENCH_BUILD/bin/quaverly-mkdisc
bench_require "$QUAVERLY_CLI" "$MKDISC" python3

bench_workdir
WORK=$BENCH_TMP
"$MKDISC" --out "$WORK/disc.cue" --tracks 45000 --content tone >/dev/null
mkdir -p "$WORK/config/Ondrel/Brondel" "$WORK/db"
export XDG_CONFIG_HOME=$WORK/config
configure() {  # configure LOOKUP(0|1) TEST_AND_COPY(0|1) [SERVER]
  printf '[Debug]\nDebugCDRip=0\n[VirtualDrive]\nImage=%s\n[AccurateRip]\nLookup=%s\nServer=%s\n[General]\nTempDir=%s\nOverwriteExisting=1\nTestAndCopy=%s\n' \
    "$WORK/disc.cue" "$1" "${3:-http://127.0.0.1:1/none}" "$WORK" "$2" >"$WORK/config/Ondrel/Brondel/Brondel.ini"
}

# One rip without the database gives the sums and the entry's name.
configure 0 0
"$QUAVERLY_CLI" rip --to wav --out "$WORK/out" >"$WORK/first.txt"
v1=$(sed -n 's/.*AccurateRip v1 \([0-9A-F]*\),.*/\1/p' "$WORK/first.txt")
entry=$(sed -n 's/^AccurateRip disc id: \(dBAR-.*\)$/\1/p' "$WORK"/out/*/*/*.log)
python3 - "$WORK/db" "$entry" "$v1" <<'PY'
import os, struct, sys
folder, entry, v1 = sys.argv[1], sys.argv[2], int(sys.argv[3], 16)
_, count, id1, id2, freedb = entry.split("-")
path = os.path.join(folder, id1[-1], id1[-2], id1[-3])
os.makedirs(path, exist_ok=True)
with open(os.path.join(path, entry + ".bin"), "wb") as f:
    f.write(struct.pack("<BIII", int(count), int(id1, 16), int(id2, 16), int(freedb, 16)))
    f.write(struct.pack("<BII", 9, v1, 0))
PY
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 "$port" --directory "$WORK/db" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf "$BENCH_TMP"' EXIT
for _ in $(seq 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break; sleep 0.1; done

echo "rip_proof: a 10-minute track to WAV, median of $RUNS runs"
configure 0 0
measure "lookup off" "$QUAVERLY_CLI" rip --to wav --out "$WORK/out"
configure 1 1 "http://127.0.0.1:$port"
measure "lookup on, test and copy (confirmed)" "$QUAVERLY_CLI" rip --to wav --out "$WORK/out"
grep -q "proven by AccurateRip" "$WORK/run.txt" || { echo "the database did not confirm the rip:" >&2; cat "$WORK/run.txt" >&2; exit 1; }
configure 0 1
measure "lookup off, test and copy (two reads)" "$QUAVERLY_CLI" rip --to wav --out "$WORK/out"
