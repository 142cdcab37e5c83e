#!/usr/bin/env bash
# Builds a DOS tree (ZELKOV.COM) from the default build: its first use
# configures it, later ones only build what changed.
#
#   cmake/build_dos.sh [SOURCE_DIR [TREE]]     (TREE default: the dos preset's build-dos)
set -euo pipefail
source=$(cd "${1:-$(dirname "$0")/..}" && pwd)
tree=${2:-$source/build-dos}
[ -f "$tree/CMakeCache.txt" ] ||
    cmake -S "$source" -B "$tree" -G Ninja --toolchain "$source/cmake/dos-toolchain.cmake" >/dev/null
cmake --build "$tree"
