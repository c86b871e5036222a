#!/usr/bin/env bash
# Installs into a scratch prefix and checks the files a desktop reads: the
# desktop entry and the AppStream file pass their validators, the icon is
# there in every size, and both man pages render without warnings.
# Usage: desktop_files.sh BUILD-DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d "$build/tests/desktop.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cmake --install "$build" --prefix "$scratch/usr" >/dev/null
share=$scratch/usr/share
id=io.github.quaverly.Quaverly
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$share/metainfo/$id.metainfo.xml" ||
  fail "the AppStream file does not launch $id.desktop"
file "$share/icons/hicolor/scalable/apps/$id.svg" | grep -q "SVG" || fail "no SVG icon"
for size in 48 128 256; do
  png=$share/icons/hicolor/${size}x$size/apps/$id.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file "$png")"
done
for page in quaverly quaverly-cli; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1" 2>"$scratch/warnings")
  [ ! -s "$scratch/warnings" ] || { cat "$scratch/warnings"; fail "man page $page.1 warns"; }
  grep -q "^NAME" <<<"$text" || fail "man page $page.1 renders no NAME"
done
[ -f "$share/bash-completion/completions/quaverly-cli" ] || fail "no bash completion"
