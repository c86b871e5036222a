#!/usr/bin/env python3
"""Points the virtual drive at CUE sheets written by other programs and checks
what `quaverly-cli cd toc` reports against the values those projects expect
(starts, lead-out, disc id and, where the disc's layout is known, pregaps).

The sheets' audio files are not shipped: each is made as a sparse file whose
size follows the disc's true layout (a cdrdao .toc of the same disc, or the
one-file sheet of the same disc), so that every FILE holds what the sheet
says it holds.

Usage: tools/check_cue_fixtures.py [FIXTURES (default ../shared/fixtures/cue)] [BUILD=build]
"""
import os
import re
import subprocess
import sys
import tempfile

SECTOR = 2352


def msf(text):
    m, s, f = (int(x) for x in text.split(":"))
    return (m * 60 + s) * 75 + f


def read_toc(path):
    """cdrdao layout -> ({track: {index: lba}}, lead-out)."""
    tracks, pos, number = {}, 0, 0
    for line in open(path, encoding="utf-8", errors="replace"):
        words = line.split()
        if not words:
            continue
        if words[0] == "TRACK":
            number += 1
            tracks[number] = {"begin": pos}
        elif words[0] in ("SILENCE", "ZERO", "PREGAP") and number:
            length = msf(words[-1])
            pos += length
        elif words[0] in ("FILE", "AUDIOFILE", "DATAFILE") and number:
            times = re.findall(r"\d+:\d+:\d+|\b\d+\b", line.split('"')[-1])
            pos += msf(times[-1]) if ":" in times[-1] else int(times[-1]) // SECTOR
        elif words[0] == "START" and number:
            tracks[number][0] = tracks[number]["begin"]
            tracks[number][1] = tracks[number]["begin"] + msf(words[1])
    for t in tracks.values():
        t.setdefault(1, t["begin"])
    return tracks, pos


def read_sheet(path):
    """[(file name, [(track, index, time, pregap silence before it)])]."""
    files, track, pregap = [], 0, 0
    for line in open(path, encoding="utf-8", errors="replace"):
        words = line.split()
        if not words:
            continue
        key = words[0].upper()
        if key == "FILE":
            name = line.split('"')[1] if '"' in line else " ".join(words[1:-1])
            files.append((name, []))
        elif key == "TRACK":
            track, pregap = int(words[1]), 0
        elif key == "PREGAP":
            pregap = msf(words[1])
        elif key == "INDEX":
            files[-1][1].append((track, int(words[1]), msf(words[2]), pregap))
            pregap = 0
    return files


def file_sizes(files, truth, lead_out):
    """Sectors of each file so that its indexes land where the disc has them."""
    starts = []
    for _, indexes in files:
        track, index, time, _ = indexes[0]
        starts.append(truth[track][index] - time)
    sizes = []
    for i, (_, indexes) in enumerate(files):
        end = lead_out
        if i + 1 < len(files):
            end = starts[i + 1] - files[i + 1][1][0][3]
        silence = sum(x[3] for x in indexes[1:])
        sizes.append(end - starts[i] - silence)
    return sizes


def sheet_truth(files, lead_out):
    """The layout a one-file sheet gives, as a .toc would."""
    truth = {}
    for _, indexes in files:
        for track, index, time, pregap in indexes:
            truth.setdefault(track, {})[index] = time + pregap
    return truth, lead_out


def own_sizes(files, extra):
    """Files for sheets without a layout: each a little longer than its last index."""
    return [max(x[2] for x in indexes) + extra for _, indexes in files]


def run_toc(cli, work, sheet):
    config = os.path.join(work, "config")
    os.makedirs(os.path.join(config, "Ondrel", "Brondel"), exist_ok=True)
    with open(os.path.join(config, "Ondrel", "Brondel", "Brondel.ini"), "w") as ini:
        ini.write("[Debug]\nDebugCDRip=0\n[VirtualDrive]\nImage=%s\n" % sheet)
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    drives = subprocess.run([cli, "cd", "drives"], env=env, capture_output=True, text=True)
    drive = next((l.split()[0] for l in drives.stdout.splitlines() if "VIRTUAL" in l), None)
    if drive is None:
        return None, drives.stdout + drives.stderr
    toc = subprocess.run([cli, "cd", "toc", "--drive", drive], env=env, capture_output=True, text=True)
    return toc.stdout, toc.stderr


def parse_toc(text):
    rows, info = [], {}
    for line in text.splitlines():
        w = line.split()
        if w and w[0].isdigit():
            rows.append({"track": int(w[0]), "kind": w[1], "start": int(w[2]), "end": int(w[3]),
                         "pregap": w[6] if len(w) > 6 else None})
        elif line.startswith("disc id:"):
            info["id"] = line.split(":")[1].strip().upper()
        elif line.startswith("disc seconds:"):
            info["seconds"] = int(line.split(":")[1])
    return rows, info


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    # The checkout sits beside ../shared; a worktree one folder deeper.
    candidates = [os.path.join(root, up, "shared", "fixtures", "cue") for up in ("..", os.path.join("..", ".."))]
    fixtures = sys.argv[1] if len(sys.argv) > 1 else next((c for c in candidates if os.path.isdir(c)), candidates[0])
    build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build")
    cli = os.path.join(build, "bin", "quaverly-cli")
    if not os.path.isdir(fixtures):
        print("check_cue_fixtures: no fixtures at %s: nothing checked" % fixtures)
        return 0
    if not os.access(cli, os.X_OK):
        print("check_cue_fixtures: %s is missing: build it first" % cli)
        return 2
    fx = lambda name: os.path.join(fixtures, name)

    kings_files = read_sheet(fx("kings-single.cue"))
    kings_lead_out = (0x9FF + 2) * 75 - 150 + 37  # the id's disc length: the sheet lacks the last track's end
    kings = sheet_truth(kings_files, kings_lead_out)
    layouts = {
        "bloc": read_toc(fx("bloc.toc")),
        "surferrosa": read_toc(fx("surferrosa.toc")),
        "strokes": read_toc(fx("strokes-someday.toc")),
        "kings": kings,
        "libcue": ({1: {1: 0}, 2: {0: 12600, 1: 12628}}, 12628 + 1000),
    }
    # sheet: (layout or extra sectors per file, expected values)
    cases = {
        "bloc.cue": ("bloc", {"id": "AD0BE00D", "starts": {1: 15220}, "pregaps": True}),
        "surferrosa.eac.noncompliant.cue": ("surferrosa", {"id": "350CAA15", "starts": {1: 32}, "pregaps": True}),
        "surferrosa.eac.currentgap.cue": ("surferrosa", {"id": "350CAA15", "starts": {1: 32}, "pregaps": True}),
        "surferrosa.eac.leftout.cue": ("surferrosa", {"id": "350CAA15", "seconds": 3244}),
        "surferrosa.eac.single.cue": ("surferrosa", {"id": "350CAA15"}),
        "surferrosa.eac.corrected.cue": ("surferrosa", {"id": "350CAA15"}),
        "strokes-someday.eac.cue": ("strokes", {"id": "0200BA01", "starts": {1: 1}, "lead_out": 14010, "pregaps": True}),
        "libcue_cue_pregap.cue": ("libcue", {"starts": {2: 12628}, "pregaps": True}),
        "libcue_cue_index00.cue": ("libcue", {"starts": {2: 12628}, "pregaps": True}),
        "libcue_single_idx_00.cue": (1000, {"starts": {2: msf("07:44:69")}}),
        "issue10.cue": (20000, {"tracks": 8, "starts": {1: 150, 2: 20150, 8: 140150}}),
        "kanye.cue": (15000, {"audio": 12}),
        "kings-single.cue": ("kings", {"id": "9809FF0B"}),
        "kings-separate.cue": ("kings", {"id": "9809FF0B"}),
        "99_tracks.cue": (1000, {"tracks": 99}),
    }
    failures = 0
    for name, (layout, want) in cases.items():
        with tempfile.TemporaryDirectory() as work:
            files = read_sheet(fx(name))
            if isinstance(layout, int):
                sizes = own_sizes(files, layout)
                if name == "kanye.cue":  # the last file ends with the data track's gap
                    sizes[-1] = max(x[2] for x in files[-1][1]) + 150
            else:
                sizes = file_sizes(files, *layouts[layout])
            for (file_name, _), sectors in zip(files, sizes):
                path = os.path.join(work, "disc", file_name.replace("\\", "/"))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.truncate(sectors * SECTOR)
            sheet = os.path.join(work, "disc", name)
            with open(fx(name), "rb") as src, open(sheet, "wb") as dst:
                dst.write(src.read())
            out, err = run_toc(cli, work, sheet)
            problems = []
            if not out:
                problems.append("no table of contents: " + err.strip())
            else:
                rows, info = parse_toc(out)
                starts = {r["track"]: r["start"] for r in rows}
                audio = [r for r in rows if r["kind"] == "audio"]
                if "id" in want and info.get("id") != want["id"]:
                    problems.append("disc id %s, expected %s" % (info.get("id"), want["id"]))
                for track, start in want.get("starts", {}).items():
                    if starts.get(track) != start:
                        problems.append("track %d at %s, expected %d" % (track, starts.get(track), start))
                if "lead_out" in want and rows[-1]["end"] + 1 != want["lead_out"]:
                    problems.append("lead-out %d, expected %d" % (rows[-1]["end"] + 1, want["lead_out"]))
                if "seconds" in want and info.get("seconds") != want["seconds"]:
                    problems.append("%s disc seconds, expected %d" % (info.get("seconds"), want["seconds"]))
                if "tracks" in want and len(rows) != want["tracks"]:
                    problems.append("%d tracks, expected %d" % (len(rows), want["tracks"]))
                if want.get("pregaps"):
                    # Index 0 to index 1 of each track, as the Q sub-channel gives them.
                    found = {r["track"]: r["pregap"] for r in rows}
                    for track, t in layouts[layout][0].items():
                        expected = str(t[1] - t.get(0, t[1]))
                        if found.get(track) != expected:
                            problems.append("track %d pregap %s, expected %s" % (track, found.get(track), expected))
                if "audio" in want and [r["track"] for r in audio] != list(range(1, want["audio"] + 1)):
                    problems.append("audio tracks %s" % [r["track"] for r in audio])
            print("%-34s %s" % (name, "ok" if not problems else "FAILED: " + "; ".join(problems)))
            failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
