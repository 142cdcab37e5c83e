#!/usr/bin/env bash
# A 1.44 MB FAT12 floppy image holding ZELKOV.COM and README.TXT (DOS line
# ends), made with mtools.
set -euo pipefail
image=$1 com=$2 readme=$3
if ! command -v mformat >/dev/null || ! command -v mcopy >/dev/null; then
    echo "skipped $(basename "$image"): mtools is not installed (Debian package mtools)"
    rm -f "$image"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's/\r*$/\r/' "$readme" >"$work/README.TXT"
rm -f "$image"
mformat -i "$image" -C -f 1440 -v ZELKOV ::
mcopy -i "$image" "$com" "$work/README.TXT" ::
echo "$(basename "$image"): 1.44 MB floppy with ZELKOV.COM and README.TXT"
