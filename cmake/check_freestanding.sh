#!/usr/bin/env bash
# The real DOS link of the core: builds ZELKOV.COM (the link fails on any
# symbol the DOS build does not have, a static constructor, or an image that
# leaves less than 16 KB of stack in its 64 KB segment) and reports how it
# fills the segment.
set -euo pipefail
#
#   cmake/check_freestanding.sh [SOURCE_DIR [TREE]]     (TREE as cmake/build_dos.sh's)
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
tree=${2:-$top/build-dos}
if ! "$top/cmake/can_target_dos.sh"; then
    echo "skipped: g++ cannot compile for -m16 here (install g++-multilib)"
    exit 77
fi
"$top/cmake/build_dos.sh" "$top" "$tree" >/dev/null
"$top/cmake/dos_size.sh" "$tree/zelkov_com.elf" ZELKOV.COM
